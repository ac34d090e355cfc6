#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// The JSON string literal of `text`: quotes, backslashes and control
/// characters escaped, everything else (including "/" and non-ASCII) copied.
std::string json_string(std::string_view text);

}  // namespace tolvi
