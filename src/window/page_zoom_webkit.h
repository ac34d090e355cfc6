#pragma once

#include <webkit2/webkit2.h>

#include "base/glib_ptr.h"
#include "window/page_zoom.h"

namespace tolvi {

/// Zooms the page from the keyboard (Ctrl with =, +, - or 0, on the main keys
/// or the keypad) and with Ctrl and the scroll wheel. The page comes first
/// for the keys: only a key press it did not handle (no preventDefault)
/// reaches the window, where this looks at it. Main thread only; the window
/// and the view must outlive this.
class PageZoom {
 public:
  /// Sets the view's zoom to `level` (brought within range).
  PageZoom(GtkWidget* window, WebKitWebView* view, double level);
  PageZoom(const PageZoom&) = delete;
  PageZoom& operator=(const PageZoom&) = delete;

  /// The view's zoom level now.
  double level() const;

 private:
  void change(ZoomChange change);

  WebKitWebView* view_;
  ScrollZoom scroll_;
  SignalConnection key_pressed_;
  SignalConnection scrolled_;
};

}  // namespace tolvi
