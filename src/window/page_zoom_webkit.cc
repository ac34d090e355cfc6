#include "window/page_zoom_webkit.h"

#include <optional>

namespace tolvi {
namespace {

constexpr GdkModifierType OTHER_MODIFIERS =
    static_cast<GdkModifierType>(GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);

/// Ctrl held, with or without Shift (Ctrl++ is Ctrl+Shift+= on most
/// layouts), and no other modifier.
bool is_zoom_modifier(guint state) {
  return (state & GDK_CONTROL_MASK) != 0 && (state & OTHER_MODIFIERS) == 0;
}

std::optional<ZoomChange> zoom_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_equal:
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      return ZoomChange::In;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return ZoomChange::Out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return ZoomChange::Reset;
    default:
      return std::nullopt;
  }
}

}  // namespace

PageZoom::PageZoom(GtkWidget* window, WebKitWebView* view, double level) : view_(view) {
  webkit_web_view_set_zoom_level(view_, clamp_zoom(level));

  // The view takes every key press first and hands back, through the window,
  // those the page left alone. Running after the window's own handler, this
  // sees only those: a key the page or the focused widget handled stops
  // there.
  key_pressed_ = SignalConnection(
      window, g_signal_connect_after(
                  window, "key-press-event",
                  G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                    if (!is_zoom_modifier(event->state)) return FALSE;
                    const std::optional<ZoomChange> change = zoom_key(event->keyval);
                    if (!change) return FALSE;
                    static_cast<PageZoom*>(data)->change(*change);
                    return TRUE;
                  }),
                  this));
  // Connected before the view's own handler, which would scroll the page.
  scrolled_ = SignalConnection(
      view, g_signal_connect(
                view, "scroll-event",
                G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer data) -> gboolean {
                  if (!is_zoom_modifier(event->state)) return FALSE;
                  auto* self = static_cast<PageZoom*>(data);
                  int steps = 0;
                  switch (event->direction) {
                    case GDK_SCROLL_UP:
                      steps = 1;
                      break;
                    case GDK_SCROLL_DOWN:
                      steps = -1;
                      break;
                    case GDK_SCROLL_SMOOTH:
                      steps = self->scroll_.take(event->delta_y);
                      break;
                    case GDK_SCROLL_LEFT:
                    case GDK_SCROLL_RIGHT:
                      break;
                  }
                  for (; steps > 0; --steps) self->change(ZoomChange::In);
                  for (; steps < 0; ++steps) self->change(ZoomChange::Out);
                  // With Ctrl held the wheel zooms and never scrolls.
                  return TRUE;
                }),
                this));
}

double PageZoom::level() const { return webkit_web_view_get_zoom_level(view_); }

void PageZoom::change(ZoomChange change) {
  webkit_web_view_set_zoom_level(view_, next_zoom(level(), change));
}

}  // namespace tolvi
