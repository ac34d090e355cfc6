/*
 * Gives each test a directory tree of its own and runs the probe in it as a child that is spoken
 * to line by line over its standard input and output. Every path derives from root_, fixed at
 * construction. A test installs the probe first, then hands the returned path and an environment
 * to Probe, which takes its working directory and stderr file from the same Sandbox.
 */
#include "sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace update_test {

namespace fs = std::filesystem;

// dir_ is declared before root_ and so exists by the time canonical() resolves it; canonical()
// throws on a missing path.
Sandbox::Sandbox() : dir_("tolvi-update-test"), root_(fs::canonical(dir_.path()).string()) {
  for (const std::string& dir : {home(), tmp(), cwd(), outside()}) fs::create_directories(dir);
}

// Runs before dir_ is destroyed, so the processes are dealt with while their tree still stands.
Sandbox::~Sandbox() { kill_child_processes(); }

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
    // The name keeps its '=', so "HOME=/x" replaces HOME but not a variable such as HOMEDIR. An
    // entry must contain one: otherwise npos + 1 is 0, and the empty prefix matches every
    // variable.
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
      // The first directory that has the command wins, since a second create_symlink for the same
      // name would throw. A command found in neither is left out silently.
      if (exists(source)) {
        fs::create_symlink(source, dir + "/" + command);
        break;
      }
    }
  }
  return dir;
}

namespace {

test_support::SpawnOptions probe_options(const Sandbox& sandbox, const std::string& executable,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment) {
  test_support::SpawnOptions options;
  options.argv = {executable};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = environment;
  options.pipe_stdin = true;
  options.capture_stdout = true;
  options.stderr_path = sandbox.stderr_file();
  // Probes run one after another in a sandbox share this file, so a later one must not wipe what
  // an earlier one wrote.
  options.append_stderr = true;
  options.working_directory = sandbox.cwd();
  return options;
}

}  // namespace

Probe::Probe(const Sandbox& sandbox, const std::string& executable,
             const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    : process_(probe_options(sandbox, executable, arguments, environment)) {}

std::optional<std::string> Probe::read_line(std::chrono::milliseconds timeout) {
  return test_support::read_line(process_.stdout_fd(), timeout);
}

void Probe::send_line(const std::string& line) {
  const std::string text = line + "\n";
  // A partial write counts as a failure too, as the probe would be left with an unfinished line.
  if (write(process_.stdin_fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("write to probe");
  }
}

std::optional<int> Probe::wait_exit(std::chrono::milliseconds timeout) {
  const std::optional<test_support::ExitStatus> status = process_.wait_exit(timeout);
  if (!status) return std::nullopt;
  // Reaped at once: the swap script waits until the probe's pid is gone.
  process_.terminate_group();
  return status->exited ? status->code : -1;
}

}  // namespace update_test
