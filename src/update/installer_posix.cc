#include "update/installer_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/env.h"
#include "base/error_text.h"
#include "base/paths.h"
#include "base/stderr_posix.h"
#include "base/threads.h"
#include "base/unique_fd.h"
#include "update/install_target_posix.h"
#include "update/install_texts.h"
#include "update/process_posix.h"
#include "update/sha256_openssl.h"
#include "update/swap_script.h"
#include "update/update_paths.h"

namespace tolvi {
namespace {

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return error_text(errno);
    if (written == 0) return std::string(SHORT_WRITE);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// Unpacks the archive into the work directory with the system's tar.
std::optional<std::string> unpack(const std::string& archive, const std::string& work_dir) {
  const std::vector<std::string> command = {"tar", "-xzf", archive, "-C", work_dir};
  const RunResult run = run_process(command, {Stream::Inherit, Stream::Null, Stream::Inherit});
  if (run.start_error) return run.start_error;
  if (!run.succeeded) return command_failed(command);
  return std::nullopt;
}

std::optional<std::string> write_swap_script(const std::string& path) {
  // The archive may have left an entry of this name, perhaps a symbolic link
  // to a file elsewhere: replace it rather than write through it.
  unlink(path.c_str());
  UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.is_open()) return error_text(errno);
  return write_all(file.get(), SWAP_SCRIPT);
}

}  // namespace

Download download_archive(const std::string& url, const std::string& path,
                          const HttpOptions& options) {
  UniqueFd file;
  Sha256 digest;
  const auto create_file = [&]() -> std::optional<std::string> {
    file = UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.is_open()) return error_text(errno);
    return std::nullopt;
  };
  const BodyReceiver copy = [&](std::string_view piece) -> std::optional<std::string> {
    if (!file.is_open()) {
      if (std::optional<std::string> error = create_file()) return error;
    }
    digest.update(piece);
    return write_all(file.get(), piece);
  };
  if (std::optional<std::string> error = http_get(url, copy, options)) return {error, {}};
  // An empty body never reached the receiver.
  if (!file.is_open()) {
    if (std::optional<std::string> error = create_file()) return {error, {}};
  }
  return {std::nullopt, digest.finish_hex()};
}

namespace {

/// Removes whatever is at `work_dir` and creates it anew, with its missing
/// parents, for the user alone (0700). The error text when that fails.
std::optional<std::string> prepare_work_directory(const std::string& work_dir) {
  std::error_code ignored;
  std::filesystem::remove_all(work_dir, ignored);
  const std::filesystem::path parent = std::filesystem::path(work_dir).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return error.message();
  }
  // mkdir fails if anything is still there, and the umask may take bits away.
  if (mkdir(work_dir.c_str(), 0700) != 0 || chmod(work_dir.c_str(), 0700) != 0) {
    return error_text(errno);
  }
  return std::nullopt;
}

/// Every step of one installation of `offer` up to the started swap script;
/// the error text of the first step that fails.
std::optional<std::string> run_installation(const UpdateStatus& offer, const HttpOptions& options) {
  const std::optional<std::string> prefix = install_target();
  if (!prefix) return std::string(NO_PLACE_TO_INSTALL);

  const std::string work_dir = work_directory(process_env(), offer.version);
  if (std::optional<std::string> error = prepare_work_directory(work_dir)) return error;

  const std::string archive = join_path(work_dir, ARCHIVE_NAME);
  const Download download = download_archive(offer.url, archive, options);
  if (download.error) return download.error;
  if (download.sha256 != offer.sha256) return checksum_mismatch(download.sha256, offer.sha256);

  if (std::optional<std::string> error = unpack(archive, work_dir)) return error;
  const std::string root = join_path(work_dir, UNPACKED_ROOT_NAME);
  if (!is_regular_file(join_path(root, "install.sh")) ||
      !is_regular_file(join_path(root, "bin/tolvi"))) {
    return std::string(ARCHIVE_WITHOUT_INSTALL_SH);
  }

  const std::vector<std::string> swap = swap_command(work_dir, getpid(), *prefix);
  if (std::optional<std::string> error = write_swap_script(swap[1])) return error;
  // The script outlives this process; it is not waited for.
  SpawnResult started =
      spawn_process(swap, {Stream::Null, Stream::Null, Stream::Null}, /*new_session=*/true);
  if (auto* error = std::get_if<std::string>(&started)) return std::move(*error);
  return std::nullopt;
}

/// The installer thread's body: download, verify, unpack, hand over.
void install_update(UpdateStatus offer, const UpdateReports& reports) {
  std::optional<std::string> error;
  try {
    error = run_installation(offer, default_http_options());
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  if (!error) {
    reports.quit_for_update();
    return;
  }
  std::string line = "update: " + *error;
  // One failure, one line, whatever the texts of others hold.
  std::replace(line.begin(), line.end(), '\n', ' ');
  write_error_line(line);
  offer.phase = UpdatePhase::Failed;
  reports.offer_changed(std::move(offer));
}

}  // namespace

void start_installer(UpdateStatus offer, UpdateReports reports) {
  spawn_detached([offer = std::move(offer), reports = std::move(reports)]() mutable {
    install_update(std::move(offer), reports);
  });
}

}  // namespace tolvi
