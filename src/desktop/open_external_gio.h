#pragma once

#include <string>

namespace tolvi {

/// Hands `url` to the desktop's default application (browser, mail program)
/// without waiting; failures are ignored. Main thread only.
void open_external(const std::string& url);

}  // namespace tolvi
