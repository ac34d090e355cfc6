#include "update/release_key.h"

#ifndef TOLVI_RELEASE_PUBLIC_KEY
#error "TOLVI_RELEASE_PUBLIC_KEY must be defined by the build"
#endif

namespace tolvi {

std::string_view release_public_key() { return TOLVI_RELEASE_PUBLIC_KEY; }

}  // namespace tolvi
