#include "base/standard_streams_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace tolvi {

void prepare_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so this takes `fd` itself.
    UniqueFd null_fd(open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
    if (!null_fd.is_open()) break;
    if (null_fd.get() == fd) {
      null_fd.release();  // kept for the life of the process
    } else {
      dup2(null_fd.get(), fd);  // the copy stays; null_fd closes the original
    }
  }
  // Child processes start with every signal at its default (see
  // spawn_process), so this is the shell's alone.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace tolvi
