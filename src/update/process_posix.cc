#include "update/process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error_text.h"

extern char** environ;

namespace tolvi {
namespace {

/// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    is_ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!is_ok_) return;
    is_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    if (!is_ok_) posix_spawnattr_destroy(&attributes_);
  }
  ~SpawnSetup() {
    if (!is_ok_) return;
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool is_ok() const { return is_ok_; }
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  bool is_ok_ = false;
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

int add_stream(posix_spawn_file_actions_t* actions, int fd, Stream stream) {
  if (stream == Stream::Inherit) return 0;
  return posix_spawn_file_actions_addopen(actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                          0);
}

}  // namespace

SpawnResult spawn_process(const std::vector<std::string>& command, ChildStreams streams,
                          bool new_session) {
  if (command.empty()) return error_text(EINVAL);
  SpawnSetup setup;
  if (!setup.is_ok()) return error_text(ENOMEM);

  sigset_t no_signals;
  sigset_t default_signals;
  sigemptyset(&no_signals);
  // What this process ignores (SIGPIPE, perhaps SIGCHLD) is not the child's
  // concern: tar, for one, waits for its own gzip.
  sigfillset(&default_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;

  int status = posix_spawnattr_setflags(setup.attributes(), flags);
  if (status == 0) status = posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
  if (status == 0) status = posix_spawnattr_setsigdefault(setup.attributes(), &default_signals);
  if (status == 0) status = add_stream(setup.actions(), 0, streams.in);
  if (status == 0) status = add_stream(setup.actions(), 1, streams.out);
  if (status == 0) status = add_stream(setup.actions(), 2, streams.err);
  // Descriptors that other threads open without close-on-exec stay here.
  if (status == 0) status = posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
  if (status != 0) return error_text(status);

  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  status = posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ);
  if (status != 0) return error_text(status);
  return pid;
}

namespace {

/// Waits for the child; true when it exited with status 0.
bool wait_succeeded(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, 0);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

RunResult run_process(const std::vector<std::string>& command, ChildStreams streams) {
  SpawnResult started = spawn_process(command, streams, false);
  if (auto* error = std::get_if<std::string>(&started)) return {std::move(*error), false};
  return {std::nullopt, wait_succeeded(std::get<pid_t>(started))};
}

}  // namespace tolvi
