#pragma once

#include <cstddef>
#include <string_view>

namespace tolvi {

/// The scheme of the links that open tolvi: "tolvi://…". The desktop entry
/// declares it (x-scheme-handler/tolvi), so the desktop starts tolvi with
/// such a link as its argument.
inline constexpr std::string_view LINK_SCHEME = "tolvi";
/// The longest link tolvi takes. Links carry a conversation's address or the
/// result of a sign-in; anything longer is no link of the web application's.
inline constexpr std::size_t MAX_LINK_BYTES = 8 * 1024;

/// What makes a text no link of tolvi's, in the order it is checked.
enum class LinkCheck { IsLink, TooLong, NotUtf8, OtherScheme };

/// Whether `text` is a link tolvi passes on to the page: at most
/// MAX_LINK_BYTES bytes of valid UTF-8 that start with "tolvi://" (the
/// scheme in any case, as URL schemes are). The link itself is never
/// changed.
LinkCheck check_link(std::string_view text);

}  // namespace tolvi
