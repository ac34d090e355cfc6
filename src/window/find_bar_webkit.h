#pragma once

#include <webkit2/webkit2.h>

#include "base/glib_ptr.h"
#include "window/find_bar.h"
#include "window/main_window_gtk.h"

namespace tolvi {

/// Finding in the page: a search bar at the top of the window (an entry,
/// previous and next buttons and the match count) over WebKit's find
/// controller. It searches as the user types, ignoring case and wrapping at
/// the page's end; closing it clears the highlights and gives the keyboard
/// back to the page. The keys (see find_command) reach it only when the page
/// left them alone (no preventDefault), as the zoom keys do. Main thread
/// only; the window and the view must outlive this.
class FindBar {
 public:
  FindBar(const MainWindow& main_window, WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

 private:
  void run(FindCommand command);
  void open();
  /// Searches anew for the entry's text.
  void search();
  void closed();
  void show_count();
  bool is_open() const;

  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  WebKitWebView* view_;
  WebKitFindController* finder_;
  FindPosition position_;
  SignalConnections connections_;
  SignalConnection window_keys_;
};

}  // namespace tolvi
