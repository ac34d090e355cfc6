#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "base/glib_ptr.h"
#include "window/main_window_gtk.h"
#include "window/notice.h"

namespace tolvi {

/// A notice the main window shows instead of its content (the web view): the
/// texts on a card in the middle of the page's background, with one button.
/// Its widgets are made the first time it is shown, so that a run that never
/// needs it does not pay for it. Main thread only; the window's box and
/// `content` are borrowed and must outlive this.
class WindowNotice {
 public:
  /// `on_button` runs when the user presses the button.
  WindowNotice(const MainWindow& main_window, GtkWidget* content, std::function<void()> on_button);
  ~WindowNotice();
  WindowNotice(const WindowNotice&) = delete;
  WindowNotice& operator=(const WindowNotice&) = delete;

  /// Shows `texts` in place of the content, or changes the texts of the
  /// notice already shown.
  void show(const NoticeTexts& texts);
  /// Shows the content again.
  void hide();
  bool is_shown() const { return is_shown_; }

 private:
  void build();

  GtkWidget* box_;
  GtkWidget* content_;
  std::function<void()> on_button_;
  /// Our own reference: the window may be destroyed before this goes.
  GObjectPtr<GtkWidget> panel_;
  /// Children of the panel, which keeps them.
  GtkLabel* title_ = nullptr;
  GtkLabel* detail_ = nullptr;
  GtkLabel* address_ = nullptr;
  GtkButton* button_ = nullptr;
  SignalConnection clicked_;
  bool is_shown_ = false;
};

}  // namespace tolvi
