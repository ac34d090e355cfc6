// Download benchmark: fetches and verifies a large release archive from a
// loopback server the way the installer does (download_archive: one 64 KiB
// buffer, SHA-256 during the copy, the file written to disk), against
// `curl -s URL | sha256sum` on the same file in the same run. Prints figures;
// decides nothing.
//
//   tolvi_bench_download [--size-mb N] [--runs N] [--dir DIR]
//
// Each measured run starts a fresh process for each side, alternating which
// goes first. Time is from just before the start of the process (pipeline)
// to its end. Peak memory is the largest resident set of the process
// (ru_maxrss); for the installer's side the growth of the peak and of the
// anonymous memory during the download itself is printed too, measured after
// a first download of 1 MiB has loaded the HTTP client's and the digest's code.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "update/installer_posix.h"

extern char** environ;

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

/// Serves one file to every GET on 127.0.0.1 with sendfile, so that the
/// server adds no copy of its own.
class FileServer {
 public:
  explicit FileServer(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("server");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~FileServer() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/archive"; }

 private:
  void run() {
    while (!stopping_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 200) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::thread([this, client] { serve(client); }).detach();
    }
  }
  void serve(int client) {
    char request[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(client, request, sizeof request, 0);
      if (got <= 0) break;
      head.append(request, static_cast<std::size_t>(got));
    }
    const int file = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    fstat(file, &info);
    if (head.find("?small") != std::string::npos)
      info.st_size = std::min<off_t>(info.st_size, 1 << 20);
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\n"
        "Content-Length: " +
        std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n";
    send(client, response.data(), response.size(), MSG_NOSIGNAL);
    off_t offset = 0;
    while (offset < info.st_size) {
      if (sendfile(client, file, &offset, static_cast<std::size_t>(info.st_size - offset)) <= 0) {
        break;
      }
    }
    close(file);
    shutdown(client, SHUT_WR);
    // Let the client read to the end before the socket goes.
    while (recv(client, request, sizeof request, 0) > 0) {
    }
    close(client);
  }

  std::string path_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct Measured {
  double seconds = 0;
  long peak_kib = 0;
  std::string output;
};

/// Runs `argv`, capturing its standard output, timing it and reading its peak.
Measured measure(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, words[0], &actions, &attributes, words.data(), environ) != 0) {
    std::perror("spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  Measured measured;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    measured.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measured.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
  const std::string target = dir + "/archive";
  {
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(2024);
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    for (long mb = 0; mb < size_mb; ++mb) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        const std::uint64_t value = random();
        std::memcpy(block.data() + i, &value, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  FileServer server(source);
  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::vector<std::string> ours = {self, "--child", server.url(), target};
  const std::vector<std::string> theirs = {"sh", "-c",
                                           "curl -s '" + server.url() + "' | sha256sum"};

  std::printf("archive: %ld MB (%ld bytes) from %s, written to %s\n", size_mb, size_mb << 20,
              server.url().c_str(), target.c_str());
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
  fs::remove(dir);
  return 0;
}
