#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace update_test {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  chmod(path.c_str(), mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool run_command(const std::vector<std::string>& command,
                 const std::optional<std::string>& output_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file ? output_file->c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output_file) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int status = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) return false;
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    const std::string stat = read_file("/proc/" + std::string(entry->d_name) + "/stat");
    // The command name in parentheses may hold blanks; the fields after it do not.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    if (parent == self) children.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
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
    sleep_ms(20);
  }
  return killed;
}

Sandbox::Sandbox() {
  char pattern[] = "/tmp/tolvi-update-test.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = fs::canonical(pattern).string();
  for (const std::string& dir : {home(), tmp(), cwd(), outside()}) fs::create_directories(dir);
}

Sandbox::~Sandbox() {
  kill_child_processes();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string Sandbox::install_probe(std::optional<std::string> path) const {
  const std::string target = path.value_or(installed_executable());
  fs::create_directories(fs::path(target).parent_path());
  fs::copy_file(TOLVI_UPDATE_PROBE, target, fs::copy_options::overwrite_existing);
  chmod(target.c_str(), 0755);
  return target;
}

std::vector<std::string> Sandbox::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home(), "TMPDIR=" + tmp(),
                                  "LC_ALL=C"};
  for (const std::string& entry : extra) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&name](const std::string& old) { return old.starts_with(name); });
    env.push_back(entry);
  }
  return env;
}

std::string Sandbox::bin_with(const std::vector<std::string>& commands) const {
  const std::string dir = root_ + "/bin";
  fs::create_directories(dir);
  for (const std::string& command : commands) {
    for (const char* system_dir : {"/usr/bin/", "/bin/"}) {
      const std::string source = system_dir + command;
      if (exists(source)) {
        fs::create_symlink(source, dir + "/" + command);
        break;
      }
    }
  }
  return dir;
}

Probe::Probe(const Sandbox& sandbox, const std::string& executable,
             const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment) {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, sandbox.stderr_file().c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, sandbox.cwd().c_str());
  std::vector<std::string> argv_words = {executable};
  argv_words.insert(argv_words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& word : argv_words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int status =
      posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  to_probe_ = input[1];
  from_probe_ = output[0];
  if (status != 0) {
    pid_ = -1;
    throw std::runtime_error("posix_spawn " + executable);
  }
}

Probe::~Probe() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(to_probe_);
  close(from_probe_);
}

std::optional<std::string> Probe::read_line(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const std::size_t newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{from_probe_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(from_probe_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void Probe::send_line(const std::string& line) {
  const std::string text = line + "\n";
  if (write(to_probe_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("write to probe");
  }
}

std::optional<int> Probe::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    sleep_ms(10);
  }
}

}  // namespace update_test
