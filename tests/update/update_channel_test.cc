// The update channel from the manifest to the installed release: release
// servers on 127.0.0.1 over http and over https, where the test root reaches
// the client as the built-in roots do (HttpOptions::root_certificates), and
// the probe as HOME/.local/bin/tolvi running the real check and installation.
// Each case ends with an offer or none, then the installed release or one
// "update: " line, and nothing written outside the work directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "release_fixture.h"
#include "support/tls_server.h"

namespace update_test {
namespace {

namespace fs = std::filesystem;

/// Where Debian's TLS libraries, GnuTLS through GIO among them, read the
/// roots the system trusts.
const char* const SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt";

/// Runs its arguments in a private user and mount namespace where the
/// system's trusted roots are those of the file $1: first asks the system's
/// trust about the server $3 before and after the roots are in place (one
/// line each, "refused" then "trusted" when the setup works), then execs the
/// probe $2 with the rest.
const char* const WITH_SYSTEM_ROOTS =
    "roots=$1 probe=$2 address=$3\n"
    "shift 3\n"
    "HOME=/nonexistent \"$probe\" system-trust \"$address\" 2>/dev/null\n"
    "mount --bind \"$roots\" /etc/ssl/certs/ca-certificates.crt || exit 97\n"
    "HOME=/nonexistent \"$probe\" system-trust \"$address\" 2>/dev/null\n"
    "exec \"$probe\" \"$@\"\n";

/// A sandbox install with a plain release server, a root of the test's own
/// and a certificate for 127.0.0.1 that it signed, and the HTTPS servers a
/// case starts with it.
struct Channel {
  Release release;
  std::string root = release.sandbox.root() + "/test-root.pem";
  std::string certificate = release.sandbox.root() + "/server.pem";
  std::string key = release.sandbox.root() + "/server.key";
  bool has_certificates = make_test_chain(root, certificate, key, release.sandbox.root());
  std::vector<std::unique_ptr<TlsServer>> tls_servers;
  /// Undoes what would keep the sandbox from being removed.
  std::vector<std::function<void()>> cleanups;

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() {
    for (const auto& cleanup : cleanups) cleanup();
  }

  /// An HTTPS server answering every request with `response`.
  TlsServer& https(const Response& response) {
    tls_servers.push_back(std::make_unique<TlsServer>(certificate, key, response));
    return *tls_servers.back();
  }
  std::string archive_of(const std::vector<TarMember>& members) {
    return tar_gz(members, release.sandbox.root());
  }
};

/// How the probe runs one case.
struct ProbeRun {
  std::string manifest_url;
  /// What the manifest names.
  std::string archive_url;
  std::string sha256;
  /// Options in front of the probe's mode.
  std::vector<std::string> options;
  /// Added to the sandbox's environment.
  std::vector<std::string> env;
  /// When set, the probe runs where the system trusts the test root
  /// (WITH_SYSTEM_ROOTS), and this server (HOST:PORT) is the one asked about.
  std::optional<std::string> system_trusts;
};

Response json(const std::string& body) { return Response(200, "application/json", {}, body); }

std::string manifest_text(const std::string& archive_url, const std::string& sha256) {
  return R"({"version":"0.3.1","url":")" + archive_url + R"(","sha256":")" + sha256 + "\"}";
}

std::string address_of(const TlsServer& server) {
  return server.origin().substr(std::string("https://").size());
}

/// A run with the test root as the client's roots.
ProbeRun with_test_root(Channel& c, std::string manifest_url, std::string archive_url,
                        std::string sha256) {
  return {std::move(manifest_url),
          std::move(archive_url),
          std::move(sha256),
          {"--roots", c.root},
          {},
          std::nullopt};
}

/// The usual release at the plain server's /archive, named by a manifest at
/// its /desktop.json.
ProbeRun plain_release(Channel& c) {
  Release& r = c.release;
  r.publish(c.archive_of(release_members()));
  const std::string sha256 = r.digest(r.archive);
  r.server.set("/desktop.json", json(manifest_text(r.url, sha256)));
  return with_test_root(c, r.server.url("/desktop.json"), r.url, sha256);
}

/// The directory the test cannot remove: ours, but holding what cannot be
/// removed, another user's directory (as root) or, for anyone else, a
/// directory without write permission around a file.
void hold_with_lasting_directory(Channel& c, const std::string& held) {
  if (geteuid() == 0) {
    write_file(held + "/theirs/file.txt", "theirs");
    give_to_other_user(held + "/theirs");
  } else {
    write_file(held + "/locked/file.txt", "kept");
    ASSERT_EQ(0, chmod((held + "/locked").c_str(), 0500));
    c.cleanups.push_back([locked = held + "/locked"] { chmod(locked.c_str(), 0700); });
  }
}

/// How a case ends.
enum class End { NoOffer, Installed, Failed };

struct ChannelCase {
  const char* name;
  /// Sets up the servers and what they hold; how the probe runs.
  std::function<ProbeRun(Channel&)> arrange;
  End end;
  /// For Failed: what follows "update: " on the one line written, or only
  /// its beginning with failure_is_prefix (a TLS library's own text).
  std::string failure;
  bool failure_is_prefix = false;
  /// Checks at the end state, before the probe exits; `work_dir` is the
  /// directory the installation used, empty when none.
  std::function<void(Channel&, const std::string& work_dir)> check = [](Channel&,
                                                                        const std::string&) {};
};

void uses_a_fresh_directory(Channel& c, const std::string& work_dir) {
  EXPECT_NE(c.release.work_dir, work_dir);
  EXPECT_TRUE(work_dir.starts_with(c.release.work_dir + "-")) << work_dir;
}

const std::vector<ChannelCase>& channel_cases() {
  static const std::vector<ChannelCase> cases = {
      {"manifest over https redirected to http",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         run.manifest_url = c.https(redirect(302, c.release.server.url("/desktop.json"))).origin() +
                            "/desktop.json";
         return run;
       },
       End::NoOffer, "", false,
       [](Channel& c, const std::string&) {
         // Not even asked: the redirect is refused before it is followed.
         EXPECT_TRUE(c.release.server.requests().empty());
       }},
      {"archive over http named by a manifest over https",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         run.manifest_url =
             c.https(json(manifest_text(run.archive_url, run.sha256))).origin() + "/desktop.json";
         return run;
       },
       End::Installed, "", false,
       [](Channel& c, const std::string&) {
         const std::vector<Request> requests = c.release.server.requests();
         ASSERT_EQ(1u, requests.size());
         EXPECT_EQ("/archive", requests[0].path);
       }},
      {"manifest and archive over https",
       [](Channel& c) {
         Release& r = c.release;
         r.archive = c.archive_of(release_members());
         const std::string sha256 = r.digest(r.archive);
         const std::string archive_url =
             c.https(Response(200, "application/gzip", {}, r.archive)).origin() + "/tolvi.tar.gz";
         return with_test_root(
             c, c.https(json(manifest_text(archive_url, sha256))).origin() + "/desktop.json",
             archive_url, sha256);
       },
       End::Installed, "", false},
      {"archive sent with Content-Encoding: gzip",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         // The .tar.gz as a gzip-encoded .tar: saved and hashed as sent, it
         // is the archive; decoded, it would be a bare tar.
         c.release.server.set(
             "/archive",
             Response(200, "application/x-tar", {{"Content-Encoding", "gzip"}}, c.release.archive));
         return run;
       },
       End::Installed, "", false,
       [](Channel& c, const std::string& work_dir) {
         EXPECT_TRUE(read_file(work_dir + "/archive") == c.release.archive);
       }},
      {"digest not computed",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         run.env = {"LD_PRELOAD=" TOLVI_CHECKSUM_FAULT,
                    // A sanitized build would refuse a library loaded before its runtime.
                    "ASAN_OPTIONS=verify_asan_link_order=0"};
         return run;
       },
       End::Failed, "the archive's SHA-256 could not be computed", false,
       [](Channel& c, const std::string& work_dir) {
         EXPECT_TRUE(read_file(work_dir + "/archive") == c.release.archive);
         EXPECT_FALSE(exists(work_dir + "/Tolvi"));
       }},
      {"work directory's name held by a symbolic link",
       [](Channel& c) {
         write_file(c.release.sandbox.outside() + "/target/keep.txt", "keep");
         fs::create_symlink(c.release.sandbox.outside() + "/target", c.release.work_dir);
         return plain_release(c);
       },
       End::Installed, "", false, uses_a_fresh_directory},
      {"work directory's name held by a file",
       [](Channel& c) {
         write_file(c.release.work_dir, "mine", 0600);
         return plain_release(c);
       },
       End::Installed, "", false, uses_a_fresh_directory},
      {"work directory's name held by a directory that cannot be removed",
       [](Channel& c) {
         hold_with_lasting_directory(c, c.release.work_dir);
         return plain_release(c);
       },
       End::Installed, "", false, uses_a_fresh_directory},
      {"archive trickling below the minimum speed",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         // Large enough to take minutes at this pace.
         std::vector<TarMember> members = release_members();
         members.push_back(file_member("Tolvi/data", random_bytes(32 * 1024, 3)));
         Response trickle(200, "application/gzip", {}, c.archive_of(members));
         trickle.trickle = Response::Trickle{10, std::chrono::milliseconds(100)};
         c.release.archive = trickle.body;
         c.release.server.set("/archive", trickle);
         run.sha256 = c.release.digest(trickle.body);
         c.release.server.set("/desktop.json", json(manifest_text(run.archive_url, run.sha256)));
         run.options.insert(run.options.end(), {"--min-speed-window", "2"});
         return run;
       },
       End::Failed, "less than 1024 bytes per second over 2 s", false,
       [](Channel& c, const std::string& work_dir) {
         EXPECT_TRUE(c.release.archive.starts_with(read_file(work_dir + "/archive")));
       }},
      {"archive without end",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         Response endless(200, "application/gzip", {}, random_bytes(65536, 5));
         endless.endless = true;
         c.release.archive = endless.body;
         c.release.server.set("/archive", endless);
         run.options.insert(run.options.end(), {"--max-archive-bytes", "1048576"});
         return run;
       },
       End::Failed, "archive larger than 1048576 bytes", false,
       [](Channel& c, const std::string& work_dir) {
         // Stopped at the crossing: nothing past the bound, at most one
         // piece short of it.
         const std::string written = read_file(work_dir + "/archive");
         EXPECT_LE(written.size(), 1048576u);
         EXPECT_GE(written.size(), 1048576u - 65536u);
         std::string repeated;
         while (repeated.size() < written.size()) repeated += c.release.archive;
         EXPECT_TRUE(repeated.starts_with(written));
       }},
      {"manifest from a server the system trusts and the built-in roots do not",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         TlsServer& server = c.https(json(manifest_text(run.archive_url, run.sha256)));
         run.manifest_url = server.origin() + "/desktop.json";
         run.options.clear();
         run.system_trusts = address_of(server);
         return run;
       },
       End::NoOffer, "", false,
       [](Channel& c, const std::string&) { EXPECT_TRUE(c.release.server.requests().empty()); }},
      {"archive from a server the system trusts and the built-in roots do not",
       [](Channel& c) {
         ProbeRun run = plain_release(c);
         TlsServer& server = c.https(Response(200, "application/gzip", {}, c.release.archive));
         run.archive_url = server.origin() + "/tolvi.tar.gz";
         c.release.server.set("/desktop.json", json(manifest_text(run.archive_url, run.sha256)));
         run.options.clear();
         run.system_trusts = address_of(server);
         return run;
       },
       End::Failed, "", true,
       [](Channel&, const std::string& work_dir) {
         // Refused before any of the body was taken.
         EXPECT_FALSE(exists(work_dir + "/archive"));
       }},
  };
  return cases;
}

/// Everything under the directories, by path, as what it is: type, mode and
/// owner, and a file's content or a link's target. Links are not followed.
std::map<std::string, std::string> listing(const std::vector<std::string>& dirs) {
  std::map<std::string, std::string> entries;
  for (const std::string& dir : dirs) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
      struct stat info {};
      EXPECT_EQ(0, lstat(entry.path().c_str(), &info)) << entry.path();
      std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
      if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(entry.path()).string();
      if (S_ISREG(info.st_mode)) what += " " + read_file(entry.path());
      entries[entry.path().string()] = what;
    }
  }
  return entries;
}

/// The paths whose entries differ between the listings.
std::vector<std::string> differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> paths;
  for (const auto& [path, what] : before) {
    const auto now = after.find(path);
    if (now == after.end() || now->second != what) paths.push_back(path);
  }
  for (const auto& [path, what] : after) {
    if (!before.contains(path)) paths.push_back(path);
  }
  return paths;
}

/// The directory an installation used: the one fresh directory beside the
/// name if there is one, else the name when it exists.
std::string used_work_dir(const Release& release) {
  const std::vector<std::string> fresh = fresh_work_dirs(release);
  EXPECT_LE(fresh.size(), 1u);
  if (!fresh.empty()) return fresh[0];
  return fs::is_directory(fs::symlink_status(release.work_dir)) ? release.work_dir : "";
}

/// Whether a user and mount namespace of our own, with the system's roots
/// replaced, can be made here; the reason when not.
std::optional<std::string> system_roots_unavailable(const std::string& roots) {
  const test_support::CommandResult result =
      run_command({"unshare", "-rm", "mount", "--bind", roots, SYSTEM_ROOTS});
  if (result) return std::nullopt;
  return "a private user and mount namespace with " + std::string(SYSTEM_ROOTS) +
         " replaced cannot be made here: " + result.err;
}

/// Runs one case to its end state and checks it; `skipped` takes the reason
/// when the case cannot run here.
void run_case(const ChannelCase& c, std::optional<std::string>& skipped) {
  Channel channel;
  ASSERT_TRUE(channel.has_certificates);
  Release& release = channel.release;
  const ProbeRun run = c.arrange(channel);
  const std::string home = release.sandbox.home();
  const std::vector<std::string> watched = {home, release.sandbox.tmp(), release.sandbox.outside()};
  const std::map<std::string, std::string> before = listing(watched);

  std::vector<std::string> arguments = run.options;
  arguments.insert(arguments.end(), {std::string("check-install"), run.manifest_url});
  std::string executable = release.executable;
  if (run.system_trusts) {
    if (const std::optional<std::string> reason = system_roots_unavailable(channel.root)) {
      skipped = reason;
      return;
    }
    std::vector<std::string> wrapper = {"-rm", "sh", "-c", WITH_SYSTEM_ROOTS, "sh"};
    wrapper.insert(wrapper.end(), {channel.root, release.executable, *run.system_trusts});
    arguments.insert(arguments.begin(), wrapper.begin(), wrapper.end());
    executable = "/usr/bin/unshare";
  }
  Probe probe(release.sandbox, executable, arguments, release.sandbox.environment(run.env));
  if (run.system_trusts) {
    // The system's trust is what was set up: the test root is unknown to
    // it outside and trusted inside, so a refusal below is the built-in
    // roots' own.
    EXPECT_EQ("refused", probe.read_line());
    EXPECT_EQ("trusted", probe.read_line());
  }

  const std::string offer =
      "offer\t{\"version\":\"0.3.1\",\"install\":true,\"state\":"
      "\"available\"}\t" +
      run.archive_url + "\t" + run.sha256;
  std::string work_dir;
  if (c.end == End::NoOffer) {
    EXPECT_EQ("none", probe.read_line());
    EXPECT_EQ(0, probe.wait_exit());
    EXPECT_EQ("", read_file(release.sandbox.stderr_file()));
    c.check(channel, work_dir);
  } else {
    EXPECT_EQ(offer, probe.read_line());
    if (c.end == End::Installed) {
      ASSERT_EQ("quit", probe.read_line());
      work_dir = used_work_dir(release);
      ASSERT_NE("", work_dir);
      c.check(channel, work_dir);
      // The swap script works in, and removes, the directory used.
      release.work_dir = work_dir;
      finish_swap(release, probe);
      EXPECT_EQ("", read_file(release.sandbox.stderr_file()));
    } else {
      EXPECT_EQ(failed_line(run.archive_url, run.sha256), probe.read_line());
      work_dir = used_work_dir(release);
      ASSERT_NE("", work_dir);
      const std::vector<std::string> lines = lines_of(read_file(release.sandbox.stderr_file()));
      ASSERT_EQ(1u, lines.size());
      const std::string expected = "update: " + c.failure;
      if (c.failure_is_prefix) {
        EXPECT_TRUE(lines[0].starts_with(expected)) << lines[0];
      } else {
        EXPECT_EQ(expected, lines[0]);
      }
      c.check(channel, work_dir);
      probe.send_line("ping");
      EXPECT_EQ("pong", probe.read_line());
      probe.send_line("exit");
      EXPECT_EQ(0, probe.wait_exit());
      EXPECT_FALSE(exists(home + "/install-ran"));
      EXPECT_NE(NEW_TOLVI, read_file(release.executable));
    }
  }

  // Only the work directory and, once installed, what install.sh and the
  // new release write, and the data directory the installer makes, as the
  // shell's web view would have, for the account of a failed install.sh.
  std::vector<std::string> allowed;
  if (c.end == End::Installed) {
    allowed = {home + "/.local/bin/tolvi", home + "/install-ran", home + "/new-started",
               home + "/.local/share", home + "/.local/share/tolvi"};
  }
  std::vector<std::string> unexpected;
  for (const std::string& path : differences(before, listing(watched))) {
    const bool in_work_dir =
        !work_dir.empty() && (path == work_dir || path.starts_with(work_dir + "/"));
    if (!in_work_dir && std::find(allowed.begin(), allowed.end(), path) == allowed.end()) {
      unexpected.push_back(path);
    }
  }
  EXPECT_EQ(std::vector<std::string>{}, unexpected);
}

TEST(UpdateChannel, EachCaseEndsInItsStateAndWritesOnlyItsWorkDirectory) {
  std::optional<std::string> skipped;
  for (const ChannelCase& c : channel_cases()) {
    SCOPED_TRACE(c.name);
    run_case(c, skipped);
  }
  if (skipped) GTEST_SKIP() << *skipped;
}

}  // namespace
}  // namespace update_test
