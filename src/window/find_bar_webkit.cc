/*
 * Joins the find bar's widgets to WebKit's find controller. Buttons, the entry's keys and the
 * window's keys all end in run(), while typing goes straight to search(). WebKit answers later
 * through signals, which update the position and redraw the count. Closing only switches the
 * search bar's mode off; the notification of that change leads to closed(), which does the tidying
 * whichever way the bar was closed.
 */
#include "window/find_bar_webkit.h"

#include "base/translate.h"

namespace tolvi {
namespace {

constexpr guint FIND_OPTIONS =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// No cap on the matches; the search and the count must use the same limit and options, or the
// total would not fit what is highlighted.
constexpr guint ALL_MATCHES = G_MAXUINT;
// Caps Lock is not in the mask, so it does not make a key press foreign to the bar.
constexpr GdkModifierType OTHER_MODIFIERS =
    static_cast<GdkModifierType>(GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);

// Letters come in both cases because Shift and Caps Lock change the key value: Ctrl+Shift+G
// arrives as GDK_KEY_G.
FindKey find_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_f:
    case GDK_KEY_F:
      return FindKey::F;
    case GDK_KEY_g:
    case GDK_KEY_G:
      return FindKey::G;
    case GDK_KEY_F3:
      return FindKey::F3;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return FindKey::Enter;
    case GDK_KEY_Escape:
      return FindKey::Escape;
    default:
      return FindKey::Other;
  }
}

FindKeyPress key_press(const GdkEventKey* event) {
  return {.key = find_key(event->keyval),
          .has_ctrl = (event->state & GDK_CONTROL_MASK) != 0,
          .has_shift = (event->state & GDK_SHIFT_MASK) != 0,
          .has_other_modifier = (event->state & OTHER_MODIFIERS) != 0};
}

GtkWidget* step_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  // A click leaves the keyboard in the entry, so Enter goes on stepping afterwards.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

// The handlers below get `this` as their data, so the object must stay at one address while they
// are connected; that is why it cannot be copied.
FindBar::FindBar(const MainWindow& main_window, WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), tr("Auf der Seite suchen"));
  // Narrow at least, wide where there is room: the bar never widens the
  // window's least size.
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 8);
  gtk_entry_set_max_width_chars(GTK_ENTRY(entry_), 30);
  GtkWidget* previous = step_button("go-up-symbolic", tr("Vorheriger Treffer"));
  GtkWidget* next = step_button("go-down-symbolic", tr("Nächster Treffer"));
  count_ = gtk_label_new("");
  // Room for 12 characters is kept even while the label is empty, so a short count such as "3 von
  // 12" does not shift the row when it appears.
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
  bar_ = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  gtk_box_pack_start(GTK_BOX(main_window.box), bar_, FALSE, FALSE, 0);
  // Packing appends, so the bar is moved to the top, above whatever the box already holds.
  gtk_box_reorder_child(GTK_BOX(main_window.box), bar_, 0);
  // Must come before no-show-all is set, which would make this call do nothing. It leaves the
  // row's widgets visible, so open() has to show only the bar itself.
  gtk_widget_show_all(bar_);
  // Out of the layout while closed, so that the closed bar asks for no
  // width of its own (a search bar's hidden row still would).
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);

  connections_.connect(previous, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         static_cast<FindBar*>(data)->run(FindCommand::Previous);
                       }),
                       this);
  connections_.connect(next, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         static_cast<FindBar*>(data)->run(FindCommand::Next);
                       }),
                       this);
  // GTK sends this after a short pause in typing, so quick typing does not start a search for
  // every letter.
  connections_.connect(entry_, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer data) {
                         static_cast<FindBar*>(data)->search();
                       }),
                       this);
  // Before the entry's own handling, which would take Enter as "activate"
  // and Escape as "stop-search".
  connections_.connect(entry_, "key-press-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                         // `true` because the event came to the entry, which makes Enter and
                         // Escape the bar's. FALSE for other keys lets the entry handle them as
                         // text.
                         const auto command = find_command(key_press(event), true);
                         if (!command) return FALSE;
                         static_cast<FindBar*>(data)->run(*command);
                         return TRUE;
                       }),
                       this);
  // The close button, and every other way the bar is closed.
  connections_.connect(bar_, "notify::search-mode-enabled",
                       G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto* self = static_cast<FindBar*>(data);
                         // The property also changes on opening, when there is nothing to tidy up.
                         if (!self->is_open()) self->closed();
                       }),
                       this);
  connections_.connect(finder_, "counted-matches",
                       G_CALLBACK(+[](WebKitFindController*, guint count, gpointer data) {
                         auto* self = static_cast<FindBar*>(data);
                         // The answer to the count request in search(); until it arrives the total
                         // is unknown and the label is empty.
                         self->position_.counted(count);
                         self->show_count();
                       }),
                       this);
  connections_.connect(finder_, "failed-to-find-text",
                       G_CALLBACK(+[](WebKitFindController*, gpointer data) {
                         auto* self = static_cast<FindBar*>(data);
                         // A failed search counts as zero matches, so the label says so without
                         // waiting for the count.
                         self->position_.counted(0);
                         self->show_count();
                       }),
                       this);
  // As the zoom keys: after the window's own handler, which gives the key to
  // the page first; a key the page handled never comes here.
  window_keys_ = SignalConnection(
      main_window.window,
      g_signal_connect_after(
          main_window.window, "key-press-event",
          G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            // `false` leaves Enter and Escape to the page; only Ctrl+F, Ctrl+G and F3, with their
            // Shift forms for stepping, act from here.
            const auto command = find_command(key_press(event), false);
            if (!command) return FALSE;
            static_cast<FindBar*>(data)->run(*command);
            return TRUE;
          }),
          this));
}

bool FindBar::is_open() const {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_)) != FALSE;
}

void FindBar::run(FindCommand command) {
  switch (command) {
    case FindCommand::Open:
      open();
      return;
    case FindCommand::Close:
      // Changes the mode only; closed() follows from its notification, as it does for the close
      // button.
      gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
      return;
    case FindCommand::Next:
    case FindCommand::Previous:
      break;
  }
  // A step while the bar is closed opens it on the last text.
  if (!is_open()) {
    // The search that open() starts selects the first match, so no step is added to it: F3 on a
    // closed bar shows match 1, not 2.
    open();
    return;
  }
  // With an empty entry search() has finished the search, so there is nothing to step through.
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
  if (command == FindCommand::Next) {
    webkit_find_controller_search_next(finder_);
  } else {
    webkit_find_controller_search_previous(finder_);
  }
  // WebKit does not report which match it selected, so each step made there is mirrored here to
  // keep the index in line.
  position_.stepped(command);
  show_count();
}

void FindBar::open() {
  const bool was_open = is_open();
  // closed() hid the whole bar, so switching the mode alone would show nothing.
  gtk_widget_show(bar_);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  // Focusing the entry selects its text, so typing replaces it.
  gtk_widget_grab_focus(entry_);
  // Ctrl+F on an open bar only returns the keyboard to the entry; a new search would set the
  // position back to the first match.
  if (!was_open) search();
}

void FindBar::search() {
  // The old index and total belong to the previous text; a kept index would survive the next
  // count, which sets 1 only from 0.
  position_.restart();
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text == nullptr || *text == '\0') {
    // Clearing the entry also clears the highlights of the previous text.
    webkit_find_controller_search_finish(finder_);
  } else {
    // The search highlights and selects but gives no total for the label, so the count is asked
    // for separately with the same arguments.
    webkit_find_controller_search(finder_, text, FIND_OPTIONS, ALL_MATCHES);
    webkit_find_controller_count_matches(finder_, text, FIND_OPTIONS, ALL_MATCHES);
  }
  // Empties the label for now; the signal handlers fill it when WebKit answers.
  show_count();
}

// Runs after the mode is already off. The entry keeps its text, which lets a later F3 or Ctrl+G
// open the bar on it again.
void FindBar::closed() {
  gtk_widget_hide(bar_);
  webkit_find_controller_search_finish(finder_);
  position_.restart();
  show_count();
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::show_count() {
  // The label copies the text, so the temporary string may end with this statement.
  gtk_label_set_text(GTK_LABEL(count_), find_count_text(position_).c_str());
}

}  // namespace tolvi
