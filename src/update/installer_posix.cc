#include "update/installer_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/env.h"
#include "base/error_text.h"
#include "base/paths.h"
#include "base/stderr_posix.h"
#include "base/threads.h"
#include "base/unique_fd.h"
#include "update/install_target_posix.h"
#include "update/install_texts.h"
#include "update/process_posix.h"
#include "update/release_layout.h"
#include "update/sha256_openssl.h"
#include "update/swap_script.h"
#include "update/update_paths.h"

namespace tolvi {
namespace {

Expected<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return unexpected(error_text(errno));
    if (written == 0) return unexpected(std::string(SHORT_WRITE));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

/// What `path` names, following symbolic links; Missing also when it cannot
/// be looked at.
FileKind file_kind(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FileKind::Missing;
  if (S_ISREG(info.st_mode)) return FileKind::RegularFile;
  if (S_ISDIR(info.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

/// Unpacks the archive into the work directory with the system's tar.
Expected<void> unpack(const std::string& archive, const std::string& work_dir) {
  const std::vector<std::string> command = {"tar", "-xzf", archive, "-C", work_dir};
  const Expected<ChildExit> run =
      run_process(command, {Stream::Inherit, Stream::Null, Stream::Inherit});
  if (!run) return unexpected(run.error());
  if (*run != ChildExit::Success) return unexpected(command_failed(command));
  return {};
}

Expected<void> write_swap_script(const std::string& path) {
  // The archive may have left an entry of this name, perhaps a symbolic link
  // to a file elsewhere: replace it rather than write through it.
  unlink(path.c_str());
  UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.is_open()) return unexpected(error_text(errno));
  return write_all(file.get(), SWAP_SCRIPT);
}

}  // namespace

Expected<std::string> download_archive(const std::string& url, const std::string& path,
                                       const HttpOptions& options) {
  UniqueFd file;
  Sha256 digest;
  // Opened once the response has proved good, so that a failed request
  // leaves no file behind.
  const auto open_file = [&]() -> Expected<void> {
    if (file.is_open()) return {};
    file = UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.is_open()) return unexpected(error_text(errno));
    return {};
  };
  std::uint64_t received = 0;
  const BodyReceiver copy = [&](std::string_view piece) -> Expected<void> {
    // Nothing past the bound reaches the file.
    if (piece.size() > options.max_archive_bytes - received) {
      return unexpected(archive_too_large(options.max_archive_bytes));
    }
    received += piece.size();
    if (Expected<void> opened = open_file(); !opened) return opened;
    digest.update(piece);
    return write_all(file.get(), piece);
  };
  if (Expected<void> got = http_get(url, copy, options); !got) return unexpected(got.error());
  // An empty body never reached the receiver.
  if (Expected<void> opened = open_file(); !opened) return unexpected(opened.error());
  return digest.finish_hex();
}

namespace {

/// Removes whatever is at `work_dir` and creates it anew, with its missing
/// parents, for the user alone (0700). The error text when that fails.
Expected<void> prepare_work_directory(const std::string& work_dir) {
  std::error_code ignored;
  std::filesystem::remove_all(work_dir, ignored);
  const std::filesystem::path parent = std::filesystem::path(work_dir).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return unexpected(error.message());
  }
  // mkdir fails if anything is still there, and the umask may take bits away.
  if (mkdir(work_dir.c_str(), 0700) != 0 || chmod(work_dir.c_str(), 0700) != 0) {
    return unexpected(error_text(errno));
  }
  return {};
}

/// Every step of one installation of `offer` up to the started swap script;
/// the error text of the first step that fails.
Expected<void> run_installation(const UpdateStatus& offer, const HttpOptions& options) {
  const std::optional<std::string> prefix = install_target();
  if (!prefix) return unexpected(std::string(NO_PLACE_TO_INSTALL));

  const std::string work_dir = work_directory(process_env(), offer.version);
  if (Expected<void> prepared = prepare_work_directory(work_dir); !prepared) return prepared;

  const std::string archive = join_path(work_dir, ARCHIVE_NAME);
  const Expected<std::string> sha256 = download_archive(offer.url, archive, options);
  if (!sha256) return unexpected(sha256.error());
  if (*sha256 != offer.sha256) return unexpected(checksum_mismatch(*sha256, offer.sha256));

  if (Expected<void> unpacked = unpack(archive, work_dir); !unpacked) return unpacked;
  const std::string root = join_path(work_dir, UNPACKED_ROOT_NAME);
  const FileKindLookup kind_in_root = [&root](std::string_view entry) {
    return file_kind(join_path(root, entry));
  };
  if (!is_complete_release(kind_in_root))
    return unexpected(std::string(ARCHIVE_WITHOUT_INSTALL_SH));

  const std::vector<std::string> swap = swap_command(work_dir, getpid(), *prefix);
  if (Expected<void> written = write_swap_script(swap[1]); !written) return written;
  // The script outlives this process; it is not waited for.
  const Expected<pid_t> started =
      spawn_process(swap, {Stream::Null, Stream::Null, Stream::Null}, /*new_session=*/true);
  if (!started) return unexpected(started.error());
  return {};
}

/// The installer thread's body: download, verify, unpack, hand over.
void install_update(UpdateStatus offer, const UpdateReports& reports) {
  Expected<void> installed;
  try {
    installed = run_installation(offer, default_http_options());
  } catch (const std::exception& failure) {
    installed = unexpected(failure.what());
  }
  if (installed) {
    reports.quit_for_update();
    return;
  }
  std::string line = "update: " + installed.error();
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
