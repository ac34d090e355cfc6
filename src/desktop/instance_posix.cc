#include "desktop/instance_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "base/fatal_cleanup.h"
#include "base/private_dir_posix.h"
#include "base/threads.h"
#include "base/unique_fd.h"

namespace tolvi {
namespace {

/// A client gets this long to send its request and close; a silent one
/// cannot hold up the next start for longer.
constexpr std::chrono::milliseconds CLIENT_TIMEOUT{500};
/// A start holds the lock only from its hand-off attempt to its bound
/// listener (the toolkit's start in between); one that holds it longer is
/// stuck, and the next start goes ahead without it.
constexpr std::chrono::seconds LOCK_WAIT_LIMIT{10};
constexpr std::chrono::milliseconds LOCK_RETRY{10};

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

/// Reads until the peer closes, the bound is passed or the time is up; what
/// arrived until then counts.
std::string read_request(int connection) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + CLIENT_TIMEOUT;
  // Anything longer than the longest request cannot be one.
  char buffer[MAX_INSTANCE_REQUEST_BYTES + 1];
  while (bytes.size() <= MAX_INSTANCE_REQUEST_BYTES) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{connection, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = read(connection, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

[[noreturn]] void run_instance_listener(const UniqueFd& listener, const LoopSender& sender) {
  // Connections are served one at a time in the order they were made, so a
  // start's token arrives right before its "show".
  PendingActivationToken pending;
  while (true) {
    const int accepted = accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno != EINTR) {
        // Back off a little so that a persistent error cannot spin.
        pollfd idle{-1, 0, 0};
        poll(&idle, 0, 10);
      }
      continue;
    }
    UniqueFd connection(accepted);
    InstanceRequest request = parse_instance_request(read_request(connection.get()));
    const auto now = PendingActivationToken::Clock::now();
    switch (request.kind) {
      case InstanceRequest::Kind::Show:
        sender.post_event(event::ShowWindow{pending.take(now)});
        break;
      case InstanceRequest::Kind::Token:
        pending.received(std::move(request.token), now);
        break;
      case InstanceRequest::Kind::Nothing:
        break;
    }
  }
}

/// Sends `request` as the whole content of one connection to `socket_path`.
bool send_request(const std::string& socket_path, std::string_view request) {
  UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.get() < 0) return false;
  std::optional<sockaddr_un> address = socket_address(socket_path);
  if (!address) return false;
  if (connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return false;
  }
  std::string_view left = request;
  while (!left.empty()) {
    const ssize_t sent = send(client.get(), left.data(), left.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    left.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string lock_path_of(const std::string& socket_path) { return socket_path + ".lock"; }

/// Whether `path` names the very file open as `file`.
bool is_same_file(int file, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(file, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

/// Removes what an instance that ends by a fatal error leaves behind: its
/// socket, if the file is still the one it bound (`bound`), and the lock's
/// file, unless another start holds the lock right now. Files only: this
/// runs on whichever thread met the error.
void remove_instance_files(const std::string& socket_path, const struct stat& bound) {
  struct stat now {};
  if (lstat(socket_path.c_str(), &now) == 0 && now.st_dev == bound.st_dev &&
      now.st_ino == bound.st_ino) {
    unlink(socket_path.c_str());
  }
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

InstanceLock lock_instance(const std::string& socket_path) {
  const std::string parent = parent_of(socket_path);
  if (!parent.empty()) create_dir_all(parent);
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
      pollfd idle{-1, 0, 0};
      poll(&idle, 0, static_cast<int>(LOCK_RETRY.count()));
    }
    // An instance that ended by a fatal error removes the file it held: a
    // lock on a file that is no longer there locks nothing.
    if (is_same_file(file.get(), lock_path)) return InstanceLock(std::move(file));
    if (std::chrono::steady_clock::now() >= deadline) return {};
    pollfd idle{-1, 0, 0};
    poll(&idle, 0, static_cast<int>(LOCK_RETRY.count()));
  }
}

bool hand_off(const std::string& socket_path, const std::string& activation_token) {
  // The token only helps the show; whatever becomes of it, the show follows.
  if (!activation_token.empty()) send_request(socket_path, token_request(activation_token));
  return send_request(socket_path, SHOW_REQUEST);
}

void start_instance_listener(const std::string& socket_path, LoopSender sender) {
  unlink(socket_path.c_str());
  const std::string parent = parent_of(socket_path);
  if (!parent.empty()) create_dir_all(parent);
  std::optional<sockaddr_un> address = socket_address(socket_path);
  if (!address) return;
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return;
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0) {
    return;
  }
  // An ordinary end leaves the socket for the next start to take over; a
  // fatal one removes it, so that it leaves nothing behind.
  std::shared_ptr<FatalCleanup> cleanup;
  if (struct stat bound{}; lstat(socket_path.c_str(), &bound) == 0) {
    cleanup = std::make_shared<FatalCleanup>(
        [socket_path, bound] { remove_instance_files(socket_path, bound); });
  }
  // Shared because the thread's body must be copyable; the thread keeps the
  // socket, and its cleanup, for the life of the process.
  spawn_detached([listener = std::make_shared<UniqueFd>(std::move(listener)),
                  sender = std::move(sender),
                  cleanup = std::move(cleanup)] { run_instance_listener(*listener, sender); });
}

}  // namespace tolvi
