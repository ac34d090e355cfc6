// Runs the shell's own web-view set-up and prints what WebKit made of it.
//   spelling NAME...      spell checking on a web context of its own for the
//                         locale names given: "on: LANG..." with the
//                         languages WebKit loaded, or "off"
//   developer-tools DIR   the main window and web view as the shell builds
//                         them (showing about:blank, data under DIR), with
//                         the developer tools as TOLVI_INSPECTOR asks:
//                         "developer extras on" or "developer extras off"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "base/env.h"
#include "base/glib_ptr.h"
#include "base/private_dir_posix.h"
#include "page/spelling_webkit.h"
#include "page/web_view_webkit.h"
#include "window/main_window_gtk.h"

namespace {

using namespace tolvi;

std::string spelling(const std::vector<std::string>& names) {
  auto context = adopt_ref(webkit_web_context_new());
  start_spell_checking(context.get(), names);
  if (!webkit_web_context_get_spell_checking_enabled(context.get())) return "off";
  std::string line = "on:";
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context.get());
  for (int i = 0; loaded != nullptr && loaded[i] != nullptr; ++i) {
    line += std::string(" ") + loaded[i];
  }
  return line;
}

std::string developer_tools(const std::string& data_dir) {
  const MainWindow window = build_main_window([] {});
  const WebViewConfig config{.server_url = "about:blank",
                             .server_address = "about:blank",
                             .data_dir = {.path = data_dir, .place = DataDirPlace::Own},
                             .developer_tools = developer_tools_requested(process_env()),
                             .scripts = {}};
  if (Expected<void> dir = ensure_private_dir(data_dir, DataDirPlace::Own); !dir) {
    return "error: " + dir.error();
  }
  // Kept while its view is looked at.
  const std::unique_ptr<WebView> web_view =
      build_web_view(window, config, PageReports{.message_posted = [](std::string, DocumentId) {}});
  web_view->start_loading();
  GList* children = gtk_container_get_children(GTK_CONTAINER(window.box));
  const bool is_on = children != nullptr && WEBKIT_IS_WEB_VIEW(children->data) &&
                     webkit_settings_get_enable_developer_extras(
                         webkit_web_view_get_settings(WEBKIT_WEB_VIEW(children->data)));
  g_list_free(children);
  return is_on ? "developer extras on" : "developer extras off";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(nullptr, nullptr)) return 2;
  const std::string mode = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  std::string line;
  if (mode == "spelling") {
    line = spelling(args);
  } else if (mode == "developer-tools" && args.size() == 1) {
    line = developer_tools(args[0]);
  } else {
    return 2;
  }
  std::printf("%s\n", line.c_str());
  return 0;
}
