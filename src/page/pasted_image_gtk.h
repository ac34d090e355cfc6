#pragma once

#include <functional>
#include <string>

#include "page/pasted_image.h"

namespace tolvi {

/// Completes `paste` with the clipboard's picture when wants_pasted_image
/// says so: asks the clipboard for an image without waiting and, when it
/// holds one that fits, calls `run_in_world` with the pasted_image_script
/// that hands it to the page as a PNG file. A picture too large is refused
/// with one line on standard error; without a picture nothing happens. Main
/// thread only.
void complete_paste(const PasteSeen& paste, std::function<void(const std::string&)> run_in_world);

}  // namespace tolvi
