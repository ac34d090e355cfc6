// How long tolvi's main thread stops answering while it hands a large
// dropped file to its page: drags the file from the drag source's window
// onto tolvi's with XTEST while another connection sends tolvi's window
// _NET_WM_PING every 2 ms (GTK answers it on the main thread) and times
// each answer. Prints figures; asserts nothing.
//
//   tolvi_bench_drop_stall TOLVI_PID SOURCE_TITLE SECONDS

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// The first viewable top-level window for which `matches` holds.
template <typename Match>
Window find_window(Display* display, Match matches) {
  // Only the root's direct children are searched, in stacking order from the bottom up, so the
  // lowest match wins. A window that a window manager has put inside a frame is not tested itself.
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
      0) {
    // Zero stands for a failed query as well as for no match, so callers test one value.
    return 0;
  }
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && matches(children[i])) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Gives -1 when the window carries no single CARDINAL process id.
long window_pid(Display* display, Window window) {
  const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(display, window, pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr && items == 1) {
    // Xlib hands over 32-bit property items as longs, even where a long has 64 bits, hence the
    // cast.
    value = *reinterpret_cast<long*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::string window_name(Display* display, Window window) {
  char* name = nullptr;
  std::string text;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) text = name;
  if (name != nullptr) XFree(name);
  return text;
}

/// Drags with the left button from the middle of `from` to the middle of
/// `to`, in small steps as a hand does.
void drag(const char* display_name, Window from, Window to) {
  // Its own connection, because this runs on the second thread while the ping loop is using the
  // main one.
  Display* display = XOpenDisplay(display_name);
  const Window root = DefaultRootWindow(display);
  int start_x = 0, start_y = 0, end_x = 0, end_y = 0;
  Window child = 0;
  // Fake motion takes root coordinates, so the fixed offsets are translated. They are the exact
  // middles of a 120 x 120 and a 1280 x 800 window.
  XTranslateCoordinates(display, from, root, 60, 60, &start_x, &start_y, &child);
  XTranslateCoordinates(display, to, root, 640, 400, &end_x, &end_y, &child);
  const auto step = [&](int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // Makes the server process the motion before the pause, so the steps arrive spaced out rather
    // than in one burst.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  step(start_x, start_y);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  constexpr int STEPS = 30;
  for (int i = 1; i <= STEPS; ++i) {
    // Multiplying before dividing keeps rounding from adding up: from 100 to 700, step 1 gives 120
    // and step 30 exactly 700.
    step(start_x + (end_x - start_x) * i / STEPS, start_y + (end_y - start_y) * i / STEPS);
  }
  // The x position alternates by one pixel, so the target keeps getting motion before the release.
  for (int wiggle = 0; wiggle < 5; ++wiggle) step(end_x + wiggle % 2, end_y);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

std::string status_line(long pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return line;
  }
  return key + " ?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TOLVI_PID SOURCE_TITLE SECONDS\n", argv[0]);
    return 2;
  }
  const long tolvi_pid = std::atol(argv[1]);
  const std::string source_title = argv[2];
  const double seconds = std::atof(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  // The name test passes over unnamed windows of the same process.
  const Window tolvi = find_window(display, [&](Window window) {
    return window_pid(display, window) == tolvi_pid && !window_name(display, window).empty();
  });
  const Window source = find_window(
      display, [&](Window window) { return window_name(display, window) == source_title; });
  if (tolvi == 0 || source == 0) {
    std::fprintf(stderr, "windows not found (tolvi %lu, source %lu)\n", tolvi, source);
    return 1;
  }
  // Ping answers are sent to the root window under this mask; without it the wait below would
  // never end.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

  std::thread dragging([&] {
    // Lets some pings run before the drag. The release comes at least 300 + 36 * 30 = 1380 ms
    // after the thread starts, so SECONDS must be longer to cover the drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drag(DisplayString(display), source, tolvi);
  });
  std::vector<double> answers_ms;
  const Clock::time_point end =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  // The answer echoes the stamp, which ties it to its ping.
  for (long stamp = 1; Clock::now() < end; ++stamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = tolvi;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(tolvi);
    const Clock::time_point sent = Clock::now();
    XSendEvent(display, tolvi, False, NoEventMask, &event);
    XFlush(display);
    // One ping is out at a time, so a 200 ms stall yields one long answer, not a hundred. The end
    // time is checked only between pings, so a stall under way is timed in full.
    for (;;) {
      XEvent reply;
      XNextEvent(display, &reply);
      if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
          reply.xclient.data.l[1] == stamp) {
        break;
      }
    }
    answers_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The drag may outlast the pings, and its thread reads the display's name, so it must end before
  // the connection closes.
  dragging.join();
  std::sort(answers_ms.begin(), answers_ms.end());
  double total = 0;
  for (const double ms : answers_ms) total += ms;
  const auto over = [&](double ms) {
    // Counts strictly longer answers, which needs the sorted order: of 3, 50 and 80 ms, one is
    // over 50.
    return answers_ms.end() - std::upper_bound(answers_ms.begin(), answers_ms.end(), ms);
  };
  std::printf(
      "pings %zu, mean %.2f ms, 99th %.1f ms, worst %.1f ms, over a frame (16.7 ms) %td, "
      "over 50 ms %td\n",
      answers_ms.size(), total / answers_ms.size(), answers_ms[answers_ms.size() * 99 / 100],
      answers_ms.back(), over(16.7), over(50));
  std::printf("tolvi %s\n", status_line(tolvi_pid, "VmHWM").c_str());
  XCloseDisplay(display);
  return 0;
}
