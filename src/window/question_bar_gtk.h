#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "base/glib_ptr.h"
#include "window/main_window_gtk.h"

namespace tolvi {

/// The texts of a question the window asks above its content: what it asks,
/// and the labels of its two answers.
struct QuestionTexts {
  std::string question;
  std::string yes;
  std::string no;
};

/// A question the main window asks of the user itself, in a bar above the
/// page (a GtkInfoBar), out of the page's reach: two buttons and a close
/// button. The bar goes with the first answer; closing it answers no.
/// Made when first asked. Main thread only; the window's box is borrowed
/// and must outlive this.
class QuestionBar {
 public:
  /// `answered` runs once per question asked, with true for the yes button.
  QuestionBar(const MainWindow& main_window, std::function<void(bool is_yes)> answered);
  ~QuestionBar();
  QuestionBar(const QuestionBar&) = delete;
  QuestionBar& operator=(const QuestionBar&) = delete;

  /// Shows the bar with `texts` at the top of the window.
  void ask(const QuestionTexts& texts);
  bool is_asking() const { return is_asking_; }

 private:
  void respond(int response);

  GtkWidget* box_;
  std::function<void(bool)> answered_;
  /// Our own reference: the window may be destroyed before this goes.
  GObjectPtr<GtkWidget> bar_;
  SignalConnection response_;
  bool is_asking_ = false;
};

}  // namespace tolvi
