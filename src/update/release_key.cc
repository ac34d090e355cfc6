#include "update/release_key.h"

#ifndef TOLVI_RELEASE_PUBLIC_KEY
#error "TOLVI_RELEASE_PUBLIC_KEY must be defined by the build"
#endif

// Empty, or the 44 characters of a 32-byte key (the terminating NUL counted).
static_assert(sizeof(TOLVI_RELEASE_PUBLIC_KEY) == 1 || sizeof(TOLVI_RELEASE_PUBLIC_KEY) == 45);

namespace tolvi {

std::string_view release_public_key() { return TOLVI_RELEASE_PUBLIC_KEY; }

}  // namespace tolvi
