/*
 * Turns the build configuration's macros into constants, so that their users need not include
 * build_config.h.
 */
#include "base/product.h"

#include "build_config.h"

namespace tolvi {

const std::string_view CURRENT_VERSION = TOLVI_BUILD_VERSION;
const std::string_view DEFAULT_SERVER_URL = TOLVI_BUILD_DEFAULT_SERVER_URL;
const std::string_view DOWNLOAD_PAGE = TOLVI_BUILD_DOWNLOAD_PAGE;
const std::string_view BUILD_ARCH = TOLVI_BUILD_ARCH;

}  // namespace tolvi
