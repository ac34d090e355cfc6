#pragma once

#include <string>

namespace tolvi {

/// The start at login of one installation: the autostart entry at `path`
/// (autostart_entry_path) that starts `executable` (this installation's
/// canonical path). The entry is read each time, so what the user did to it
/// in the desktop's settings counts at once. One small file: main thread.
class StartAtLogin {
 public:
  StartAtLogin(std::string path, std::string executable)
      : path_(std::move(path)), executable_(std::move(executable)) {}

  /// Whether the entry is there and not disabled by the user.
  bool is_on() const;
  /// Writes the entry anew (on: through a temporary name and a rename, so
  /// that the session never reads half of it, and rewriting an entry the
  /// user disabled), or removes it (off). Returns whether tolvi now starts
  /// at login; on is false, and any entry left as it was, when the entry
  /// could not be written, or when the session could not start the
  /// executable from it (one line on standard error then).
  bool turn(bool on) const;

 private:
  bool write_entry() const;

  std::string path_;
  std::string executable_;
};

}  // namespace tolvi
