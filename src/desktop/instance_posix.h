#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/expected.h"
#include "base/fatal_cleanup.h"
#include "base/unique_fd.h"
#include "desktop/instance_folder.h"
#include "desktop/instance_request.h"

namespace tolvi {

// One instance per data directory. A start first finds the socket's folder
// (choose_instance_socket) and takes the start lock beside the socket
// (lock_instance); it hands off to the instance listening there (hand_off)
// and ends, or else locks the data directory for the rest of its life
// (lock_data_dir) and becomes the instance: it listens (InstanceListener)
// and lets the next start have the start lock. An instance stops listening
// as soon as it begins to end, and keeps the data directory locked until
// its last moment: a start in between waits for it and follows it, and a
// start that can reach no instance never runs beside one on the same data
// directory.

/// The socket's path in the first of `folders` where the path fits in a
/// Unix socket address and that passes its check: a runtime directory must
/// already be the user's own with mode 0700 and no symbolic link
/// (check_private_dir); any other folder is made private as the data
/// directory is (ensure_private_folder in its place). A folder where the
/// path would be too long is not touched. The error names each folder and
/// why it was passed over.
Expected<std::string> choose_instance_socket(const std::vector<InstanceFolder>& folders);

/// Held by a start from before it tries to hand off until its listener is
/// bound, so that starts at the same moment queue up and all but the first
/// hand off to it. The lock is an flock on a file beside the socket, which
/// the kernel releases with the process: a file left by a killed instance
/// never blocks a start.
class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(UniqueFd file) : file_(std::move(file)) {}

  void release() { file_ = UniqueFd(); }

 private:
  UniqueFd file_;
};

/// Waits for the lock that belongs to `socket_path`, in a folder that
/// choose_instance_socket chose. When the lock cannot be had (its file
/// cannot be opened, or another start holds it for longer than any start
/// takes to bind), the start goes ahead without it, as it would without
/// the lock at all: the data directory's lock still keeps two instances
/// apart.
InstanceLock lock_instance(const std::string& socket_path);

/// How long a start waits for the instance to close a connection that
/// brought a "show" (it serves one client at a time, each for at most half
/// a second); an instance that takes longer is busy, and counts as having
/// taken the show.
inline constexpr std::chrono::seconds HAND_OFF_ANSWER_WAIT{2};

/// Tells a running instance listening at `socket_path` to show its window,
/// handing over `activation_token` and `link` first when they are not empty
/// (see instance_request.h). True when the instance took the "show": this
/// process then has nothing to do. False when nothing listens there, or the
/// instance is ending and shows no window any more. Touches no toolkit.
bool hand_off(const std::string& socket_path, const std::string& activation_token,
              const std::string& link = {});

/// Whether an instance listens at `socket_path` and takes a request, told
/// nothing else: for a start that is to show nothing if it is not the
/// first. An instance that is ending at that moment may still count.
/// Touches no toolkit.
bool is_instance_listening(const std::string& socket_path);

/// The lock file's name in the data directory.
inline constexpr std::string_view DATA_DIR_LOCK_NAME = "instance.lock";
/// How long a start waits for the instance before it on the same data
/// directory to finish ending.
inline constexpr std::chrono::seconds DATA_DIR_LOCK_WAIT{5};

/// The data directory's lock as a start holds it: the locked file, or (where
/// the file system cannot lock at all) no file and the reason, which the
/// start says in one line before it runs on without the lock.
struct DataDirLock {
  UniqueFd file;
  /// Why the file system gave no lock; empty when the lock is held.
  std::string unsupported{};
};

/// Locks `data_dir` (an flock on its DATA_DIR_LOCK_NAME, made if missing)
/// for as long as the returned file is open, waiting up to `wait` for
/// another process that holds it. The kernel releases it when the process
/// ends, however it ends, and no program this one starts inherits it. The
/// file is opened for writing, which flock needs on NFS (where it locks a
/// byte range); read-only only where writing is refused. A file system
/// without locks (ENOLCK, EOPNOTSUPP, or EBADF from the lock call) gives a
/// DataDirLock without a file that says so. The error says why the lock
/// could not be had: "another tolvi still uses data directory ..." when
/// someone else held it all along.
Expected<DataDirLock> lock_data_dir(const std::string& data_dir, std::chrono::milliseconds wait);

/// Serves hand-offs at a socket on a thread of its own, until stop(): a
/// "show" calls `show_requested` (on the listener's thread) with the token
/// and the link handed over just before it, if any, or empty ones; a "show"
/// that it refuses (the program is ending) is answered ENDING_REPLY.
class InstanceListener {
 public:
  /// Takes the token and the link; false once the program no longer shows
  /// its window.
  using ShowRequested = std::function<bool(HandOver hand_over)>;

  /// Takes over `socket_path` (a stale file from an ended instance is
  /// removed) and starts serving. nullptr when the socket cannot be bound:
  /// the instance then runs without a listener, which the data directory's
  /// lock makes safe. A fatal end while it serves removes the socket's file
  /// and the start lock's.
  static std::unique_ptr<InstanceListener> start(const std::string& socket_path,
                                                 ShowRequested show_requested);
  /// Stops, as stop() does.
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  /// Stops serving for good: wakes the thread, waits for it to leave (a
  /// request it was reading is answered ENDING_REPLY), removes the socket's
  /// file if it is still the one bound here and closes the socket, so that
  /// starts already queued on it are reset and later ones find no
  /// instance. Main thread only; later calls do nothing.
  void stop();

 private:
  InstanceListener(std::string path, UniqueFd socket, UniqueFd wake, dev_t device, ino_t inode);

  std::string path_;
  UniqueFd socket_;
  UniqueFd wake_;
  dev_t device_;
  ino_t inode_;
  FatalCleanup cleanup_;
  std::thread thread_;
};

}  // namespace tolvi
