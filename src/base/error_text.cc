#include "base/error_text.h"

#include <cstring>

namespace tolvi {

std::string error_text(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace tolvi
