#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace tolvi {

/// How tolvi is used from the command line, for the line that refuses
/// anything else.
inline constexpr std::string_view USAGE = "tolvi [--hidden] [tolvi://...]";
inline constexpr std::string_view HIDDEN_OPTION = "--hidden";

/// What the command line asks of this start.
struct CommandLine {
  /// Start without showing the window where a panel shows tray items (a
  /// start at login). Means nothing to a second start.
  bool starts_hidden = false;
  /// A link for the page (see check_link), exactly as given; empty for none.
  std::string link;
  bool operator==(const CommandLine&) const = default;
};

/// Reads `tolvi [--hidden] [tolvi://…]` from the arguments after the
/// program's name, in either order. Anything else (another scheme, a file,
/// an unknown option, an option or a link twice, a link over the bound or
/// not UTF-8) is refused: the error names the argument by its position,
/// never by its text, which may be anything at all.
Expected<CommandLine> parse_command_line(std::span<const std::string_view> arguments);

}  // namespace tolvi
