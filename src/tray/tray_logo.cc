// The tray logo: the product's mark drawn at the tray's 64 x 64 pixels. The
// design itself lives in icon_art.cc, shared with the application icons.

#include "tray/tray_logo.h"

#include "tray/icon_art.h"

namespace tolvi {

const RgbaImage& tray_logo() {
  static const RgbaImage logo = [] {
    IconPixels icon = draw_icon(TRAY_LOGO_SIZE);
    return RgbaImage{icon.size, icon.size, std::move(icon.rgba)};
  }();
  return logo;
}

}  // namespace tolvi
