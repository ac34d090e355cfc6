#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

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

std::vector<std::string> to_env_list(const std::map<std::string, std::string>& env) {
  std::vector<std::string> list;
  for (const auto& [name, value] : env) list.push_back(name + "=" + value);
  return list;
}

std::string search_path() {
  const char* path = std::getenv("PATH");
  return path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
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

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw system_error("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Subprocess::Subprocess(const SpawnOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("Subprocess: empty argv");
  const std::string program = resolve_program(options.argv[0]);

  // Everything the child needs is prepared before fork: this process has
  // threads, so the child may only make async-signal-safe calls.
  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& var : options.env) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);

  const std::string stderr_path = options.stderr_path ? options.stderr_path->string() : "/dev/null";
  int max_child_fd = 2;
  for (const auto& [from, to] : options.pass_fds) max_child_fd = std::max(max_child_fd, to);

  int out_pipe[2] = {-1, -1};
  if (options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) throw system_error("pipe2");

  std::vector<int> staged(options.pass_fds.size(), -1);
  const pid_t parent = getpid();

  sigset_t all_signals;
  sigfillset(&all_signals);
  sigset_t old_mask;
  pthread_sigmask(SIG_SETMASK, &all_signals, &old_mask);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // A test binary that is killed (a CTest timeout) runs no destructor; the
    // child then ends with it instead of outliving it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.umask) umask(*options.umask);

    // Passed descriptors first go above every target number so that moving
    // one cannot overwrite another that is still to be moved.
    for (std::size_t i = 0; i < staged.size(); ++i) {
      staged[i] = fcntl(options.pass_fds[i].first, F_DUPFD, max_child_fd + 1);
    }
    const int null_in = open("/dev/null", O_RDONLY);
    const int out = options.capture_stdout ? out_pipe[1] : open("/dev/null", O_WRONLY);
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (null_in < 0 || out < 0 || err < 0) _exit(127);
    // The staged copies already sit above max_child_fd; fd 0-2 and the
    // targets are then filled in, and dup2 clears close-on-exec on them.
    dup2(null_in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (std::size_t i = 0; i < staged.size(); ++i) dup2(staged[i], options.pass_fds[i].second);
    syscall(SYS_close_range, max_child_fd + 1, ~0U, 0);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) {
    errno = fork_errno;
    throw system_error("fork");
  }
  // Also set here, so the group exists before this constructor returns
  // whatever the child has done so far.
  setpgid(pid, pid);
  pid_ = pid;
  if (options.capture_stdout) {
    close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
  }
}

Subprocess::~Subprocess() {
  terminate_group();
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::optional<ExitStatus> Subprocess::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([this] { return !is_running(); }, timeout, 10ms);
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
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t member = std::stoi(name);
    if (member == pid_) continue;
    // The fields after the command name, which is in parentheses and may
    // itself hold spaces and parentheses.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int group = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) continue;
    if (group != pid_) continue;
    if (state == 'Z') {
      // An orphan of the group; this process is a subreaper (main.cc), so it
      // is our child and ours to reap. It cannot be reaped while threads of
      // it are still ending (the state shows "Z" already): then it counts as
      // alive. One that is not our child is beyond our reach and counts as
      // dead.
      if (waitpid(member, nullptr, WNOHANG) == 0) alive = true;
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
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

Xvfb::Xvfb() : dir_("tolvi-e2e-xvfb") {
  int display_pipe[2];
  if (pipe2(display_pipe, O_CLOEXEC) != 0) throw system_error("pipe2");
  SpawnOptions options;
  options.argv = {"Xvfb", "-displayfd",   "3",       "-nolisten", "tcp", "-screen",
                  "0",    "1280x1024x24", "-noreset"};
  options.env = {"PATH=" + search_path()};
  options.stderr_path = dir_.path() / "xvfb.log";
  options.pass_fds = {{display_pipe[1], 3}};
  try {
    server_ = std::make_unique<Subprocess>(options);
  } catch (...) {
    close(display_pipe[0]);
    close(display_pipe[1]);
    throw;
  }
  close(display_pipe[1]);
  const auto number = read_line(display_pipe[0], DEFAULT_TIMEOUT);
  close(display_pipe[0]);
  if (!number || number->empty()) {
    throw std::runtime_error("Xvfb did not report a display: " +
                             read_file(dir_.path() / "xvfb.log"));
  }
  display_ = ":" + *number;
}

Xvfb::~Xvfb() { server_.reset(); }

namespace {

std::unique_ptr<Xvfb> g_xvfb;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_xvfb = std::make_unique<Xvfb>(); }
  void TearDown() override { g_xvfb.reset(); }
};

}  // namespace

const Xvfb& shared_xvfb() {
  if (!g_xvfb) throw std::runtime_error("no shared Xvfb: register_xvfb_environment() in main");
  return *g_xvfb;
}

void register_xvfb_environment() { ::testing::AddGlobalTestEnvironment(new XvfbEnvironment); }

PrivateBus::PrivateBus() : dir_("tolvi-e2e-bus") {
  const fs::path config = dir_.path() / "session.conf";
  // No <servicedir> and no <standard_session_servicedirs/>: a name that no
  // test process owns stays unowned instead of starting a real daemon.
  write_file(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:path=" +
                 (dir_.path() / "bus").string() +
                 "</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n");
  SpawnOptions options;
  options.argv = {"dbus-daemon", "--nofork", "--print-address", "--config-file=" + config.string()};
  options.env = {"PATH=" + search_path()};
  options.stderr_path = dir_.path() / "dbus-daemon.log";
  options.capture_stdout = true;
  daemon_ = std::make_unique<Subprocess>(options);
  const auto address = read_line(daemon_->stdout_fd(), DEFAULT_TIMEOUT);
  if (!address || address->empty()) {
    throw std::runtime_error("dbus-daemon did not print its address: " +
                             read_file(dir_.path() / "dbus-daemon.log"));
  }
  address_ = *address;
}

PrivateBus::~PrivateBus() { daemon_.reset(); }

DesktopSandbox::DesktopSandbox() : dir_("tolvi-e2e-desktop") {
  for (const fs::path& dir : {home(), data_home(), config_home(), cache_home(), root() / "tmp",
                              root() / "system-data", root() / "system-config"}) {
    fs::create_directories(dir);
  }
  // The system data directory is the real one (GSettings schemas, icons, the
  // MIME database) without its applications, so that no handler installed on
  // this machine can take an address before the recording one does.
  for (const auto& entry : fs::directory_iterator("/usr/share")) {
    if (entry.path().filename() == "applications") continue;
    fs::create_directory_symlink(entry.path(), root() / "system-data" / entry.path().filename());
  }
  fs::create_directories(runtime_dir());
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);

  // The desktop's default application for web and mail addresses; GIO finds
  // it through the MIME association files of the XDG directories.
  const fs::path opener = root() / "opener.sh";
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log().string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(data_home() / "applications");
  write_file(
      data_home() / "applications" / "tolvi-test-opener.desktop",
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tolvi test opener\n"
      "Exec=" +
          opener.string() +
          " %u\n"
          "NoDisplay=true\n"
          "Terminal=false\n"
          "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
  write_file(config_home() / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/http=tolvi-test-opener.desktop\n"
             "x-scheme-handler/https=tolvi-test-opener.desktop\n"
             "x-scheme-handler/mailto=tolvi-test-opener.desktop\n");
}

std::map<std::string, std::string> DesktopSandbox::environment() const {
  return {
      {"HOME", home()},
      {"TMPDIR", root() / "tmp"},
      {"XDG_DATA_HOME", data_home()},
      {"XDG_CONFIG_HOME", config_home()},
      {"XDG_RUNTIME_DIR", runtime_dir()},
      {"XDG_CACHE_HOME", cache_home()},
      {"XDG_DATA_DIRS", root() / "system-data"},
      {"XDG_CONFIG_DIRS", root() / "system-config"},
  };
}

std::vector<std::string> DesktopSandbox::opened() const {
  std::vector<std::string> lines;
  std::stringstream text(read_file(opened_log()));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> DesktopSandbox::wait_for_opened(std::size_t count,
                                                         std::chrono::milliseconds timeout) const {
  std::vector<std::string> lines;
  wait_until(
      [&] {
        lines = opened();
        return lines.size() >= count;
      },
      timeout);
  return lines;
}

TolviProcess::TolviProcess(const DesktopSandbox& sandbox, const std::string& display,
                           const std::string& bus_address, const TolviOptions& options) {
  static std::atomic<int> started{0};
  stderr_path_ = sandbox.root() / ("tolvi-" + std::to_string(++started) + ".stderr");

  std::map<std::string, std::string> env = sandbox.environment();
  env["PATH"] = search_path();
  env["DISPLAY"] = display;
  env["DBUS_SESSION_BUS_ADDRESS"] = bus_address;
  // Without it GTK starts the accessibility bus, which outlives the test.
  env["NO_AT_BRIDGE"] = "1";
  env["TOLVI_SERVER_URL"] = options.server_url;
  // Port 9 (discard) on the loopback: an update check fails at once and no
  // test ever reaches the network.
  env["TOLVI_UPDATE_URL"] = "http://127.0.0.1:9";
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }

  SpawnOptions spawn;
  spawn.argv = {executable().string()};
  spawn.env = to_env_list(env);
  spawn.stderr_path = stderr_path_;
  spawn.umask = options.umask;
  process_ = std::make_unique<Subprocess>(spawn);
}

std::string TolviProcess::standard_error() const { return read_file(stderr_path_); }

fs::path TolviProcess::executable() { return TOLVI_EXECUTABLE; }

}  // namespace e2e
