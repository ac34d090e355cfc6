/*
 * Checks a release through the caller's lookup, stopping at the first required entry that does not
 * match.
 */
#include "update/release_layout.h"

#include <algorithm>

namespace tolvi {

bool is_complete_release(const FileKindLookup& kind_of) {
  return std::ranges::all_of(REQUIRED_RELEASE_ENTRIES, [&kind_of](const ReleaseEntry& entry) {
    return kind_of(entry.path) == entry.kind;
  });
}

}  // namespace tolvi
