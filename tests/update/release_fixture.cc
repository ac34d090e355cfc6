/*
 * Builds the members of a test release and checks how installing it ends, by what its scripts
 * leave on disk. The install script records its directory and renames the new executable into
 * place; that executable then records its start, and finish_swap compares both notes with the
 * sandbox's paths. Other helpers find a process, list work directories and handle file owners.
 */
#include "release_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace update_test {

namespace fs = std::filesystem;

// Copying beside the target and renaming matters on Linux: writing into an executable that is
// still running fails with ETXTBSY.
const char* const INSTALL_SH =
    "set -e\n"
    "echo \"$PWD\" > \"$HOME/install-ran\"\n"
    "cp \"$(dirname \"$0\")/bin/tolvi\" \"$HOME/.local/bin/tolvi.new\"\n"
    "mv \"$HOME/.local/bin/tolvi.new\" \"$HOME/.local/bin/tolvi\"\n";
const char* const NEW_TOLVI =
    "#!/bin/sh\n"
    "echo \"new tolvi $# $PWD\" > \"$HOME/new-started\"\n";

std::vector<TarMember> release_members(const std::string& top) {
  return {directory_member(top + "/"), file_member(top + "/install.sh", INSTALL_SH, 0644),
          directory_member(top + "/bin/"), file_member(top + "/bin/tolvi", NEW_TOLVI, 0755),
          file_member(top + "/README", "anything else is ignored")};
}

std::string failed_line(const std::string& url, const std::string& sha256) {
  return "failed\t{\"version\":\"0.3.1\",\"install\":true,\"state\":\"failed\"}\t" + url + "\t" +
         sha256;
}

std::optional<pid_t> find_process(pid_t parent, const std::vector<std::string>& argv) {
  std::string wanted;
  // /proc/PID/cmdline ends each argument with a NUL, so {"sh", "-c"} must compare as "sh\0-c\0".
  for (const std::string& word : argv) wanted += word + '\0';
  for (const test_support::ProcessInfo& process : test_support::process_table()) {
    if (process.parent == parent &&
        read_file("/proc/" + std::to_string(process.pid) + "/cmdline") == wanted) {
      return process.pid;
    }
  }
  return std::nullopt;
}

void finish_swap(Release& release, Probe& probe) {
  probe.send_line("exit");
  EXPECT_EQ(0, probe.wait_exit());
  const std::string started = release.sandbox.home() + "/new-started";
  EXPECT_TRUE(wait_until([&] { return exists(started) && !exists(release.work_dir); }));
  EXPECT_TRUE(wait_until([] {
    kill_child_processes();
    return child_processes().empty();
  }));
  EXPECT_EQ(NEW_TOLVI, read_file(release.executable));
  EXPECT_EQ(release.sandbox.cwd() + "\n", read_file(release.sandbox.home() + "/install-ran"));
  // The 0 is the script's $#: the new release must be started without arguments, in the old
  // working directory.
  EXPECT_EQ("new tolvi 0 " + release.sandbox.cwd() + "\n", read_file(started));
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> fresh_work_dirs(const Release& release) {
  std::vector<std::string> found;
  for (const std::string& name : names_in(release.sandbox.tmp())) {
    // The trailing dash keeps out work_dir itself, which is named plain tolvi-update-0.3.1.
    if (name.starts_with("tolvi-update-0.3.1-"))
      found.push_back(release.sandbox.tmp() + "/" + name);
  }
  return found;
}

void give_to_other_user(const std::string& path) {
  // lchown changes a symlink itself, not its target; giving files away needs privilege.
  ASSERT_EQ(0, lchown(path.c_str(), OTHER_USER, OTHER_USER)) << path;
}

uid_t owner_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(0, lstat(path.c_str(), &info)) << path;
  return info.st_uid;
}

}  // namespace update_test
