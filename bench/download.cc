// Download benchmark: fetches and verifies a large release archive from a
// loopback server the way the installer does (download_archive: one 64 KiB
// buffer, SHA-256 during the copy, the file written to disk), against
// `curl -s URL | sha256sum` on the same file in the same run. Prints figures;
// decides nothing.
//
//   tolvi_bench_download [--size-mb N] [--runs N] [--dir DIR]
//
// Each measured run starts a fresh process for each side, alternating which
// goes first; the server and the processes are those of the test-support
// library. Time is from just before the start of the process (pipeline)
// to its end. Peak memory is the largest resident set of the process
// (ru_maxrss); for the installer's side the growth of the peak and of the
// anonymous memory during the download itself is printed too, measured after
// a first download of 1 MiB has loaded the HTTP client's and the digest's code.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_http_server.h"
#include "update/installer_posix.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A field of /proc/self/status in KiB ("VmHWM:", "RssAnon:").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

/// The child side: download and verify, print "digest peak_growth_kib
/// anonymous_growth_kib seconds".
int run_child(const std::string& url, const std::string& path) {
  // A first download of 1 MiB loads and touches the code and the caches of
  // the HTTP client and the digest, so that the peak's growth below is what
  // the size of the archive adds.
  static_cast<void>(tolvi::download_archive(url + "?small", path, tolvi::default_http_options()));
  const long peak_before = status_kib("VmHWM:");
  const long anon_before = status_kib("RssAnon:");
  const auto start = Clock::now();
  const tolvi::Expected<std::string> digest =
      tolvi::download_archive(url, path, tolvi::default_http_options());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!digest) {
    std::fprintf(stderr, "download failed: %s\n", digest.error().c_str());
    return 1;
  }
  std::printf("%s %ld %ld %.4f\n", digest->c_str(), status_kib("VmHWM:") - peak_before,
              status_kib("RssAnon:") - anon_before, seconds);
  return 0;
}

struct Measured {
  double seconds = 0;
  long peak_kib = 0;
  std::string output;
};

/// Runs `argv`, capturing its standard output, timing it and reading its peak.
Measured measure(const std::vector<std::string>& argv) {
  test_support::SpawnOptions options;
  options.argv = argv;
  options.env = test_support::current_environment();
  options.capture_stdout = true;
  options.inherit_stderr = true;
  const auto start = Clock::now();
  test_support::Subprocess process(options);
  Measured measured;
  char buffer[4096];
  for (ssize_t got; (got = read(process.stdout_fd(), buffer, sizeof buffer)) > 0;) {
    measured.output.append(buffer, static_cast<std::size_t>(got));
  }
  const std::optional<test_support::ExitStatus> status = process.wait_exit(std::chrono::hours(1));
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  process.terminate_group();
  measured.peak_kib = process.peak_rss_kib().value_or(0);
  if (status != test_support::ExitStatus::with_code(0)) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return measured;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argv[2], argv[3]);

  long size_mb = 200;
  int runs = 5;
  std::string dir = fs::temp_directory_path() / "tolvi-bench-download";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size-mb") == 0) size_mb = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  // The server's sendfile to a client that went away must not end the run.
  signal(SIGPIPE, SIG_IGN);
  // Both sides connect directly.
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    unsetenv(name);
  }
  fs::create_directories(dir);
  const std::string source = dir + "/source";
  // The archive's first MiB, for the child's warm-up download.
  const std::string first_mib = dir + "/source-first-mib";
  const std::string target = dir + "/archive";
  {
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(2024);
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    std::ofstream first(first_mib, std::ios::binary | std::ios::trunc);
    for (long mb = 0; mb < size_mb; ++mb) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        const std::uint64_t value = random();
        std::memcpy(block.data() + i, &value, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      if (mb == 0) first.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // Every request gets the file, sent with sendfile, so that the server adds
  // no copy of its own.
  test_support::LoopbackHttpServer server([&](const test_support::HttpRequest& request) {
    test_support::HttpResponse response(200, "application/gzip", {}, "");
    response.body_file = request.query.contains("small") ? first_mib : source;
    return response;
  });
  const std::string url = server.url("/archive");
  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::vector<std::string> ours = {self, "--child", url, target};
  const std::vector<std::string> theirs = {"sh", "-c", "curl -s '" + url + "' | sha256sum"};

  std::printf("archive: %ld MB (%ld bytes) from %s, written to %s\n", size_mb, size_mb << 20,
              url.c_str(), target.c_str());
  // One unmeasured run of each warms the page cache and the loader.
  measure(ours);
  measure(theirs);

  std::vector<double> our_times, their_times, ratios, our_inner;
  long our_peak = 0, our_growth = 0, our_anon_growth = 0, their_peak = 0;
  std::string digest;
  for (int run = 0; run < runs; ++run) {
    Measured a, b;
    if (run % 2 == 0) {
      a = measure(ours);
      b = measure(theirs);
    } else {
      b = measure(theirs);
      a = measure(ours);
    }
    fs::remove(target);
    char our_digest[65] = {};
    long peak_growth = 0, anon_growth = 0;
    double inner = 0;
    std::sscanf(a.output.c_str(), "%64s %ld %ld %lf", our_digest, &peak_growth, &anon_growth,
                &inner);
    const std::string their_digest = b.output.substr(0, 64);
    if (their_digest != our_digest || (!digest.empty() && digest != our_digest)) {
      std::printf("digests differ: %s vs %s\n", our_digest, their_digest.c_str());
      return 1;
    }
    digest = our_digest;
    our_times.push_back(a.seconds);
    their_times.push_back(b.seconds);
    our_inner.push_back(inner);
    ratios.push_back(a.seconds / b.seconds);
    our_peak = std::max(our_peak, a.peak_kib);
    our_growth = std::max(our_growth, peak_growth);
    our_anon_growth = std::max(our_anon_growth, anon_growth);
    their_peak = std::max(their_peak, b.peak_kib);
    std::printf(
        "run %d: installer %.3f s (download %.3f s, %.0f MB/s), curl|sha256sum %.3f s, "
        "ratio %.2f\n",
        run + 1, a.seconds, inner, static_cast<double>(size_mb) / inner, b.seconds,
        a.seconds / b.seconds);
  }
  std::printf("digest: %s (both sides agree)\n", digest.c_str());
  std::printf(
      "median: installer %.3f s, curl|sha256sum %.3f s; ratio of medians %.2f, median of "
      "ratios %.2f (target <= 1.1)\n",
      median(our_times), median(their_times), median(our_times) / median(their_times),
      median(ratios));
  std::printf("peak memory: installer process %ld KiB, curl|sha256sum's largest process %ld KiB\n",
              our_peak, their_peak);
  std::printf(
      "growth over the warm-up's 1 MiB: peak %ld KiB, of it anonymous memory %ld KiB "
      "(the rest is library code touched)\n",
      our_growth, our_anon_growth);
  fs::remove(source);
  fs::remove(first_mib);
  fs::remove(dir);
  return 0;
}
