// Preloaded into tolvi by a test: what tolvi's windows show in GTK widgets of
// their own (not the page inside the web view) is written to the file named
// by TOLVI_E2E_WIDGETS_FILE, as one JSON object, whenever it changes: each
// window's type and title, the texts of the labels on screen, in order, and each button on screen
// with its label and its place in the window. The test reads what the user would see there and
// clicks the button with the pointer.

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void append_json_string(std::string& out, const char* text) {
  out += '"';
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += *c;
    }
  }
  out += '"';
}

struct Shown {
  GtkWidget* window;
  std::string labels;
  std::string buttons;
};

void describe(GtkWidget* widget, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  if (!gtk_widget_is_drawable(widget)) return;
  if (GTK_IS_BUTTON(widget)) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, shown->window, 0, 0, &x, &y);
    if (!shown->buttons.empty()) shown->buttons += ',';
    shown->buttons += "{\"label\":";
    append_json_string(shown->buttons, gtk_button_get_label(GTK_BUTTON(widget)));
    shown->buttons += ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                      ",\"width\":" + std::to_string(gtk_widget_get_allocated_width(widget)) +
                      ",\"height\":" + std::to_string(gtk_widget_get_allocated_height(widget)) +
                      "}";
    return;
  }
  if (GTK_IS_LABEL(widget)) {
    if (!shown->labels.empty()) shown->labels += ',';
    append_json_string(shown->labels, gtk_label_get_text(GTK_LABEL(widget)));
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), describe, data);
}

gboolean report(gpointer data) {
  const auto* path = static_cast<const char*>(data);
  static std::string last;
  std::string report;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WIDGET(item->data);
    if (!gtk_widget_get_mapped(window)) continue;
    Shown shown{window, {}, {}};
    describe(window, &shown);
    if (!report.empty()) report += ',';
    report += "{\"type\":";
    append_json_string(report, G_OBJECT_TYPE_NAME(window));
    report += ",\"title\":";
    append_json_string(report, gtk_window_get_title(GTK_WINDOW(window)));
    report += ",\"labels\":[" + shown.labels + "],\"buttons\":[" + shown.buttons + "]}";
  }
  g_list_free(windows);
  report = "[" + report + "]\n";
  if (report == last) return G_SOURCE_CONTINUE;
  // Replaced in one step, so that the test never reads half a report.
  const std::string partial = std::string(path) + ".partial";
  if (FILE* file = std::fopen(partial.c_str(), "w")) {
    const bool is_written = std::fputs(report.c_str(), file) >= 0;
    if (std::fclose(file) == 0 && is_written && std::rename(partial.c_str(), path) == 0) {
      last = report;
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" void gtk_main() {
  using MainFunction = void (*)();
  static const auto real_main = reinterpret_cast<MainFunction>(dlsym(RTLD_NEXT, "gtk_main"));
  if (const char* path = std::getenv("TOLVI_E2E_WIDGETS_FILE")) {
    g_timeout_add(50, report, const_cast<char*>(path));
  }
  if (real_main != nullptr) real_main();
}
