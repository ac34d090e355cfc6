/*
 * Classifies a text by length first, so that an oversized one is refused before its bytes are
 * decoded.
 */
#include "desktop/app_link.h"

#include "base/text.h"

namespace tolvi {

LinkCheck check_link(std::string_view text) {
  if (text.size() > MAX_LINK_BYTES) return LinkCheck::TooLong;
  if (!is_valid_utf8(text)) return LinkCheck::NotUtf8;
  const std::string_view scheme = text.substr(0, LINK_SCHEME.size());
  // A text shorter than the scheme already fails the first comparison, so the second substr never
  // starts past its end and throws.
  if (ascii_lower(scheme) != LINK_SCHEME || !text.substr(LINK_SCHEME.size()).starts_with("://")) {
    return LinkCheck::OtherScheme;
  }
  return LinkCheck::IsLink;
}

}  // namespace tolvi
