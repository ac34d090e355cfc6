#pragma once

#include <string>

namespace tolvi {

/// The operating system's text for an errno value.
std::string error_text(int error);

}  // namespace tolvi
