#pragma once

#include <array>
#include <functional>
#include <string_view>

namespace tolvi {

/// What a path names, following symbolic links.
enum class FileKind { Missing, RegularFile, Directory, Other };

/// An entry that an unpacked release must hold, relative to its top
/// directory.
struct ReleaseEntry {
  std::string_view path;
  FileKind kind;
};

/// What the updater relies on in an unpacked release: the swap script runs
/// its install.sh, which installs its bin/tolvi.
inline constexpr std::array<ReleaseEntry, 2> REQUIRED_RELEASE_ENTRIES = {{
    {"install.sh", FileKind::RegularFile},
    {"bin/tolvi", FileKind::RegularFile},
}};

/// Says what a path relative to an unpacked release's top directory names.
using FileKindLookup = std::function<FileKind(std::string_view relative_path)>;

/// True when the release whose entries `kind_of` reports holds every
/// required entry, each of its kind; anything else in it plays no part.
bool is_complete_release(const FileKindLookup& kind_of);

}  // namespace tolvi
