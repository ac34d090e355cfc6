// Preloaded into tolvi by a test: every page the shell makes itself and
// shows with webkit_web_view_load_html also loads the script named by
// TOLVI_E2E_LOCAL_PAGE_SCRIPT (the test's page driver), so that the test can
// read what such a page says and act in it as a script of its own would.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

using LoadHtml = void (*)(void* view, const char* content, const char* base_uri);

extern "C" void webkit_web_view_load_html(void* view, const char* content, const char* base_uri) {
  static const auto real_load =
      reinterpret_cast<LoadHtml>(dlsym(RTLD_NEXT, "webkit_web_view_load_html"));
  if (real_load == nullptr) return;
  const char* script = std::getenv("TOLVI_E2E_LOCAL_PAGE_SCRIPT");
  if (script == nullptr || content == nullptr) {
    real_load(view, content, base_uri);
    return;
  }
  std::string html = content;
  const std::string tag = std::string("<script src=\"") + script + "\"></script>";
  const auto body_end = html.rfind("</body>");
  html.insert(body_end == std::string::npos ? html.size() : body_end, tag);
  real_load(view, html.c_str(), base_uri);
}
