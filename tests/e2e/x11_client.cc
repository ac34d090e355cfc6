/*
 * Reads window properties and geometry over one Xlib connection and injects pointer, wheel and key
 * events through XTEST. The helpers turn a missing or mistyped property into an empty optional,
 * and since the error handler swallows protocol errors, a window that has gone shows up as an
 * empty or zero result. Methods that change something end with XSync, so the server has handled
 * the requests on return, but the application may not have reacted yet and callers have to poll
 * for the effect. Startup messages need watch_startup_messages() first; finished and half-received
 * ones then stay in the object between calls.
 */
#include "x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

// Xlib's default error handler ends the process; a window that vanishes
// between two requests must only make that request fail.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> string_property(Display* display, Window window, const char* name,
                                           Atom type) {
  const Atom property = XInternAtom(display, name, False);
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so 1 << 16 reads up to 262144 bytes; a longer value is
  // cut there.
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type, &format,
                         &items, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  // When the stored type differs from the one asked for, the call still succeeds and reports the
  // actual type with no items, so success alone does not prove there is a value.
  if (actual_type != type || format != 8) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data), items);
}

/// The one value of a format-32 property of `type` (CARDINAL, WINDOW).
std::optional<long> single_property(Display* display, Window window, const char* name, Atom type) {
  const Atom property = XInternAtom(display, name, False);
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Length 1 fetches one 32-bit unit, so a longer property yields its first value, while an empty
  // one gives zero items and is turned down below.
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &format,
                         &items, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (actual_type != type || format != 32 || items != 1) return std::nullopt;
  // Format-32 properties come as an array of long whatever the width of long.
  return *reinterpret_cast<const long*>(data);
}

std::optional<long> cardinal_property(Display* display, Window window, const char* name) {
  return single_property(display, window, name, XA_CARDINAL);
}

/// The single window a WINDOW property names, if any.
std::optional<Window> window_property(Display* display, Window window, const char* name) {
  const std::optional<long> value = single_property(display, window, name, XA_WINDOW);
  if (!value) return std::nullopt;
  return static_cast<Window>(*value);
}

/// The key codes of `keysyms` ("Control_L", "q"), in order; throws when one
/// has none.
std::vector<KeyCode> key_codes(Display* display, const std::vector<std::string>& keysyms) {
  std::vector<KeyCode> codes;
  for (const auto& name : keysyms) {
    const KeySym sym = XStringToKeysym(name.c_str());
    // A key code names a physical key, not a shift level: on a US layout "plus" gives the same
    // code as "equal", so callers must name Shift_L themselves to get the upper symbol.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code) throw std::runtime_error("no key code for keysym " + name);
    codes.push_back(code);
  }
  return codes;
}

/// Moves the pointer to (x, y) inside `window`.
void move_pointer(Display* display, Window window, int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  // XTEST takes root coordinates when the pointer is moved absolutely, so the window's own are
  // translated first. The motion is left unsynced here; the callers' XSync sends it along with
  // what follows.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
}

// Direct children, from the bottom of the stacking order to the top. A failed query gives the same
// empty list as a window without children.
std::vector<Window> children_of(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return {};
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  return list;
}

}  // namespace

X11Client::X11Client(const std::string& display) {
  // The handler is process-wide, so it applies to other Xlib connections in the process too.
  XSetErrorHandler(ignore_x_error);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open X display " + display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
    // The destructor does not run when the constructor throws, so the connection has to be closed
    // here.
    XCloseDisplay(display_);
    throw std::runtime_error("the X server has no XTEST extension");
  }
}

X11Client::~X11Client() {
  // Keys held down by a failed test must not stay pressed for the next one.
  for (const char* name : {"Control_L", "Shift_L", "Alt_L"}) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
    if (code) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  }
  XSync(display_, False);
  XCloseDisplay(display_);
}

std::string X11Client::title(XWindow window) {
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  // An empty _NET_WM_NAME still counts as a title; WM_NAME is read when the first is absent or is
  // not UTF8_STRING.
  if (auto name = string_property(display_, window, "_NET_WM_NAME", utf8)) return *name;
  return string_property(display_, window, "WM_NAME", XA_STRING).value_or("");
}

std::optional<XWindow> X11Client::find_window(const std::string& title_text, pid_t pid) {
  // Without a window manager top-level windows are children of the root;
  // with one they sit a level deeper inside its frames.
  std::vector<Window> candidates = children_of(display_, DefaultRootWindow(display_));
  // The count is taken before the loop appends to the same vector, which limits the search to two
  // levels: with 3 top-level windows, indices 0 to 2 are expanded and the children added from
  // index 3 on are not.
  const std::size_t top_level = candidates.size();
  for (std::size_t i = 0; i < top_level; ++i) {
    for (const Window child : children_of(display_, candidates[i])) candidates.push_back(child);
  }
  for (const Window window : candidates) {
    // An empty optional compares unequal to the pid, so windows without _NET_WM_PID are skipped
    // here, before their titles are fetched.
    if (cardinal_property(display_, window, "_NET_WM_PID") != pid) continue;
    if (title(window) == title_text) return window;
  }
  return std::nullopt;
}

std::optional<XWindow> X11Client::wait_for_window(const std::string& title_text, pid_t pid,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto window = find_window(title_text, pid);
    // A window can exist before it is mapped, and setting the input focus on one that is not
    // viewable is an X error the handler would hide.
    if (window && is_viewable(*window)) return window;
    // Checked after the search, so even a zero timeout makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool X11Client::is_viewable(XWindow window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

WindowSize X11Client::size(XWindow window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  return {attributes.width, attributes.height};
}

std::optional<WindowSize> X11Client::min_size(XWindow window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return std::nullopt;
  // The hints can be present without a minimum size; min_width and min_height mean something only
  // when this flag is set.
  if (!(hints.flags & PMinSize)) return std::nullopt;
  return WindowSize{hints.min_width, hints.min_height};
}

void X11Client::request_close(XWindow window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // This asks for a close and does not wait for one.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void X11Client::focus(XWindow window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes)) {
    move_pointer(display_, window, attributes.width / 2, attributes.height / 2);
  }
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

bool X11Client::has_focus(XWindow window) {
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display_, &focused, &revert);
  // The focus may sit on a descendant, so the walk climbs from the focused window through its
  // parents until it meets `window` or the root. No focus (0) and PointerRoot are not real windows
  // and end it at once.
  for (Window w = focused; w != 0 && w != PointerRoot;) {
    if (w == window) return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return false;
}

void X11Client::press_keys(const std::vector<std::string>& keysyms) {
  // All names are resolved before the first press, so an unknown keysym throws without leaving a
  // key down.
  const std::vector<KeyCode> codes = key_codes(display_, keysyms);
  for (const KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    XTestFakeKeyEvent(display_, *code, False, CurrentTime);
  }
  XSync(display_, False);
}

void X11Client::click(XWindow window, int x, int y) {
  move_pointer(display_, window, x, y);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void X11Client::drag(XWindow from, int from_x, int from_y, XWindow to, int to_x, int to_y) {
  const Window root = DefaultRootWindow(display_);
  int start_x = 0;
  int start_y = 0;
  int end_x = 0;
  int end_y = 0;
  Window child = 0;
  // Both ends are fixed in root coordinates before the button goes down; a window that moves
  // during the drag is not followed.
  XTranslateCoordinates(display_, from, root, from_x, from_y, &start_x, &start_y, &child);
  XTranslateCoordinates(display_, to, root, to_x, to_y, &end_x, &end_y, &child);
  // The sync and the 30 ms sleep space the events out so the clients can react between them. With
  // 2 pauses at the start, 40 steps and 5 small moves, a drag takes at least 47 × 30 = 1410 ms.
  const auto pause = [this] {
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  XTestFakeMotionEvent(display_, -1, start_x, start_y, CurrentTime);
  pause();
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  pause();
  constexpr int STEPS = 40;
  for (int step = 1; step <= STEPS; ++step) {
    // Multiplying before dividing keeps the integer steps even and lands exactly on the target:
    // from 100 to 180, step 1 gives 102 and step 40 gives 180. Dividing first would turn distances
    // under 40 pixels into no movement.
    XTestFakeMotionEvent(display_, -1, start_x + (end_x - start_x) * step / STEPS,
                         start_y + (end_y - start_y) * step / STEPS, CurrentTime);
    pause();
  }
  // A few small moves over the target, which answers each with its status.
  for (int wiggle = 0; wiggle < 5; ++wiggle) {
    // The offsets run 0, 1, 0, 1, 0, so the button is released exactly at the end point.
    XTestFakeMotionEvent(display_, -1, end_x + wiggle % 2, end_y, CurrentTime);
    pause();
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void X11Client::scroll(XWindow window, int notches, const std::vector<std::string>& held_keysyms) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return;
  move_pointer(display_, window, attributes.width / 2, attributes.height / 2);
  const std::vector<KeyCode> held = key_codes(display_, held_keysyms);
  for (const KeyCode code : held) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  // Buttons 4 and 5 are the wheel's notches up and down.
  const unsigned int button = notches < 0 ? 4 : 5;
  // A press and release pair is one notch: -2 sends button 4 twice, and 0 sends no button events.
  for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
  }
  for (auto code = held.rbegin(); code != held.rend(); ++code) {
    XTestFakeKeyEvent(display_, *code, False, CurrentTime);
  }
  XSync(display_, False);
}

void X11Client::iconify(XWindow window) {
  const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
  // Format-32 data is handed to Xlib as longs. The second value is the icon window, here none.
  const long state[2] = {IconicState, 0};
  // WM_STATE is both the property's name and its type. It is written before the unmap so that the
  // iconic state is already in place when the client learns of the unmap.
  XChangeProperty(display_, window, wm_state, wm_state, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(state), 2);
  XUnmapWindow(display_, window);
  XSync(display_, False);
}

std::string X11Client::theme_variant(XWindow window) {
  return string_property(display_, window, "_GTK_THEME_VARIANT",
                         XInternAtom(display_, "UTF8_STRING", False))
      .value_or("");
}

void X11Client::resize(XWindow window, WindowSize size) {
  // A zero width or height is an X error that the handler ignores, leaving the size as it was.
  XResizeWindow(display_, window, static_cast<unsigned int>(size.width),
                static_cast<unsigned int>(size.height));
  XSync(display_, False);
}

std::vector<std::string> X11Client::wm_state(XWindow window) {
  const Atom property = XInternAtom(display_, "_NET_WM_STATE", False);
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads at most 64 atoms. A missing property and an empty one both end as an empty list.
  if (XGetWindowProperty(display_, window, property, 0, 64, False, XA_ATOM, &actual_type, &format,
                         &items, &after, &data) != Success ||
      !data) {
    return {};
  }
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (actual_type != XA_ATOM || format != 32) return {};
  std::vector<std::string> names;
  // Format-32 properties come as an array of long whatever the width of long.
  const auto* atoms = reinterpret_cast<const long*>(data);
  for (unsigned long i = 0; i < items; ++i) {
    char* name = XGetAtomName(display_, static_cast<Atom>(atoms[i]));
    if (!name) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

void X11Client::set_wm_state(XWindow window, const std::vector<std::string>& states) {
  std::vector<Atom> atoms;
  for (const auto& name : states) atoms.push_back(XInternAtom(display_, name.c_str(), False));
  // An empty `states` leaves a zero-length property rather than deleting it, and wm_state() then
  // returns no names. Atom is an unsigned long, which matches the array of longs that format 32
  // needs.
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
  XSync(display_, False);
}

std::optional<unsigned long> X11Client::user_time(XWindow window) {
  std::optional<long> time;
  if (const auto holder = window_property(display_, window, "_NET_WM_USER_TIME_WINDOW")) {
    time = cardinal_property(display_, *holder, "_NET_WM_USER_TIME");
  }
  // Also reached when the holder window is named but carries no time itself. As for the mask
  // below, a 64-bit long of -2147483647 comes back as 2147483649.
  if (!time) time = cardinal_property(display_, window, "_NET_WM_USER_TIME");
  if (!time) return std::nullopt;
  // A CARDINAL is 32 bits; the long may carry the sign of its top bit.
  return static_cast<unsigned long>(*time) & 0xffffffffUL;
}

void X11Client::watch_startup_messages() {
  // Startup-notification messages go to the root window with this mask.
  XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
  // Events sent before the selection takes effect are not delivered, so call this before starting
  // the client; the sync makes sure the selection is in force on return.
  XSync(display_, False);
}

// The list is not cleared between calls, so `count` is a total: after one message has been
// returned, waiting for the next takes a count of 2.
std::vector<std::string> X11Client::startup_messages(std::size_t count,
                                                     std::chrono::milliseconds timeout) {
  const Atom begin = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display_, "_NET_STARTUP_INFO", False);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    XSync(display_, False);
    // XNextEvent blocks on an empty queue, so it is called only while events are pending;
    // otherwise the timeout could not be kept.
    while (XPending(display_) > 0) {
      XEvent event{};
      XNextEvent(display_, &event);
      // The mask selected on the root also brings property changes, which are dropped here.
      if (event.type != ClientMessage) continue;
      const XClientMessageEvent& message = event.xclient;
      if (message.message_type == begin) {
        startup_message_part_.clear();
      } else if (message.message_type != more) {
        continue;
      }
      // A message comes in pieces of 20 bytes; a NUL ends it.
      const std::string piece(message.data.b, sizeof message.data.b);
      // A 45-byte message arrives as 20, 20 and 5 bytes, with the NUL at index 5 of the third
      // piece. One of 40 bytes needs a third piece that starts with the NUL and adds no text.
      // Without a NUL, substr takes the whole piece and the message stays open, if need be into
      // the next call.
      const std::size_t end = piece.find('\0');
      startup_message_part_ += piece.substr(0, end);
      if (end != std::string::npos) {
        startup_messages_.push_back(std::move(startup_message_part_));
        startup_message_part_.clear();
      }
    }
    if (startup_messages_.size() >= count || std::chrono::steady_clock::now() >= deadline) {
      return startup_messages_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace e2e
