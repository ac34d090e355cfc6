#include "update/installer_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/data_dir.h"
#include "base/env.h"
#include "base/error_text.h"
#include "base/paths.h"
#include "base/private_dir_posix.h"
#include "base/stderr_posix.h"
#include "base/threads.h"
#include "base/unique_fd.h"
#include "base/write_all_posix.h"
#include "update/archive_digest.h"
#include "update/failed_install.h"
#include "update/install_target_posix.h"
#include "update/install_texts.h"
#include "update/process_posix.h"
#include "update/release_layout.h"
#include "update/sha256_glib.h"
#include "update/swap_script.h"
#include "update/update_paths.h"
#include "update/work_dir_choice.h"

namespace tolvi {
namespace {

/// What `path` names, following symbolic links; Missing also when it cannot
/// be looked at.
FileKind file_kind(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FileKind::Missing;
  if (S_ISREG(info.st_mode)) return FileKind::RegularFile;
  if (S_ISDIR(info.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

/// Unpacks the archive into the work directory with the system's tar, whose
/// own messages go to the user's standard error.
Expected<void> unpack(const std::string& archive, const std::string& work_dir) {
  const std::vector<std::string> command = {"tar", "-xzf", archive, "-C", work_dir};
  const Expected<ChildExit> run =
      run_process(command, {Stream::Inherit, Stream::Null, Stream::ReservedError});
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
  // The one buffer the body passes through; the digest, computed on a thread
  // of its own one piece behind, is done with it before it goes.
  std::vector<char> buffer(HTTP_BUFFER_BYTES);
  Sha256Thread digest;
  UniqueFd file;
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
    if (Expected<void> written = write_all(file.get(), piece); !written) return written;
    digest.add(piece);
    return {};
  };
  if (Expected<void> got = http_get_alternating(
          url, buffer, copy, with_body_deadline(options, options.max_archive_bytes));
      !got) {
    return unexpected(got.error());
  }
  // An empty body never reached the receiver.
  if (Expected<void> opened = open_file(); !opened) return unexpected(opened.error());
  return digest.finish_hex();
}

namespace {

/// Closes a directory stream.
struct CloseDir {
  void operator()(DIR* stream) const { closedir(stream); }
};

/// The names in the open directory `dir` other than "." and "..".
Expected<std::vector<std::string>> entries_of(int dir) {
  UniqueFd copy(fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!copy.is_open()) return unexpected(error_text(errno));
  const std::unique_ptr<DIR, CloseDir> stream(fdopendir(copy.get()));
  if (!stream) return unexpected(error_text(errno));
  copy.release();  // The stream owns it now.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return unexpected(error_text(errno));
  return names;
}

/// Removes the entry `name` of the directory open as `parent` and, when it is
/// a directory, everything in it, working relative to directory descriptors:
/// it never follows a symbolic link, and never enters or removes a directory
/// that `owner` does not own. False when something could not be removed.
bool remove_tree_at(int parent, const std::string& name, uid_t owner) {
  struct stat info {};
  if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return unlinkat(parent, name.c_str(), 0) == 0;
  if (info.st_uid != owner) return false;
  const UniqueFd dir(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  // The entry may have been replaced since it was looked at.
  if (!dir.is_open() || fstat(dir.get(), &opened) != 0 || opened.st_dev != info.st_dev ||
      opened.st_ino != info.st_ino) {
    return false;
  }
  const Expected<std::vector<std::string>> names = entries_of(dir.get());
  if (!names) return false;
  for (const std::string& entry : *names) {
    if (!remove_tree_at(dir.get(), entry, owner)) return false;
  }
  return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

/// Sets the directory `name` of `parent` (not a symbolic link) to 0700, which
/// the umask may have taken bits from.
Expected<void> make_private(int parent, const std::string& name) {
  const UniqueFd dir(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.is_open() || fchmod(dir.get(), 0700) != 0) return unexpected(error_text(errno));
  return {};
}

/// What lstat says about the entry `name` of `parent`, for the choice of the
/// work directory.
WorkEntry look_at_work_entry(int parent, const std::string& name, uid_t self) {
  struct stat info {};
  if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return classify_work_entry(WorkEntryType::Absent, true);
    // What cannot be looked at is not taken for ours.
    return classify_work_entry(WorkEntryType::Other, false);
  }
  WorkEntryType type = WorkEntryType::Other;
  if (S_ISDIR(info.st_mode)) type = WorkEntryType::Directory;
  if (S_ISLNK(info.st_mode)) type = WorkEntryType::SymbolicLink;
  return classify_work_entry(type, info.st_uid == self);
}

/// Makes the directory for the user alone (0700) that an installation works
/// in, with its missing parents: `named` itself when it is absent or an
/// earlier attempt's directory that could be removed, else a fresh directory
/// beside it, leaving whatever holds the name alone. Its path, or the error
/// text when neither can be made.
Expected<std::string> prepare_work_directory(const std::string& named) {
  const std::filesystem::path path(named);
  const std::string parent = path.parent_path().string();
  const std::string name = path.filename().string();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return unexpected(error.message());
  }
  const UniqueFd parent_dir(
      open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_dir.is_open()) return unexpected(error_text(errno));

  const uid_t self = geteuid();
  const WorkEntry entry = look_at_work_entry(parent_dir.get(), name, self);
  const bool removed =
      should_remove_work_entry(entry) && remove_tree_at(parent_dir.get(), name, self);
  if (choose_work_directory(entry, removed) == WorkDirChoice::Name) {
    if (mkdirat(parent_dir.get(), name.c_str(), 0700) == 0) {
      if (Expected<void> made = make_private(parent_dir.get(), name); !made) {
        return unexpected(made.error());
      }
      return named;
    }
    // Taken again since it was looked at: a fresh directory, as for any
    // other holder of the name.
    if (errno != EEXIST) return unexpected(error_text(errno));
  }
  std::string fresh = fresh_work_dir_template(named);
  if (mkdtemp(fresh.data()) == nullptr) return unexpected(error_text(errno));
  const std::string fresh_name = std::filesystem::path(fresh).filename().string();
  if (Expected<void> made = make_private(parent_dir.get(), fresh_name); !made) {
    return unexpected(made.error());
  }
  return fresh;
}

/// Every step of one installation of `offer` up to the started swap script;
/// the error text of the first step that fails.
Expected<void> run_installation(const UpdateStatus& offer, const HttpOptions& options) {
  const std::optional<std::string> prefix = install_target();
  if (!prefix) return unexpected(std::string(NO_PLACE_TO_INSTALL));

  const Expected<std::string> prepared =
      prepare_work_directory(work_directory(process_env(), offer.version));
  if (!prepared) return unexpected(prepared.error());
  const std::string& work_dir = *prepared;

  const std::string archive = join_path(work_dir, ARCHIVE_NAME);
  const Expected<std::string> sha256 = download_archive(offer.url, archive, options);
  if (!sha256) return unexpected(sha256.error());
  if (!is_digest_match(*sha256, offer.sha256))
    return unexpected(digest_mismatch(*sha256, offer.sha256));

  if (Expected<void> unpacked = unpack(archive, work_dir); !unpacked) return unpacked;
  const std::string root = join_path(work_dir, UNPACKED_ROOT_NAME);
  const FileKindLookup kind_in_root = [&root](std::string_view entry) {
    return file_kind(join_path(root, entry));
  };
  if (!is_complete_release(kind_in_root))
    return unexpected(std::string(ARCHIVE_WITHOUT_INSTALL_SH));

  // Where the script leaves the account of an install.sh that failed, for
  // the next start to report: the data directory, which the web view made
  // private, checked again as it does, since it may have gone or changed.
  const DataDir data_dir = app_data_dir(process_env(), passwd_home(), geteuid());
  if (Expected<void> dir = ensure_private_dir(data_dir.path, data_dir.place); !dir) return dir;
  const std::vector<std::string> swap = swap_command(
      work_dir, getpid(), *prefix, failed_install_log_path(data_dir.path), offer.version);
  if (Expected<void> written = write_swap_script(swap[1]); !written) return written;
  // The script outlives this process; it is not waited for. It gives the
  // restarted shell this one's standard error, where a failed install is
  // reported.
  const Expected<pid_t> started = spawn_process(
      swap, {Stream::Null, Stream::Null, Stream::ReservedError}, /*new_session=*/true);
  if (!started) return unexpected(started.error());
  return {};
}

/// The installer thread's body: download, verify, unpack, hand over.
void install_update(UpdateStatus offer, const UpdateReports& reports, const HttpOptions& options) {
  Expected<void> installed;
  try {
    installed = run_installation(offer, options);
  } catch (const std::exception& failure) {
    installed = unexpected(failure.what());
  }
  if (installed) {
    reports.quit_for_update();
    return;
  }
  // One failure, one line, whatever the texts of others hold.
  write_error_line(failure_line(installed.error()));
  offer.phase = UpdatePhase::Failed;
  reports.offer_changed(std::move(offer));
}

}  // namespace

void start_installer(UpdateStatus offer, UpdateReports reports) {
  start_installer(std::move(offer), std::move(reports), default_http_options());
}

void start_installer(UpdateStatus offer, UpdateReports reports, HttpOptions options) {
  spawn_detached([offer = std::move(offer), reports = std::move(reports),
                  options = std::move(options)]() mutable {
    install_update(std::move(offer), reports, options);
  });
}

}  // namespace tolvi
