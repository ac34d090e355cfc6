#include "update/process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/error_text.h"
#include "base/stderr_posix.h"

extern char** environ;

namespace tolvi {
namespace {

/// One of posix_spawn's attribute and file-action objects, destroyed with
/// its owner when it was initialised.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() : init_status_(Init(&object_)) {}
  ~SpawnObject() {
    if (init_status_ == 0) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;

  /// 0 once initialised; otherwise the error number.
  int init_status() const { return init_status_; }
  T* get() { return &object_; }

 private:
  T object_{};
  int init_status_;
};
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;
using SpawnFileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                     posix_spawn_file_actions_destroy>;

int add_stream(posix_spawn_file_actions_t* actions, int fd, Stream stream) {
  switch (stream) {
    case Stream::Inherit:
      return 0;
    case Stream::Null:
      return posix_spawn_file_actions_addopen(actions, fd, "/dev/null",
                                              fd == 0 ? O_RDONLY : O_WRONLY, 0);
    case Stream::ReservedError:
      // The copy on `fd` loses close-on-exec; the reserved descriptor itself
      // goes with the others above 2.
      return posix_spawn_file_actions_adddup2(actions, reserved_standard_error(), fd);
  }
  return EINVAL;
}

}  // namespace

Expected<pid_t> spawn_process(const std::vector<std::string>& command, ChildStreams streams,
                              bool new_session) {
  if (command.empty()) return unexpected(error_text(EINVAL));
  SpawnAttributes attributes;
  if (attributes.init_status() != 0) return unexpected(error_text(attributes.init_status()));
  SpawnFileActions actions;
  if (actions.init_status() != 0) return unexpected(error_text(actions.init_status()));

  sigset_t no_signals;
  sigset_t default_signals;
  sigemptyset(&no_signals);
  // What this process ignores (SIGPIPE, perhaps SIGCHLD) is not the child's
  // concern: tar, for one, waits for its own gzip.
  sigfillset(&default_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;

  int status = posix_spawnattr_setflags(attributes.get(), flags);
  if (status == 0) status = posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  if (status == 0) status = posix_spawnattr_setsigdefault(attributes.get(), &default_signals);
  if (status == 0) status = add_stream(actions.get(), 0, streams.in);
  if (status == 0) status = add_stream(actions.get(), 1, streams.out);
  if (status == 0) status = add_stream(actions.get(), 2, streams.err);
  // Descriptors that other threads open without close-on-exec stay here.
  if (status == 0) status = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (status != 0) return unexpected(error_text(status));

  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  status = posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
  if (status != 0) return unexpected(error_text(status));
  return pid;
}

namespace {

/// Waits for the child to end.
ChildExit wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, 0);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    return ChildExit::Failure;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildExit::Success : ChildExit::Failure;
}

}  // namespace

Expected<ChildExit> run_process(const std::vector<std::string>& command, ChildStreams streams) {
  const Expected<pid_t> started = spawn_process(command, streams, /*new_session=*/false);
  if (!started) return unexpected(started.error());
  return wait_for(*started);
}

}  // namespace tolvi
