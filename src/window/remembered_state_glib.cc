/*
 * Loads and saves the remembered state as one small file in the data directory. Reading checks and
 * fetches the bytes and leaves their meaning to the parser; writing is skipped when the text would
 * not change.
 */
#include "window/remembered_state_glib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/glib_ptr.h"
#include "base/paths.h"
#include "base/unique_fd.h"

namespace tolvi {
namespace {

/// Far more than the few lines the shell writes; anything larger is not its
/// file and is not read into memory.
constexpr off_t MAX_STATE_FILE_BYTES = 64 * 1024;

}  // namespace

std::string state_file_path(const std::string& data_dir) {
  return join_path(data_dir, "state.ini");
}

RememberedState read_remembered_state(const std::string& path) {
  // O_NONBLOCK keeps open from hanging on a FIFO without a writer; the fstat check then turns away
  // whatever is not a regular file.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!file.is_open() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > MAX_STATE_FILE_BYTES) {
    return {};
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = read(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // The file may have shrunk since fstat; this drops the unfilled zero bytes.
  text.resize(filled);
  return parse_remembered_state(text);
}

void write_remembered_state(const std::string& path, const RememberedState& before,
                            const RememberedState& now) {
  const std::string text = remembered_state_text(now);
  // Comparing texts, not structs, ignores differences that rounding hides: zooms 1.1 and 1.10001
  // both give "1.1".
  if (text == remembered_state_text(before)) return;
  GError* error = nullptr;
  g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error);
  const GErrorPtr ignored(error);
}

}  // namespace tolvi
