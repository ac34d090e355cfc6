/*
 * Reads the arguments in one pass and stops at the first it refuses, so the caller gets either a
 * complete CommandLine or one error line.
 */
#include "app/command_line.h"

#include "desktop/app_link.h"

namespace tolvi {
namespace {

std::string refusal(std::size_t position, std::string_view why) {
  return "argument " + std::to_string(position) + " " + std::string(why) +
         " (usage: " + std::string(USAGE) + ")";
}

}  // namespace

Expected<CommandLine> parse_command_line(std::span<const std::string_view> arguments) {
  CommandLine command_line;
  bool has_link = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Counted from 1 after the program's name: in `tolvi --hidden x`, a refused x is argument 2.
    const std::size_t position = i + 1;
    if (argument == HIDDEN_OPTION) {
      if (command_line.starts_hidden) return unexpected(refusal(position, "repeats --hidden"));
      command_line.starts_hidden = true;
      continue;
    }
    // Has to follow the --hidden test, since that option starts with a dash too.
    if (argument.starts_with("-")) return unexpected(refusal(position, "is an unknown option"));
    switch (check_link(argument)) {
      case LinkCheck::IsLink:
        break;
      case LinkCheck::TooLong:
        return unexpected(
            refusal(position, "is longer than " + std::to_string(MAX_LINK_BYTES) + " bytes"));
      case LinkCheck::NotUtf8:
        return unexpected(refusal(position, "is not UTF-8 text"));
      case LinkCheck::OtherScheme:
        return unexpected(refusal(position, "is not a tolvi:// link"));
    }
    // Only a valid link gets here, so a malformed second one is refused for its own fault, not as
    // a second link.
    if (has_link) return unexpected(refusal(position, "is a second link"));
    has_link = true;
    command_line.link = std::string(argument);
  }
  return command_line;
}

}  // namespace tolvi
