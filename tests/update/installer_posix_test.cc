// The installer: the download of an archive with its digest, and the whole
// install in a sandbox, where the probe runs as HOME/.local/bin/tolvi and
// installs from a loopback release server with the real tar and sh.
#include "update/installer_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "release_fixture.h"
#include "support/tls_server.h"
#include "update/failed_install.h"
#include "update/swap_script.h"
#include "update/update_paths.h"
#include "update_helpers.h"

namespace update_test {
namespace {

namespace fs = std::filesystem;

/// A download's outcome as the checks below compare it.
struct Downloaded {
  // Empty on success; otherwise the text of the failure, and sha256 stays empty.
  std::optional<std::string> error;
  std::string sha256;
};

Downloaded download_to(const std::string& url, const std::string& path,
                       const tolvi::HttpOptions& options) {
  const tolvi::Expected<std::string> digest = tolvi::download_archive(url, path, options);
  if (!digest) return {digest.error(), {}};
  return {std::nullopt, *digest};
}

TEST(DownloadArchive, WritesTheBodyAndItsDigest) {
  Sandbox sandbox;
  LoopbackServer server;
  Response archive;
  // One byte more than 1 MiB, so the body does not divide evenly into buffers of a power of two
  // and the last piece must be written and hashed too.
  archive.body = random_bytes(1024 * 1024 + 1, 7);
  server.set("/archive", archive);
  server.set("/empty", Response{});
  Response truncated;
  // The server announces 5000 bytes and stops after 1000, hence the 4000 remaining in the message
  // expected below.
  truncated.body = std::string(5000, 'z');
  truncated.truncate_after = 1000;
  server.set("/truncated", truncated);

  const std::string path = sandbox.tmp() + "/archive";
  Downloaded download = download_to(server.url("/archive"), path, test_options());
  EXPECT_EQ(std::nullopt, download.error);
  EXPECT_EQ(sha256sum(archive.body, sandbox.root()), download.sha256);
  // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of binary data.
  EXPECT_TRUE(read_file(path) == archive.body);
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the archive is expected to have mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0666u & ~mask, info.st_mode & 0777);

  // The same path still holds the megabyte from before, so an empty result also shows that an
  // existing file is truncated.
  download = download_to(server.url("/empty"), path, test_options());
  EXPECT_EQ(std::nullopt, download.error);
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", download.sha256);
  EXPECT_EQ("", read_file(path));

  // A missing archive creates no file; a file that cannot be created fails
  // with the system's text once the response is there.
  const std::string other = sandbox.tmp() + "/other";
  download = download_to(server.url("/missing"), other, test_options());
  EXPECT_EQ("HTTP status 404 for " + server.url("/missing"), download.error);
  EXPECT_FALSE(exists(other));
  // Missing parent directories are not created for the download.
  download = download_to(server.url("/archive"), sandbox.tmp() + "/no/such/dir", test_options());
  EXPECT_EQ("No such file or directory", download.error);

  download = download_to(server.url("/truncated"), path, test_options());
  EXPECT_EQ("transfer closed with 4000 bytes remaining to read", download.error);
}

/// Whether the process ignores SIGPIPE, by the SigIgn mask of its status.
bool ignores_sigpipe(pid_t pid) {
  // Linux lists the signal masks of a process in its status file, one field to a line.
  for (const std::string& line : lines_of(read_file("/proc/" + std::to_string(pid) + "/status"))) {
    if (line.starts_with("SigIgn:")) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      // Signal n is bit n - 1 of the mask. SIGPIPE is 13 on Linux, so a mask of 1000 in
      // hexadecimal means it is ignored.
      return (mask >> (SIGPIPE - 1)) & 1;
    }
  }
  ADD_FAILURE() << "no SigIgn for process " << pid;
  return false;
}

/// Where the probe's swap script leaves the account of a failed install.
std::string failure_log(const Release& release) {
  // Has to name the same data directory as the probe uses, or the checks that the account is gone
  // would pass without looking at it.
  return tolvi::failed_install_log_path(release.sandbox.home() + "/.local/share/tolvi");
}

TEST(Installer, ReplacesTheShellThroughTheSwapScript) {
  Release release;
  const std::string archive = tar_gz(release_members(), release.sandbox.root());
  release.publish(archive);
  // An account of an earlier failure goes once an install succeeds.
  write_file(failure_log(release), "0.3.1\nNo space left on device\n1\n", 0600);
  // The probe plays the running shell: it gets the version, address and digest of an offer as
  // arguments and reports the outcome on its standard output.
  Probe probe(release.sandbox, release.executable,
              {"install", "0.3.1", release.url, release.digest(archive)},
              release.sandbox.environment());
  // By now the download, the unpacking and the start of the script have succeeded, and the shell
  // is asked to quit. Everything up to finish_swap relies on the probe still running, because the
  // script removes the work directory afterwards.
  ASSERT_EQ("quit", probe.read_line());

  // While the old shell still runs, the script waits for it.
  const std::string work = release.work_dir;
  EXPECT_EQ(tolvi::SWAP_SCRIPT, read_file(work + "/swap.sh"));
  EXPECT_EQ(archive, read_file(work + "/archive"));
  struct stat info {};
  ASSERT_EQ(0, stat(work.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  // Just after exec the new command line may not be readable yet.
  std::optional<pid_t> swap;
  wait_until([&] {
    // The arguments are the process to wait for, the directory to install into, the unpacked tree,
    // the work directory, the log for a failure and the version. The script depends on this order.
    swap = find_process(probe.pid(), {"sh", work + "/swap.sh", std::to_string(probe.pid()),
                                      release.sandbox.home() + "/.local", work + "/Tolvi", work,
                                      failure_log(release), "0.3.1"});
    return swap.has_value();
  });
  ASSERT_TRUE(swap.has_value());
  // Input and output go to /dev/null, so the script does not hold on to the pipes between the
  // probe and this test.
  for (const char* fd : {"0", "1"}) {
    SCOPED_TRACE(fd);
    EXPECT_EQ("/dev/null", fs::read_symlink("/proc/" + std::to_string(*swap) + "/fd/" + fd));
  }
  // The shell's standard error, which the restarted shell gets.
  EXPECT_EQ(release.sandbox.stderr_file(),
            fs::read_symlink("/proc/" + std::to_string(*swap) + "/fd/2"));
  // A process whose session id is its own pid leads a session of its own, so the end of the old
  // shell's session does not take the script with it.
  EXPECT_EQ(*swap, getsid(*swap));
  // The shell ignores SIGPIPE for itself alone: the script starts with the
  // default.
  EXPECT_TRUE(ignores_sigpipe(probe.pid()));
  // An ignored signal stays ignored across exec, so the default has to be restored before the
  // script is started.
  EXPECT_FALSE(ignores_sigpipe(*swap));
  // install.sh must not run before the old shell has ended.
  EXPECT_FALSE(exists(release.sandbox.home() + "/install-ran"));
  // An answer shows that the shell still handles commands while the script waits.
  probe.send_line("ping");
  EXPECT_EQ("pong", probe.read_line());

  finish_swap(release, probe);
  EXPECT_EQ("", read_file(release.sandbox.stderr_file()));
  EXPECT_FALSE(exists(failure_log(release)));
}

TEST(Installer, FailedInstallShIsReportedOnceByTheRestartedShell) {
  Release release;
  std::vector<TarMember> members = release_members();
  // The regular install.sh is taken out first so that the archive holds only the failing one.
  std::erase_if(members, [](const TarMember& member) { return member.name == "Tolvi/install.sh"; });
  // Writes to both output streams and fails with status 1. Its last line is the one expected in
  // the report, which shows that standard error is recorded as well.
  members.push_back(file_member("Tolvi/install.sh",
                                "echo 'copying files'\n"
                                "echo 'No space left on device' >&2\n"
                                "exit 1\n",
                                0644));
  const std::string archive = tar_gz(members, release.sandbox.root());
  release.publish(archive);
  const std::vector<std::string> env = release.sandbox.environment();
  Probe probe(release.sandbox, release.executable,
              {"install", "0.3.1", release.url, release.digest(archive)}, env);
  ASSERT_EQ("quit", probe.read_line());
  // Ending the probe is what lets the waiting script go on to install.sh.
  probe.send_line("exit");
  EXPECT_EQ(0, probe.wait_exit());

  // The swap script starts the old shell again (the probe, which then
  // reports as the shell's start does) with the old one's standard error.
  const std::string line = "update: installing 0.3.1 failed: No space left on device\n";
  // The script and the restarted shell run on their own after the probe has ended, so their
  // effects are polled for.
  EXPECT_TRUE(wait_until([&] { return read_file(release.sandbox.stderr_file()) == line; }))
      << read_file(release.sandbox.stderr_file());
  EXPECT_TRUE(wait_until([&] { return !exists(release.work_dir); }));
  EXPECT_TRUE(wait_until([] {
    // With WNOHANG the call returns a pid for each child it reaps, 0 while the others still run
    // and -1 when none are left, so the loop cannot block. Without reaping, ended children would
    // remain listed as zombies.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return child_processes().empty();
  }));
  EXPECT_FALSE(exists(failure_log(release)));
  // The failed install has left the old program in place, and the new one was not started.
  EXPECT_NE(NEW_TOLVI, read_file(release.executable));
  EXPECT_FALSE(exists(release.sandbox.home() + "/new-started"));

  // A further start says nothing.
  Probe again(release.sandbox, release.executable, {}, env);
  // Without arguments the probe only does what a start does. Standard error still holding the
  // single line shows that the account was used up by the first restart.
  EXPECT_EQ(0, again.wait_exit());
  EXPECT_EQ(line, read_file(release.sandbox.stderr_file()));
}

/// One way for an installation to fail, and the line it must write.
struct FailureCase {
  const char* name;
  /// Prepares the sandbox and server; returns the probe's extra environment.
  std::function<std::vector<std::string>(Release&)> arrange;
  /// The digest the offer carries, given the published archive's.
  std::function<std::string(const std::string&)> offer_digest;
  /// The text after "update: "; a function of the release for paths.
  std::function<std::string(Release&, const std::string& digest)> text;
  /// Further checks after the failure.
  std::function<void(Release&)> check = [](Release&) {};
  // By default the probe runs from the release's usual place; a case overrides this to run it from
  // somewhere that is no place to install.
  std::function<std::string(Release&)> executable = [](Release& r) { return r.executable; };
  // Set where the message goes on after the part that can be known beforehand.
  bool text_is_prefix = false;
};

// Offers the archive's true digest, so the checksum passes and the failure has to come from a
// later or an earlier step.
std::string same(const std::string& digest) { return digest; }

// Returns an empty list, meaning no extra environment, so that a case can publish and return in
// one expression.
std::vector<std::string> publish(Release& release, const std::vector<TarMember>& members) {
  release.publish(tar_gz(members, release.sandbox.root()));
  return {};
}

// Spells out the exact command with every word quoted. The archive's name and the target directory
// are therefore part of what the tests fix.
std::string tar_failed(Release& release, const std::string&) {
  const std::string work = release.work_dir;
  return "\"tar\" \"-xzf\" \"" + work + "/archive\" \"-C\" \"" + work + "\" failed";
}

std::string without_install_sh(Release&, const std::string&) {
  return "archive without install.sh";
}

// Built on first use and kept for the whole run. The cases hold only functions, and each works on
// the release passed to it, so no state is carried from one case to the next.
const std::vector<FailureCase>& failure_cases() {
  static const std::vector<FailureCase> cases = {
      {"no place to install", [](Release& r) { return publish(r, release_members()); }, same,
       [](Release&, const std::string&) { return "no place to install"; },
       [](Release& r) { EXPECT_FALSE(exists(r.work_dir)); },
       [](Release& r) { return r.sandbox.install_probe(r.sandbox.home() + "/elsewhere/tolvi"); }},
      {"no test command",
       [](Release& r) {
         publish(r, release_members());
         // The search path holds only the listed tools. Without the test command, the check for a
         // place to install cannot succeed, and the installer stops there.
         return std::vector<std::string>{"PATH=" + r.sandbox.bin_with({"sh", "tar", "gzip"})};
       },
       same, [](Release&, const std::string&) { return "no place to install"; }},
      {"work directory cannot be created",
       [](Release& r) {
         publish(r, release_members());
         // A regular file serves as the temporary directory, so creating anything beneath it fails
         // with "Not a directory".
         write_file(r.sandbox.root() + "/tmpfile", "not a directory");
         return std::vector<std::string>{"TMPDIR=" + r.sandbox.root() + "/tmpfile"};
       },
       same, [](Release&, const std::string&) { return "Not a directory"; }},
      {"archive missing",
       [](Release& r) {
         // A leftover of an earlier attempt is removed and the directory made anew.
         write_file(r.work_dir + "/stale", "old");
         // Group and others get access here, so the later check for mode 0700 shows that the
         // directory was made anew and not just emptied.
         chmod(r.work_dir.c_str(), 0755);
         // Nothing is published, so the server answers 404 and the offered digest "00" is never
         // compared.
         return std::vector<std::string>{};
       },
       [](const std::string&) { return std::string("00"); },
       [](Release& r, const std::string&) { return "HTTP status 404 for " + r.url; },
       [](Release& r) {
         EXPECT_TRUE(fs::is_empty(r.work_dir));
         struct stat info {};
         ASSERT_EQ(0, stat(r.work_dir.c_str(), &info));
         EXPECT_EQ(0700u, info.st_mode & 0777);
       }},
      {"server gone",
       [](Release& r) {
         // Nothing is expected to listen on port 1, so the connection is refused at once. The
         // system's or library's text may add details such as the elapsed time, hence the
         // comparison by prefix.
         r.url = "http://127.0.0.1:1/archive";
         return std::vector<std::string>{};
       },
       [](const std::string&) { return std::string("00"); },
       [](Release&, const std::string&) { return "Failed to connect to 127.0.0.1 port 1"; },
       [](Release&) {}, [](Release& r) { return r.executable; }, true},
      {"body cut short",
       [](Release& r) {
         Response response;
         response.body = std::string(3000, 'a');
         // 3000 announced bytes less the 1000 sent leave the 2000 in the message.
         response.truncate_after = 1000;
         r.server.set("/archive", response);
         return std::vector<std::string>{};
       },
       [](const std::string&) { return std::string("00"); },
       [](Release&, const std::string&) {
         return "transfer closed with 2000 bytes remaining to read";
       }},
      {"wrong digest", [](Release& r) { return publish(r, release_members()); },
       [](const std::string&) { return std::string(64, 'a'); },
       [](Release&, const std::string& digest) {
         // The first digest is computed from the archive and the second is the offered one, in
         // that order.
         return "checksum " + digest + " instead of " + std::string(64, 'a');
       },
       [](Release& r) { EXPECT_FALSE(exists(r.work_dir + "/Tolvi")); }},
      {"empty digest", [](Release& r) { return publish(r, release_members()); },
       [](const std::string&) { return std::string(); },
       [](Release&, const std::string& digest) { return "checksum " + digest + " instead of "; }},
      {"upper-case digest reaching the installer itself",
       [](Release& r) { return publish(r, release_members()); },
       [](const std::string& digest) {
         // Handed over directly, the digest is compared as it stands and upper case does not
         // match. Upper case in a manifest is accepted, because it is lowered before the offer
         // reaches the installer.
         std::string upper = digest;
         // toupper is undefined for negative values other than EOF, so the character is widened as
         // unsigned.
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       },
       [](Release&, const std::string& digest) {
         std::string upper = digest;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return "checksum " + digest + " instead of " + upper;
       }},
      {"not a gzip archive",
       [](Release& r) {
         // The offered digest is that of this very text, so the checksum passes and tar is the one
         // to refuse it.
         r.publish("this is not an archive");
         return std::vector<std::string>{};
       },
       same, tar_failed,
       [](Release& r) {
         // tar's own reason reaches the user's standard error.
         const std::vector<std::string> lines = lines_of(read_file(r.sandbox.stderr_file()));
         EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
           return line.starts_with("tar: ");
         })) << read_file(r.sandbox.stderr_file());
       }},
      {"missing install.sh",
       [](Release& r) {
         // Both install.sh and bin/tolvi have to be present. This case and the next each leave one
         // out and get the same message.
         return publish(r, {directory_member("Tolvi/"), file_member("Tolvi/bin/tolvi", NEW_TOLVI)});
       },
       same, without_install_sh},
      {"missing bin/tolvi",
       [](Release& r) { return publish(r, {file_member("Tolvi/install.sh", INSTALL_SH)}); }, same,
       without_install_sh},
      {"other top directory", [](Release& r) { return publish(r, release_members("Release")); },
       same, without_install_sh},
      {"install.sh is a directory",
       [](Release& r) {
         // The name exists but is a directory, so mere existence is not enough for install.sh.
         return publish(
             r, {directory_member("Tolvi/install.sh/"), file_member("Tolvi/bin/tolvi", NEW_TOLVI)});
       },
       same, without_install_sh},
      {"no tar on PATH",
       [](Release& r) {
         publish(r, release_members());
         // test is available, so the place to install is accepted and the first missing program is
         // tar. The message is the system's text for a failed exec.
         return std::vector<std::string>{"PATH=" + r.sandbox.bin_with({"sh", "test", "gzip"})};
       },
       same, [](Release&, const std::string&) { return "No such file or directory"; }},
      {"swap script cannot be written",
       [](Release& r) {
         std::vector<TarMember> members = release_members();
         // Unpacking creates a directory named swap.sh in the work directory, just where the
         // script is to be written. "File exists" is the error of a creation that insists on a new
         // file; opening a directory for writing would say "Is a directory".
         members.push_back(file_member("swap.sh/keep", "a directory in the way"));
         return publish(r, members);
       },
       same, [](Release&, const std::string&) { return "File exists"; }},
      {"no sh on PATH",
       [](Release& r) {
         publish(r, release_members());
         return std::vector<std::string>{"PATH=" + r.sandbox.bin_with({"test", "tar", "gzip"})};
       },
       same, [](Release&, const std::string&) { return "No such file or directory"; },
       [](Release& r) {
         // The script was written in full before sh was found to be missing, but nothing of it has
         // run.
         EXPECT_EQ(tolvi::SWAP_SCRIPT, read_file(r.work_dir + "/swap.sh"));
         EXPECT_FALSE(exists(r.sandbox.home() + "/install-ran"));
       }},
      {"member climbing out with ..",
       [](Release& r) {
         std::vector<TarMember> members = release_members();
         // Both names lead to the directory above the work directory: the first climbs one level
         // from it, the second enters Tolvi and climbs two. tar refuses such members and ends with
         // an error, which fails the install although the regular members are complete.
         members.push_back(file_member("../escaped.txt", "out"));
         members.push_back(file_member("Tolvi/../../escaped2.txt", "out"));
         return publish(r, members);
       },
       same, tar_failed,
       [](Release& r) {
         EXPECT_FALSE(exists(r.sandbox.tmp() + "/escaped.txt"));
         EXPECT_FALSE(exists(r.sandbox.tmp() + "/escaped2.txt"));
         EXPECT_FALSE(exists(r.sandbox.root() + "/escaped2.txt"));
       }},
      {"absolute member",
       [](Release& r) {
         // tar drops the leading slash, so the member lands beneath the work directory and tar
         // succeeds. The install then fails only because the archive has no install.sh.
         return publish(r, {file_member(r.sandbox.outside() + "/absolute.txt", "out")});
       },
       same, without_install_sh,
       [](Release& r) {
         EXPECT_TRUE(fs::is_empty(r.sandbox.outside()));
         EXPECT_EQ("out", read_file(r.work_dir + r.sandbox.outside() + "/absolute.txt"));
       }},
      {"link pointing out",
       [](Release& r) {
         std::vector<TarMember> members = release_members();
         // Each link is followed in the archive by a file to be written through it. One link is
         // absolute; the other is relative and climbs from Tolvi through the work directory and
         // the temporary directory.
         members.push_back(symlink_member("Tolvi/link", r.sandbox.outside()));
         members.push_back(file_member("Tolvi/link/through-link.txt", "out"));
         members.push_back(symlink_member("Tolvi/up", "../../../outside"));
         members.push_back(file_member("Tolvi/up/through-up.txt", "out"));
         return publish(r, members);
       },
       same, tar_failed, [](Release& r) { EXPECT_TRUE(fs::is_empty(r.sandbox.outside())); }},
  };
  return cases;
}

TEST(Installer, EachFailureWritesOneLineReportsFailedAndTheShellRunsOn) {
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    // Every case gets its own sandbox and server, so leftovers of one cannot hide or cause a
    // failure in the next.
    Release release;
    // Has to run before the digest and the probe's arguments are formed, because it publishes the
    // archive and may replace the release's address.
    const std::vector<std::string> extra = c.arrange(release);
    const std::string archive_digest = release.digest(release.archive);
    const std::string offered = c.offer_digest(archive_digest);
    Probe probe(release.sandbox, c.executable(release), {"install", "0.3.1", release.url, offered},
                release.sandbox.environment(extra));
    // The failure is reported on standard output with the address and the digest as offered, apart
    // from the text on standard error.
    EXPECT_EQ(failed_line(release.url, offered), probe.read_line());

    // tar's own reasons come first; the shell's line is the one and the last
    // that begins with "update: ".
    const std::vector<std::string> lines = lines_of(read_file(release.sandbox.stderr_file()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.starts_with("update: ");
              }));
    const std::string expected = "update: " + c.text(release, archive_digest);
    if (c.text_is_prefix) {
      EXPECT_TRUE(lines.back().starts_with(expected)) << lines.back();
    } else {
      EXPECT_EQ(expected, lines.back());
    }
    // The shell has to stay usable after the failure, so it must still answer before it is told to
    // exit.
    probe.send_line("ping");
    EXPECT_EQ("pong", probe.read_line());
    c.check(release);
    EXPECT_FALSE(exists(release.sandbox.home() + "/install-ran"));
    // No failure leads to a second request by itself. Cases that fail before the download make
    // none.
    EXPECT_LE(release.server.requests().size(), 1u);
    probe.send_line("exit");
    EXPECT_EQ(0, probe.wait_exit());
    // The old program is still in place even after the shell has ended, so no script was left
    // waiting for that moment.
    EXPECT_NE(NEW_TOLVI, read_file(release.executable));
  }
}
/// Something holding the work directory's name that the installer must leave
/// alone, working in a fresh directory instead.
struct HeldNameCase {
  const char* name;
  /// Puts the holder at `held`.
  std::function<void(Release&, const std::string& held)> arrange;
  /// Checks that the holder and what it leads to are as arranged.
  std::function<void(Release&, const std::string& held)> check;
  /// Needs to give files to OTHER_USER.
  bool needs_root = false;
};

const std::vector<HeldNameCase>& held_name_cases() {
  static const std::vector<HeldNameCase> cases = {
      {"symbolic link to a directory outside",
       [](Release& r, const std::string& held) {
         // The file behind the link shows whether the installer followed it: emptying the
         // directory would remove the file, and working in it would add others.
         write_file(r.sandbox.outside() + "/target/keep.txt", "keep");
         fs::create_symlink(r.sandbox.outside() + "/target", held);
       },
       [](Release& r, const std::string& held) {
         EXPECT_TRUE(fs::is_symlink(held));
         EXPECT_EQ(r.sandbox.outside() + "/target", fs::read_symlink(held));
         EXPECT_EQ(std::vector<std::string>{"target"}, names_in(r.sandbox.outside()));
         EXPECT_EQ(std::vector<std::string>{"keep.txt"}, names_in(r.sandbox.outside() + "/target"));
         EXPECT_EQ("keep", read_file(r.sandbox.outside() + "/target/keep.txt"));
       }},
      {"plain file", [](Release&, const std::string& held) { write_file(held, "mine", 0600); },
       [](Release&, const std::string& held) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(held)));
         EXPECT_EQ("mine", read_file(held));
       }},
      {"our directory holding another user's directory",
       [](Release&, const std::string& held) {
         // The outer directory is our own, so the installer may start to clear it, but the inner
         // one belongs to someone else and must survive with its contents.
         write_file(held + "/stale", "old");
         write_file(held + "/theirs/file.txt", "theirs");
         give_to_other_user(held + "/theirs");
       },
       [](Release&, const std::string& held) {
         // Neither entered nor removed; what else went is of no matter.
         EXPECT_EQ(OTHER_USER, owner_of(held + "/theirs"));
         EXPECT_EQ(std::vector<std::string>{"file.txt"}, names_in(held + "/theirs"));
         EXPECT_EQ("theirs", read_file(held + "/theirs/file.txt"));
       },
       true},
      {"another user's directory",
       [](Release&, const std::string& held) {
         write_file(held + "/file.txt", "theirs");
         give_to_other_user(held);
       },
       [](Release&, const std::string& held) {
         EXPECT_EQ(OTHER_USER, owner_of(held));
         EXPECT_EQ(std::vector<std::string>{"file.txt"}, names_in(held));
         EXPECT_EQ("theirs", read_file(held + "/file.txt"));
       },
       true},
      {"another user's symbolic link",
       [](Release& r, const std::string& held) {
         // The target stays empty if the link is not followed, which the check relies on.
         fs::create_directories(r.sandbox.outside() + "/target");
         fs::create_symlink(r.sandbox.outside() + "/target", held);
         give_to_other_user(held);
       },
       [](Release& r, const std::string& held) {
         EXPECT_TRUE(fs::is_symlink(held));
         EXPECT_EQ(OTHER_USER, owner_of(held));
         EXPECT_TRUE(fs::is_empty(r.sandbox.outside() + "/target"));
       },
       true},
  };
  return cases;
}

TEST(Installer, NameHeldByAnotherEntryInstallsFromAFreshPrivateDirectory) {
  for (const HeldNameCase& c : held_name_cases()) {
    SCOPED_TRACE(c.name);
    // Only this row is passed over, and the others still run. GTEST_SKIP would end the whole test
    // at this point.
    if (c.needs_root && geteuid() != 0) {
      RecordProperty(c.name, "skipped: giving files to another user needs root");
      continue;
    }
    Release release;
    const std::string archive = tar_gz(release_members(), release.sandbox.root());
    release.publish(archive);
    // The name the installer tries first. It is kept apart because release.work_dir is later
    // pointed at the directory really used.
    const std::string held = release.work_dir;
    c.arrange(release, held);
    Probe probe(release.sandbox, release.executable,
                {"install", "0.3.1", release.url, release.digest(archive)},
                release.sandbox.environment());
    ASSERT_EQ("quit", probe.read_line());

    const std::vector<std::string> fresh = fresh_work_dirs(release);
    ASSERT_EQ(1u, fresh.size());
    // The fresh name is seven characters longer than the held one: tolvi-update-0.3.1 has 18, so
    // the new name has 25.
    EXPECT_EQ(held.size() + 7, fresh[0].size());
    struct stat info {};
    // lstat does not follow links, so a link to a directory would fail the next check.
    ASSERT_EQ(0, lstat(fresh[0].c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_EQ(geteuid(), info.st_uid);
    EXPECT_EQ(tolvi::SWAP_SCRIPT, read_file(fresh[0] + "/swap.sh"));
    EXPECT_EQ(archive, read_file(fresh[0] + "/archive"));

    // The swap script works in, and removes, the fresh directory.
    release.work_dir = fresh[0];
    // finish_swap works on release.work_dir, so that has to name the fresh directory by now.
    finish_swap(release, probe);
    c.check(release, held);
    // Once the fresh directory is gone, only the held name is left in the temporary directory.
    EXPECT_EQ(std::vector<std::string>{"tolvi-update-0.3.1"}, names_in(release.sandbox.tmp()));
    EXPECT_EQ("", read_file(release.sandbox.stderr_file()));
  }
}

TEST(Installer, RetryAfterAFailureInstalls) {
  Release release;
  const std::string archive = tar_gz(release_members(), release.sandbox.root());
  const std::string digest = release.digest(archive);
  Probe probe(release.sandbox, release.executable, {"install", "0.3.1", release.url, digest},
              release.sandbox.environment());
  // The archive is not published yet, so the first attempt ends with a 404.
  EXPECT_EQ(failed_line(release.url, digest), probe.read_line());
  release.publish(archive);
  // The same process tries the same offer again, so a failed attempt must leave no state that
  // blocks the next one.
  probe.send_line("retry");
  EXPECT_EQ("quit", probe.read_line());
  finish_swap(release, probe);
  // Only the first attempt has written a line; the successful one adds nothing.
  EXPECT_EQ("update: HTTP status 404 for " + release.url + "\n",
            read_file(release.sandbox.stderr_file()));
}

TEST(Installer, UpperCaseDigestInTheManifestIsAccepted) {
  Release release;
  const std::string archive = tar_gz(release_members(), release.sandbox.root());
  release.publish(archive);
  std::string upper = release.digest(archive);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Response manifest;
  manifest.body = R"({"version":"0.3.1","url":")" + release.url + R"(","sha256":")" + upper + "\"}";
  release.server.set("/desktop.json", manifest);
  // check-install reads the manifest first and installs what it offers, so the digest takes the
  // full path from the manifest to the comparison.
  Probe probe(release.sandbox, release.executable,
              {"check-install", release.server.url("/desktop.json")},
              release.sandbox.environment());
  const std::optional<std::string> offer = probe.read_line();
  ASSERT_TRUE(offer.has_value());
  // The offer already carries the digest in lower case, which is the form the installer's
  // comparison needs.
  EXPECT_TRUE(offer->ends_with("\t" + release.digest(archive))) << *offer;
  EXPECT_EQ("quit", probe.read_line());
  finish_swap(release, probe);
  EXPECT_EQ("", read_file(release.sandbox.stderr_file()));
}

TEST(Installer, DownloadsThroughTheProxyFromTheEnvironment) {
  Release release;
  LoopbackServer proxy;
  const std::string archive = tar_gz(release_members(), release.sandbox.root());
  Response body;
  body.body = archive;
  // A client sends a plain HTTP proxy the complete address and not only the path, so the answers
  // are stored under complete addresses. Names ending in .invalid are reserved and do not resolve,
  // so an install can succeed only through the proxy.
  proxy.set("http://release.invalid/tolvi.tar.gz", body);
  Response manifest;
  manifest.body = R"({"version":"0.3.1","url":"http://release.invalid/tolvi.tar.gz","sha256":")" +
                  release.digest(archive) + "\"}";
  proxy.set("http://release.invalid/desktop.json", manifest);
  Probe probe(release.sandbox, release.executable,
              {"check-install", "http://release.invalid/desktop.json"},
              release.sandbox.environment({"http_proxy=" + proxy.origin()}));
  const std::optional<std::string> offer = probe.read_line();
  ASSERT_TRUE(offer.has_value());
  EXPECT_TRUE(offer->starts_with("offer\t")) << *offer;
  EXPECT_EQ("quit", probe.read_line());
  finish_swap(release, probe);
  // One request for the manifest and one for the archive, so both honour the environment.
  EXPECT_EQ(2u, proxy.requests().size());
  EXPECT_EQ("", read_file(release.sandbox.stderr_file()));
}

TEST(DownloadArchive, FailsAsSoonAsTheArchiveGrowsPastItsBound) {
  constexpr std::size_t BOUND = 1024 * 1024;
  constexpr std::size_t BUFFER = 65536;
  Sandbox sandbox;
  LoopbackServer server;
  // Twice the bound, so that every piece written can be compared with the start of one known text.
  const std::string content = random_bytes(2 * BOUND, 11);
  Response at_bound;
  // Exactly the bound is still allowed; only the byte after it is too much.
  at_bound.body = content.substr(0, BOUND);
  server.set("/at-bound", at_bound);
  Response over_bound;
  over_bound.body = content;
  server.set("/over-bound", over_bound);
  // Stalls just past the bound: only a failure at the crossing itself ends
  // the download before the minimum speed would.
  Response stalled_past_bound = over_bound;
  stalled_past_bound.stall_after = BOUND + 1;
  server.set("/stalled-past-bound", stalled_past_bound);
  tolvi::HttpOptions options = test_options();
  options.max_archive_bytes = BOUND;

  struct Case {
    const char* path;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"/at-bound", std::nullopt},
      {"/over-bound", "archive larger than 1048576 bytes"},
      {"/stalled-past-bound", "archive larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case writes to a file of its own, such as archiveat-bound, so an earlier result cannot
    // be mistaken for its own.
    const std::string path = sandbox.tmp() + "/archive" + std::string(c.path).substr(1);
    const Downloaded download = download_to(server.url(c.path), path, options);
    EXPECT_EQ(c.error, download.error);
    const std::string written = read_file(path);
    // The bytes beyond the bound never reach the file, and what was written is an unaltered start
    // of the body.
    EXPECT_LE(written.size(), BOUND);
    EXPECT_TRUE(content.starts_with(written));
    if (c.error) {
      // The piece that crosses the bound may be dropped whole. With pieces of up to 65536 bytes,
      // at least 1048576 - 65536 = 983040 bytes must have been written before it.
      EXPECT_GE(written.size(), BOUND - BUFFER);
    } else {
      EXPECT_EQ(BOUND, written.size());
      EXPECT_EQ(sha256sum(at_bound.body, sandbox.root()), download.sha256);
    }
  }
  // The shell's own bound is 1 GiB.
  EXPECT_EQ(1073741824u, tolvi::default_http_options().max_archive_bytes);
}

TEST(DownloadArchive, FailsBelowTheMinimumSpeed) {
  Sandbox sandbox;
  LoopbackServer server;
  Response trickle;
  trickle.body = std::string(100 * 1024, 'a');
  // Ten bytes every 100 ms make about 100 bytes per second, far below the floor of 1024. At that
  // pace the whole body would take some 17 minutes.
  trickle.trickle = Response::Trickle{10, std::chrono::milliseconds(100)};
  server.set("/archive", trickle);
  tolvi::HttpOptions options = test_options();
  options.min_bytes_per_second = 1024;
  options.min_speed_window = std::chrono::seconds(2);
  const std::string path = sandbox.tmp() + "/archive";
  const Downloaded download = download_to(server.url("/archive"), path, options);
  EXPECT_EQ("less than 1024 bytes per second over 2 s", download.error);
  // The part received before the failure stays in the file, in order and unchanged.
  EXPECT_TRUE(trickle.body.starts_with(read_file(path)));
}

TEST(DownloadArchive, FailsAtTheDeadlineOfItsBoundAboveTheMinimumSpeed) {
  Sandbox sandbox;
  LoopbackServer server;
  // 2560 bytes per second, above the floor of 1024 in every window: without
  // a deadline this archive, within its bound, would take 12 s.
  Response trickle;
  trickle.body = std::string(30 * 1024, 'a');
  trickle.trickle = Response::Trickle{512, std::chrono::milliseconds(200)};
  server.set("/archive", trickle);
  tolvi::HttpOptions options = test_options();
  options.connect_timeout = std::chrono::seconds(1);
  options.min_bytes_per_second = 1024;
  options.min_speed_window = std::chrono::seconds(2);
  // 32 KiB at 16 KiB per second on average: 2 s, and 1 s to connect.
  options.max_archive_bytes = 32 * 1024;
  options.min_average_bytes_per_second = 16 * 1024;
  const std::string path = sandbox.tmp() + "/archive";
  const auto start = std::chrono::steady_clock::now();
  const Downloaded download = download_to(server.url("/archive"), path, options);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ("not finished within 3 s", download.error);
  // The lower limit shows that the deadline is not applied early, the upper one that the download
  // ended well before the 12 s it would need.
  EXPECT_GE(took, std::chrono::seconds(3));
  EXPECT_LT(took, std::chrono::seconds(6));
  const std::string written = read_file(path);
  // Data was still arriving when the deadline struck, so the file holds some of the archive but
  // not all of it.
  EXPECT_FALSE(written.empty());
  EXPECT_LT(written.size(), trickle.body.size());
  EXPECT_TRUE(trickle.body.starts_with(written));
  // The shell's own: 1 GiB at 64 KiB per second, and 30 s to connect.
  const tolvi::HttpOptions shell = tolvi::default_http_options();
  EXPECT_EQ(65536u, shell.min_average_bytes_per_second);
  // 1073741824 / 65536 = 16384 s for the body, and 30 s more give 16414 s.
  EXPECT_EQ(std::chrono::seconds(16414),
            tolvi::with_body_deadline(shell, shell.max_archive_bytes).deadline);
}

TEST(DownloadArchive, MayBeRedirectedFromHttpsToHttp) {
  Sandbox sandbox;
  Response archive;
  archive.body = "archive over http";
  // Serves an https address that redirects to the archive over plain http.
  HttpsToHttpRedirect rig(sandbox.root(), "/archive", archive);
  // The installer's options: the shell's, which let a download leave https.
  tolvi::HttpOptions options = test_options();
  // Ties the test to the shell's own redirect policy: if the two differed, a success here would
  // say nothing about the shell.
  EXPECT_EQ(tolvi::default_http_options().https_redirects, options.https_redirects);
  // The server's certificate is made for the test, so the client has to be given it as a root for
  // the https step to succeed.
  options.root_certificates = rig.certificate_pem();
  const std::string path = sandbox.tmp() + "/archive";
  const Downloaded download = download_to(rig.start_url(), path, options);
  EXPECT_EQ(std::nullopt, download.error);
  // The digest is that of the body at the end of the redirect, which is what the file holds too.
  EXPECT_EQ(sha256sum(archive.body, sandbox.root()), download.sha256);
  EXPECT_EQ(archive.body, read_file(path));
}

}  // namespace
}  // namespace update_test
