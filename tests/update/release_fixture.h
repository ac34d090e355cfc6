#pragma once

// A release to install in a sandbox: the archive's members, the release
// server that holds it, and the end of a successful install, where the swap
// script has replaced the probe with the new release.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tar_gz.h"
#include "update_helpers.h"

namespace update_test {

/// The install.sh of the test releases: notes where it ran, then puts the
/// release's bin/tolvi in place.
extern const char* const INSTALL_SH;
/// The new release's bin/tolvi: notes that it started.
extern const char* const NEW_TOLVI;

std::vector<TarMember> release_members(const std::string& top = "Tolvi");

/// The probe's line for a failed installation of 0.3.1.
std::string failed_line(const std::string& url, const std::string& sha256);

/// A sandbox install with a release server holding `archive` at /archive.
struct Release {
  Sandbox sandbox;
  LoopbackServer server;
  std::string executable = sandbox.install_probe();
  std::string work_dir = sandbox.tmp() + "/tolvi-update-0.3.1";
  std::string url = server.url("/archive");
  /// What /archive serves.
  std::string archive;

  void publish(const std::string& bytes) {
    archive = bytes;
    Response response;
    response.headers = {{"Content-Type", "application/gzip"}};
    response.body = bytes;
    server.set("/archive", response);
  }
  std::string digest(const std::string& bytes) const { return sha256sum(bytes, sandbox.root()); }
};

/// The child of `parent` that runs `argv`, by its command line.
std::optional<pid_t> find_process(pid_t parent, const std::vector<std::string>& argv);

/// Lets the probe exit as the shell does after QuitForUpdate and waits until
/// the swap script has replaced it, started the new one and cleaned up.
void finish_swap(Release& release, Probe& probe);

/// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir);

/// The fresh work directories made beside the name.
std::vector<std::string> fresh_work_dirs(const Release& release);

/// Someone else than the tests' user, who runs the updater too.
constexpr uid_t OTHER_USER = 65534;

void give_to_other_user(const std::string& path);

uid_t owner_of(const std::string& path);

}  // namespace update_test
