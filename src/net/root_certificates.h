#pragma once

#include <string_view>

namespace tolvi::assets {

/// The public root certificates (PEM) that HTTPS servers are verified
/// against: Mozilla's list as Debian's ca-certificates ships it, taken at
/// build time so that the system's certificate store plays no part.
extern const std::string_view ROOT_CERTIFICATES;

}  // namespace tolvi::assets
