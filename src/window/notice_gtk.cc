#include "window/notice_gtk.h"

#include <utility>

namespace tolvi {
namespace {

/// The look of the shell's own pages: the page background (#f4f4f4), a white
/// card, one blue button. Scoped to the notice's own style class.
constexpr const char* NOTICE_CSS = R"(
.tolvi-notice { background-color: #f4f4f4; }
.tolvi-notice .card {
  background-color: #ffffff; border-radius: 8px; padding: 32px 40px;
  box-shadow: 0 1px 4px rgba(0, 0, 0, 0.15);
}
.tolvi-notice .title { font-size: 20px; font-weight: bold; color: #222222; }
.tolvi-notice .detail { font-size: 15px; color: #555555; }
.tolvi-notice .address { font-family: monospace; font-size: 15px; color: #555555; }
.tolvi-notice button {
  background-image: none; background-color: #2b6cb0; color: #ffffff;
  border: none; border-radius: 4px; padding: 8px 24px;
}
.tolvi-notice button:hover { background-color: #255f9c; }
.tolvi-notice button:active { background-color: #1a4971; }
)";

void add_class(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

/// Adds the notice's style to the screen once; it lasts as long as the
/// screen does.
void add_notice_style(GtkWidget* widget) {
  static bool is_added = false;
  if (std::exchange(is_added, true)) return;
  auto provider = adopt_ref(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), NOTICE_CSS, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkLabel* add_label(GtkWidget* card, const char* style_class) {
  GtkWidget* label = gtk_label_new(nullptr);
  add_class(label, style_class);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(card), label, FALSE, FALSE, 0);
  return GTK_LABEL(label);
}

}  // namespace

WindowNotice::WindowNotice(const MainWindow& main_window, GtkWidget* content,
                           std::function<void()> on_button)
    : box_(main_window.box), content_(content), on_button_(std::move(on_button)) {}

WindowNotice::~WindowNotice() {
  // A window destroyed first has taken the panel out of its box already.
  if (panel_ && gtk_widget_get_parent(panel_.get()) != nullptr) {
    gtk_container_remove(GTK_CONTAINER(box_), panel_.get());
  }
}

void WindowNotice::build() {
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  panel_.reset(GTK_WIDGET(g_object_ref_sink(panel)));
  add_class(panel, "tolvi-notice");
  add_notice_style(panel);

  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  add_class(card, "card");
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(card, TRUE);
  gtk_box_pack_start(GTK_BOX(panel), card, TRUE, TRUE, 0);

  title_ = add_label(card, "title");
  detail_ = add_label(card, "detail");
  address_ = add_label(card, "address");
  gtk_label_set_line_wrap_mode(address_, PANGO_WRAP_CHAR);
  gtk_label_set_selectable(address_, TRUE);

  GtkWidget* button = gtk_button_new();
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(button, 8);
  gtk_box_pack_start(GTK_BOX(card), button, FALSE, FALSE, 0);
  button_ = GTK_BUTTON(button);
  clicked_ = SignalConnection(
      button, g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                                 static_cast<WindowNotice*>(data)->on_button_();
                               }),
                               this));

  gtk_widget_show_all(card);
  gtk_box_pack_start(GTK_BOX(box_), panel, TRUE, TRUE, 0);
}

void WindowNotice::show(const NoticeTexts& texts) {
  if (!panel_) build();
  gtk_label_set_text(title_, texts.title.c_str());
  gtk_label_set_text(detail_, texts.detail.c_str());
  gtk_label_set_text(address_, texts.address.c_str());
  gtk_button_set_label(button_, texts.button.c_str());
  if (std::exchange(is_shown_, true)) return;
  // Instead of the content: the content is hidden, not moved, so that it
  // keeps its place in the window; the button takes the focus it had.
  gtk_widget_hide(content_);
  gtk_widget_show(panel_.get());
  gtk_widget_grab_focus(GTK_WIDGET(button_));
}

void WindowNotice::hide() {
  if (!std::exchange(is_shown_, false)) return;
  gtk_widget_hide(panel_.get());
  gtk_widget_show(content_);
  gtk_widget_grab_focus(content_);
}

}  // namespace tolvi
