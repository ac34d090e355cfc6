#pragma once

#include "tray/tray_image.h"

namespace tolvi {

inline constexpr int TRAY_LOGO_SIZE = 64;

/// The tray icon's picture: the product's mark, a dark "t", on a light
/// rounded square with a transparent margin of 6 pixels; 64 x 64 RGBA.
const RgbaImage& tray_logo();

}  // namespace tolvi
