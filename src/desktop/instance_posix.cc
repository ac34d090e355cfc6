#include "desktop/instance_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/paths.h"
#include "base/private_dir_posix.h"
#include "base/threads.h"

namespace tolvi {
namespace {

/// A client gets this long to send its request and close; a silent one
/// cannot hold up the next start for longer.
constexpr std::chrono::milliseconds CLIENT_TIMEOUT{500};
/// A start holds the lock only from its hand-off attempt to its bound
/// listener (the wait for the data directory and the toolkit's start in
/// between); one that holds it longer is stuck, and the next start goes
/// ahead without it.
constexpr std::chrono::seconds LOCK_WAIT_LIMIT{10};
constexpr std::chrono::milliseconds LOCK_RETRY{10};

void pause_for(std::chrono::milliseconds time) {
  pollfd idle{-1, 0, 0};
  poll(&idle, 0, static_cast<int>(time.count()));
}

/// What is left of `deadline`, in whole milliseconds for poll (0 when it
/// has passed).
int left_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path) ||
      path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

/// Writes `text` to a client that may have gone already.
void answer(int connection, std::string_view text) {
  while (send(connection, text.data(), text.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

/// Reads until the peer closes, the bound is passed or the time is up; what
/// arrived until then counts. nullopt when `wake` said to stop first.
std::optional<std::string> read_request(int connection, int wake) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + CLIENT_TIMEOUT;
  // Anything longer than the longest request cannot be one.
  char buffer[MAX_INSTANCE_REQUEST_BYTES + 1];
  while (bytes.size() <= MAX_INSTANCE_REQUEST_BYTES) {
    const int left = left_until(deadline);
    if (left == 0) break;
    pollfd waiting[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(waiting, 2, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (waiting[1].revents != 0) return std::nullopt;
    const ssize_t got = read(connection, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

/// The listener's thread: serves connections one at a time in the order
/// they were made, so a start's token arrives right before its "show",
/// until `wake` becomes readable.
void serve_instance_requests(int listener, int wake,
                             const InstanceListener::ShowRequested& show_requested) {
  PendingHandOver pending;
  while (true) {
    pollfd waiting[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno != EINTR) pause_for(std::chrono::milliseconds(10));
      continue;
    }
    if (waiting[1].revents != 0) return;
    const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      // Back off a little so that a persistent error (no descriptors left)
      // cannot spin; a client that went away before its turn is no error.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        pause_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    const UniqueFd connection(accepted);
    const std::optional<std::string> bytes = read_request(connection.get(), wake);
    if (!bytes) {
      // Stopped in the middle: whatever it was, it is not served.
      answer(connection.get(), ENDING_REPLY);
      return;
    }
    InstanceRequest request = parse_instance_request(*bytes);
    const auto now = PendingHandOver::Clock::now();
    switch (request.kind) {
      case InstanceRequest::Kind::Show:
        // Refused once the program ends: no window will show.
        if (!show_requested(pending.take(now))) {
          answer(connection.get(), ENDING_REPLY);
        }
        break;
      case InstanceRequest::Kind::Token:
      case InstanceRequest::Kind::Link:
        pending.received(std::move(request), now);
        break;
      case InstanceRequest::Kind::Nothing:
        break;
    }
  }
}

UniqueFd connect_to(const std::string& socket_path) {
  std::optional<sockaddr_un> address = socket_address(socket_path);
  if (!address) return {};
  UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client.is_open() ||
      connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return {};
  }
  return client;
}

/// Sends `request` as the whole content of the connection `client` and ends
/// the client's side of it.
bool send_request(int client, std::string_view request) {
  std::string_view left = request;
  while (!left.empty()) {
    const ssize_t sent = send(client, left.data(), left.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    left.remove_prefix(static_cast<std::size_t>(sent));
  }
  return shutdown(client, SHUT_WR) == 0;
}

/// Waits for the instance to be done with the request on `client`: closed
/// without a word, it took it; an answer or a reset mean it will not show
/// a window. An instance that does not answer in time is taken to be busy
/// with other clients, and to have taken it.
bool request_was_taken(int client) {
  const auto deadline = std::chrono::steady_clock::now() + HAND_OFF_ANSWER_WAIT;
  for (;;) {
    const int left = left_until(deadline);
    if (left == 0) return true;
    pollfd waiting{client, POLLIN, 0};
    const int ready = poll(&waiting, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    char byte = 0;
    const ssize_t got = recv(client, &byte, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    return got == 0;
  }
}

std::string lock_path_of(const std::string& socket_path) { return socket_path + ".lock"; }

/// Whether `path` names the very file open as `file`.
bool is_same_file(int file, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(file, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

/// Removes the socket at `socket_path` if it is still the one bound by this
/// process (`device`, `inode`): another instance may have taken the path
/// over since.
void remove_bound_socket(const std::string& socket_path, dev_t device, ino_t inode) {
  struct stat now {};
  if (lstat(socket_path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode) {
    unlink(socket_path.c_str());
  }
}

/// Removes what an instance that ends by a fatal error leaves behind: its
/// socket (see remove_bound_socket) and the lock's file, unless another
/// start holds the lock right now. Files only: this runs on whichever
/// thread met the error.
void remove_instance_files(const std::string& socket_path, dev_t device, ino_t inode) {
  remove_bound_socket(socket_path, device, inode);
  // Removed while held, so that a start waiting for it notices (see
  // lock_instance) and locks the next file instead.
  const std::string lock_path = lock_path_of(socket_path);
  const UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (lock.is_open() && flock(lock.get(), LOCK_EX | LOCK_NB) == 0 &&
      is_same_file(lock.get(), lock_path)) {
    unlink(lock_path.c_str());
  }
}

}  // namespace

Expected<std::string> choose_instance_socket(const std::vector<InstanceFolder>& folders) {
  std::string reasons;
  for (const InstanceFolder& folder : folders) {
    const std::string socket_path = join_path(folder.path, INSTANCE_SOCKET_NAME);
    const bool is_runtime = folder.kind == InstanceFolder::Kind::Runtime;
    Expected<void> usable =
        unexpected("cannot use " + std::string(is_runtime ? "runtime directory " : "folder ") +
                   folder.path + ": the socket's path would be too long");
    if (socket_address(socket_path)) {
      usable = is_runtime ? check_private_dir(folder.path, "runtime directory")
                          : ensure_private_folder(folder.path, folder.place, "folder");
    }
    if (usable) return socket_path;
    if (!reasons.empty()) reasons += "; ";
    reasons += usable.error();
  }
  return unexpected("no folder for the single-instance socket: " + reasons);
}

InstanceLock lock_instance(const std::string& socket_path) {
  const std::string lock_path = lock_path_of(socket_path);
  const auto deadline = std::chrono::steady_clock::now() + LOCK_WAIT_LIMIT;
  for (;;) {
    UniqueFd file(open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open()) return {};
    while (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) ||
          std::chrono::steady_clock::now() >= deadline) {
        return {};
      }
      pause_for(LOCK_RETRY);
    }
    // An instance that ended by a fatal error removes the file it held: a
    // lock on a file that is no longer there locks nothing.
    if (is_same_file(file.get(), lock_path)) return InstanceLock(std::move(file));
    if (std::chrono::steady_clock::now() >= deadline) return {};
    pause_for(LOCK_RETRY);
  }
}

bool hand_off(const std::string& socket_path, const std::string& activation_token,
              const std::string& link) {
  // The token and the link only come with the show; whatever becomes of
  // them (an earlier version ignores the link), the show follows.
  if (!activation_token.empty()) {
    if (const UniqueFd client = connect_to(socket_path); client.is_open()) {
      send_request(client.get(), token_request(activation_token));
    }
  }
  if (!link.empty()) {
    if (const UniqueFd client = connect_to(socket_path); client.is_open()) {
      send_request(client.get(), link_request(link));
    }
  }
  const UniqueFd client = connect_to(socket_path);
  return client.is_open() && send_request(client.get(), SHOW_REQUEST) &&
         request_was_taken(client.get());
}

bool is_instance_listening(const std::string& socket_path) {
  // An empty request, which every version takes without a word and without
  // doing anything.
  const UniqueFd client = connect_to(socket_path);
  return client.is_open() && send_request(client.get(), "") && request_was_taken(client.get());
}

Expected<DataDirLock> lock_data_dir(const std::string& data_dir, std::chrono::milliseconds wait) {
  const std::string path = join_path(data_dir, DATA_DIR_LOCK_NAME);
  const auto cannot_lock = [&](int error) {
    return unexpected("cannot lock data directory " + data_dir + ": " + std::strerror(error));
  };
  // Written to, never: NFS emulates flock with a byte-range lock, which
  // needs a file open for writing. A read-only disk or file still locks
  // where the file system allows it.
  constexpr int FLAGS = O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd file(open(path.c_str(), O_RDWR | FLAGS, 0600));
  if (!file.is_open() && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    file = UniqueFd(open(path.c_str(), O_RDONLY | FLAGS, 0600));
  }
  if (!file.is_open()) return cannot_lock(errno);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    // No lock to be had on this file system at all (NFSv3 without a lock
    // daemon, or a file system without flock): waiting changes nothing.
    if (error == ENOLCK || error == EOPNOTSUPP || error == EBADF) {
      return DataDirLock{.file = {}, .unsupported = std::strerror(error)};
    }
    if (error != EWOULDBLOCK) return cannot_lock(error);
    if (std::chrono::steady_clock::now() >= deadline) {
      return unexpected("another tolvi still uses data directory " + data_dir);
    }
    pause_for(LOCK_RETRY);
  }
  return DataDirLock{.file = std::move(file)};
}

std::unique_ptr<InstanceListener> InstanceListener::start(const std::string& socket_path,
                                                          ShowRequested show_requested) {
  std::optional<sockaddr_un> address = socket_address(socket_path);
  if (!address) return nullptr;
  unlink(socket_path.c_str());
  // Non-blocking, so that a client that goes away between poll and accept
  // cannot hold the thread in accept.
  UniqueFd socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_fd.is_open() ||
      bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      listen(socket_fd.get(), SOMAXCONN) != 0) {
    return nullptr;
  }
  struct stat bound {};
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (lstat(socket_path.c_str(), &bound) != 0 || !wake.is_open()) {
    unlink(socket_path.c_str());
    return nullptr;
  }
  std::unique_ptr<InstanceListener> listener(new InstanceListener(
      socket_path, std::move(socket_fd), std::move(wake), bound.st_dev, bound.st_ino));
  listener->thread_ =
      start_thread([listening = listener->socket_.get(), woken = listener->wake_.get(),
                    show_requested = std::move(show_requested)] {
        serve_instance_requests(listening, woken, show_requested);
      });
  return listener;
}

InstanceListener::InstanceListener(std::string path, UniqueFd socket, UniqueFd wake, dev_t device,
                                   ino_t inode)
    : path_(std::move(path)),
      socket_(std::move(socket)),
      wake_(std::move(wake)),
      device_(device),
      inode_(inode),
      cleanup_([path = path_, device, inode] { remove_instance_files(path, device, inode); }) {}

InstanceListener::~InstanceListener() { stop(); }

void InstanceListener::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  while (write(wake_.get(), &one, sizeof(one)) < 0 && errno == EINTR) {
  }
  thread_.join();
  // The file goes before the socket closes, so that no start connects in
  // between; those already queued are reset by the close and go on by
  // themselves.
  remove_bound_socket(path_, device_, inode_);
  socket_ = UniqueFd();
  wake_ = UniqueFd();
  cleanup_ = FatalCleanup();
}

}  // namespace tolvi
