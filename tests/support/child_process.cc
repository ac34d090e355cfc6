#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "files.h"

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.exited) return out << "exit status " << status.code;
  return out << "killed by signal " << status.code << " (" << strsignal(status.code) << ")";
}

namespace {

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

/// argv[0] resolved on this process's PATH, so the child's own environment
/// (which may lack PATH) does not matter.
std::string resolve_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::stringstream dirs(search_path());
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("program not found on PATH: " + name);
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

}  // namespace

std::string search_path() {
  const char* path = std::getenv("PATH");
  return path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

Subprocess::Subprocess(const SpawnOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("Subprocess: empty argv");
  const std::string program = resolve_program(options.argv[0]);

  // Everything the child needs is prepared before fork: this process may
  // have threads, so the child may only make async-signal-safe calls.
  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& var : options.env) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);

  const std::string stderr_path = options.stderr_path ? options.stderr_path->string() : "/dev/null";
  const int stderr_flags = O_WRONLY | O_CREAT | O_APPEND | (options.append_stderr ? 0 : O_TRUNC);
  const std::string working_directory =
      options.working_directory ? options.working_directory->string() : "";
  int max_child_fd = 2;
  for (const auto& [from, to] : options.pass_fds) max_child_fd = std::max(max_child_fd, to);

  int out_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  if (options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) throw system_error("pipe2");
  if (options.pipe_stdin && pipe2(in_pipe, O_CLOEXEC) != 0) {
    const std::runtime_error error = system_error("pipe2");
    if (out_pipe[0] >= 0) {
      close(out_pipe[0]);
      close(out_pipe[1]);
    }
    throw error;
  }

  std::vector<int> staged(options.pass_fds.size(), -1);
  const pid_t parent = getpid();

  sigset_t all_signals;
  sigfillset(&all_signals);
  sigset_t old_mask;
  pthread_sigmask(SIG_SETMASK, &all_signals, &old_mask);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // A test that is killed (a CTest timeout) runs no destructor; the child
    // then ends with it instead of outliving it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.umask) umask(*options.umask);
    if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(127);

    // Passed descriptors first go above every target number so that moving
    // one cannot overwrite another that is still to be moved.
    for (std::size_t i = 0; i < staged.size(); ++i) {
      staged[i] = fcntl(options.pass_fds[i].first, F_DUPFD, max_child_fd + 1);
    }
    const int in = options.pipe_stdin ? in_pipe[0] : open("/dev/null", O_RDONLY);
    const int out = options.capture_stdout ? out_pipe[1] : open("/dev/null", O_WRONLY);
    const int err = options.inherit_stderr ? 2 : open(stderr_path.c_str(), stderr_flags, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    // The staged copies already sit above max_child_fd; fd 0-2 and the
    // targets are then filled in, and dup2 clears close-on-exec on them.
    dup2(in, 0);
    dup2(out, 1);
    if (err != 2) dup2(err, 2);
    for (std::size_t i = 0; i < staged.size(); ++i) dup2(staged[i], options.pass_fds[i].second);
    syscall(SYS_close_range, max_child_fd + 1, ~0U, 0);
    for (const int fd : options.closed_fds) close(fd);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (options.capture_stdout) close(out_pipe[1]);
  if (options.pipe_stdin) close(in_pipe[0]);
  if (pid < 0) {
    if (options.capture_stdout) close(out_pipe[0]);
    if (options.pipe_stdin) close(in_pipe[1]);
    errno = fork_errno;
    throw system_error("fork");
  }
  // Also set here, so the group exists before this constructor returns
  // whatever the child has done so far.
  setpgid(pid, pid);
  pid_ = pid;
  stdout_fd_ = out_pipe[0];
  stdin_fd_ = in_pipe[1];
}

Subprocess::~Subprocess() {
  terminate_group();
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (stdin_fd_ >= 0) close(stdin_fd_);
}

std::optional<ExitStatus> Subprocess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!is_running()) return status_;
  // A pidfd becomes readable as the child ends, so the wait ends with it.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    for (auto left = left_until(deadline); left.count() > 0; left = left_until(deadline)) {
      pollfd ended{pidfd, POLLIN, 0};
      if (poll(&ended, 1, static_cast<int>(left.count())) >= 0 || errno != EINTR) break;
    }
    close(pidfd);
  }
  wait_until([this] { return !is_running(); }, std::max(left_until(deadline), 0ms), 1ms);
  return status_;
}

bool Subprocess::is_running() {
  if (status_) return false;
  // WNOWAIT leaves the ended child a zombie until terminate_group reaps it:
  // its pid, and with it the group id, then cannot be given to another
  // process (this machine has only 32768 pids), so a signal sent to the group
  // later reaches no stranger.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  if (info.si_pid == 0) return true;
  status_ = info.si_code == CLD_EXITED ? ExitStatus::with_code(info.si_status)
                                       : ExitStatus::by_signal(info.si_status);
  return false;
}

bool Subprocess::helpers_alive() {
  bool alive = false;
  for (const ProcessInfo& member : process_table()) {
    if (member.pid == pid_ || member.group != pid_) continue;
    if (member.state == 'Z') {
      // An orphan of the group; when this process is a subreaper it is our
      // child and ours to reap. It cannot be reaped while threads of it are
      // still ending (the state shows "Z" already): then it counts as alive.
      // One that is not our child is beyond our reach and counts as dead.
      if (waitpid(member.pid, nullptr, WNOHANG) == 0) alive = true;
      continue;
    }
    alive = true;
  }
  return alive;
}

void Subprocess::terminate_group() {
  if (pid_ <= 0 || reaped_) return;
  const auto group_ended = [this] { return !is_running() && !helpers_alive(); };
  // After the child has ended by itself its helpers end by themselves too,
  // and must be let: WebKit's network process writes the website data
  // (local storage) only as it shuts down.
  const bool ended = group_ended() || (!is_running() && wait_until(group_ended, 5s, 10ms));
  if (!ended) {
    kill(-pid_, SIGTERM);
    if (!wait_until(group_ended, 5s, 10ms)) {
      kill(-pid_, SIGKILL);
      wait_until(group_ended, 5s, 10ms);
    }
  }
  if (!is_running()) {
    rusage usage{};
    if (wait4(pid_, nullptr, 0, &usage) == pid_) peak_rss_kib_ = usage.ru_maxrss;
    reaped_ = true;
  }
}

ReportingDaemon::ReportingDaemon(
    const std::string& name,
    const std::function<std::vector<std::string>(const fs::path&)>& argv_in)
    : dir_("tolvi-test-" + name) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw system_error("pipe2");
  const fs::path log = dir_.path() / (name + ".log");
  SpawnOptions options;
  options.argv = argv_in(dir_.path());
  options.env = {"PATH=" + search_path()};
  options.stderr_path = log;
  options.pass_fds = {{report[1], 3}};
  try {
    process_ = std::make_unique<Subprocess>(options);
  } catch (...) {
    close(report[0]);
    close(report[1]);
    throw;
  }
  close(report[1]);
  const auto line = read_line(report[0], DEFAULT_TIMEOUT);
  close(report[0]);
  if (!line || line->empty()) {
    throw std::runtime_error(name + " reported nothing: " + read_file(log));
  }
  reported_ = *line;
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left = left_until(deadline);
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          std::chrono::milliseconds timeout) {
  TempDir dir("tolvi-test-command");
  SpawnOptions options;
  options.argv = argv;
  options.env = env;
  options.capture_stdout = true;
  options.stderr_path = dir.path() / "stderr";
  Subprocess process(options);

  CommandResult result;
  const auto deadline = Clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left = left_until(deadline);
    if (left.count() <= 0) break;
    pollfd pfd{process.stdout_fd(), POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = read(process.stdout_fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(got));
  }
  result.status = process.wait_exit(std::max(left_until(deadline), 100ms));
  process.terminate_group();
  result.err = read_file(dir.path() / "stderr");
  return result;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

std::vector<ProcessInfo> process_table() {
  std::vector<ProcessInfo> table;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The fields after the command name, which is in parentheses and may
    // itself hold spaces and parentheses.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    ProcessInfo info;
    info.pid = static_cast<pid_t>(std::stol(name));
    int parent = 0;
    int group = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &info.state, &parent, &group) != 3) {
      continue;
    }
    info.parent = parent;
    info.group = group;
    table.push_back(info);
  }
  return table;
}

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  for (const ProcessInfo& process : process_table()) {
    if (process.parent == self) children.push_back(process.pid);
  }
  return children;
}

int kill_child_processes() {
  int killed = 0;
  for (int round = 0; round < 100; ++round) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::vector<pid_t> children = child_processes();
    if (children.empty()) break;
    for (pid_t child : children) {
      if (kill(child, SIGKILL) == 0) ++killed;
    }
    std::this_thread::sleep_for(20ms);
  }
  return killed;
}

}  // namespace test_support
