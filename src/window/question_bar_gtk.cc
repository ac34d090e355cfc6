#include "window/question_bar_gtk.h"

#include <utility>

namespace tolvi {
namespace {

enum Response { YES = 1, NO = 2 };

}  // namespace

QuestionBar::QuestionBar(const MainWindow& main_window, std::function<void(bool)> answered)
    : box_(main_window.box), answered_(std::move(answered)) {}

QuestionBar::~QuestionBar() {
  response_ = SignalConnection();
  // A window destroyed first has taken the bar out of its box already.
  if (bar_ && gtk_widget_get_parent(bar_.get()) != nullptr) {
    gtk_container_remove(GTK_CONTAINER(box_), bar_.get());
  }
}

void QuestionBar::ask(const QuestionTexts& texts) {
  if (bar_ && gtk_widget_get_parent(bar_.get()) != nullptr) {
    gtk_container_remove(GTK_CONTAINER(box_), bar_.get());
  }
  response_ = SignalConnection();
  GtkWidget* bar = gtk_info_bar_new();
  bar_.reset(GTK_WIDGET(g_object_ref_sink(bar)));
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(texts.question.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), texts.yes.c_str(), YES);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), texts.no.c_str(), NO);
  response_ = SignalConnection(
      bar,
      g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar*, int response, gpointer data) {
                         static_cast<QuestionBar*>(data)->respond(response);
                       }),
                       this));
  // Above the page, which keeps its place and size below it.
  gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), bar, 0);
  gtk_widget_show_all(bar);
  is_asking_ = true;
}

void QuestionBar::respond(int response) {
  if (!std::exchange(is_asking_, false)) return;
  gtk_widget_hide(bar_.get());
  // Yes only for the yes button: the other, the close button and Escape
  // all answer no.
  answered_(response == YES);
}

}  // namespace tolvi
