#include "page/dropped_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tolvi {
namespace {

/// Read in pieces, so that the deadline is looked at between them.
constexpr std::size_t CHUNK_BYTES = 1024 * 1024;

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStamp stamp_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

/// File systems whose files are the kernel's: their sizes say nothing and
/// reading them can tell secrets of the process. Mounted anywhere, not only
/// under /proc and /sys.
bool is_system_file_system(decltype(statfs::f_type) type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x62656570:  // configfs
    case 0xde5e81e4:  // efivarfs
    case 0xcafe4a11:  // bpf
      return true;
    default:
      return false;
  }
}

DroppedRead failure(int error) {
  // ELOOP: a link where O_NOFOLLOW met it; ENOTDIR: a link (or a file) on
  // the way, where a folder was wanted.
  return error == ELOOP || error == ENOTDIR ? DroppedRead::Refused : DroppedRead::Unreadable;
}

}  // namespace

DroppedFileOpen open_dropped_file(const std::string& path, std::uint64_t allowance) {
  DroppedFileOpen opened;
  const std::optional<std::vector<std::string>> names = dropped_path_names(path);
  if (!names) {
    opened.left_out = DroppedRead::Refused;
    return opened;
  }
  // One folder at a time from the root, none of them a link: O_NOFOLLOW
  // alone guards only the last name.
  UniqueFd folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; i + 1 < names->size() && folder.is_open(); ++i) {
    folder = UniqueFd(
        openat(folder.get(), (*names)[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!folder.is_open()) {
    opened.left_out = failure(errno);
    return opened;
  }
  // Non-blocking: a pipe or device opens at once, and is refused below.
  opened.fd = UniqueFd(
      openat(folder.get(), names->back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!opened.fd.is_open()) {
    opened.left_out = failure(errno);
    return opened;
  }
  struct stat status {};
  struct statfs file_system {};
  if (fstat(opened.fd.get(), &status) != 0 || fstatfs(opened.fd.get(), &file_system) != 0) {
    opened.left_out = DroppedRead::Unreadable;
    opened.fd = UniqueFd();
    return opened;
  }
  opened.facts.is_regular = S_ISREG(status.st_mode);
  opened.facts.is_system_file = is_system_file_system(file_system.f_type);
  opened.facts.stamp = stamp_of(status);
  opened.left_out = check_opened_file(opened.facts, allowance);
  if (opened.left_out) opened.fd = UniqueFd();
  return opened;
}

DroppedFileRead read_opened_file(const DroppedFileOpen& opened, std::uint64_t allowance,
                                 std::chrono::steady_clock::time_point deadline) {
  if (opened.left_out || !opened.fd.is_open()) {
    return {opened.left_out.value_or(DroppedRead::Unreadable), {}};
  }
  const std::uint64_t limit = dropped_read_limit(allowance);
  ReadFacts facts;
  facts.before = opened.facts.stamp;
  std::string contents;
  contents.reserve(static_cast<std::size_t>(std::min(limit, facts.before.size + 1)));
  while (contents.size() < limit) {
    if (std::chrono::steady_clock::now() >= deadline) {
      facts.is_out_of_time = true;
      break;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_BYTES, limit - contents.size()));
    const std::size_t had = contents.size();
    contents.resize(had + want);
    const ssize_t got = read(opened.fd.get(), contents.data() + had, want);
    if (got < 0 && errno == EINTR) {
      contents.resize(had);
      continue;
    }
    if (got < 0) {
      facts.has_failed = true;
      contents.resize(had);
      break;
    }
    contents.resize(had + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  facts.bytes_read = contents.size();
  struct stat status {};
  if (fstat(opened.fd.get(), &status) != 0) {
    facts.has_failed = true;
  } else {
    facts.after = stamp_of(status);
  }
  const DroppedRead outcome = judge_read(facts, allowance);
  if (outcome != DroppedRead::Whole) return {outcome, {}};
  return {outcome, std::move(contents)};
}

DroppedFileRead read_dropped_file(const std::string& path, std::uint64_t allowance,
                                  std::chrono::steady_clock::time_point deadline) {
  return read_opened_file(open_dropped_file(path, allowance), allowance, deadline);
}

}  // namespace tolvi
