// Build tool: writes the application icon in the sizes of the hicolor theme.
//   tolvi_render_icon png SIZE FILE   a SIZE x SIZE PNG
//   tolvi_render_icon svg FILE        the scalable SVG
// The artwork is code (icon_art.cc), so the icons are regenerated from source
// on every build rather than kept as binary files.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "tray/icon_art.h"

namespace {

int usage() {
  std::fputs("usage: tolvi_render_icon png SIZE FILE | svg FILE\n", stderr);
  return 2;
}

/// Writes beside `path` and renames, so that a failed run leaves no truncated
/// icon that the build would take for up to date.
bool write_file(std::string_view bytes, const std::string& path) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "tolvi_render_icon: cannot write %s\n", partial.c_str());
      std::remove(partial.c_str());
      return false;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

bool write_png(const tolvi::IconPixels& icon, const std::string& path) {
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size,
                               icon.size * 4, nullptr, nullptr),
      g_object_unref);
  gchar* png = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", &error, "compression", "9",
                                 nullptr)) {
    std::fprintf(stderr, "tolvi_render_icon: %s: %s\n", path.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  const bool written = write_file(std::string_view(png, size), path);
  g_free(png);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "png") {
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size < 1 || size > 4096) return usage();
    return write_png(tolvi::draw_icon(static_cast<int>(size)), argv[3]) ? 0 : 1;
  }
  if (argc == 3 && std::string_view(argv[1]) == "svg") {
    return write_file(tolvi::icon_svg(), argv[2]) ? 0 : 1;
  }
  return usage();
}
