/*
 * Wraps one Xlib connection and answers tests' questions about windows by reading their properties
 * and attributes afresh on each call. Actions go either to the window manager, as EWMH client
 * messages sent to the root window, or into the server as synthesised input through XTest; each
 * one flushes so the server sees it at once. Lookups on a window that has vanished fall back to
 * empty or zero results, helped by the silent error handler that the constructor installs.
 * wait_until polls any such query up to a deadline.
 */
#include "support/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

std::optional<std::string> text_property(Display* display, Window window, const char* name) {
  Atom atom = XInternAtom(display, name, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Reads up to 1024 four-byte units; for an 8-bit string `count` is its byte length. There is no
  // result when the request fails or returns no data.
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::string value(reinterpret_cast<char*>(data), count);
  XFree(data);
  return value;
}

std::vector<unsigned long> long_property(Display* display, Window window, const char* name) {
  Atom atom = XInternAtom(display, name, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // Xlib hands format-32 items back as C longs, even where long is 64 bits, so each item is one
    // unsigned long.
    auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + count);
    XFree(data);
  }
  return values;
}

std::optional<Window> search(Display* display, Window window, const std::string& role) {
  // The search is depth-first from `window`, checking it before its children and stopping at the
  // first match, so a client window nested under a window-manager frame is found too.
  if (auto value = text_property(display, window, "WM_WINDOW_ROLE"); value && *value == role) return window;
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) found = search(display, children[i], role);
  if (children) XFree(children);
  return found;
}

void send_to_root(Display* display, Window window, const char* message, std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  int i = 0;
  for (long value : data) event.xclient.data.l[i++] = value;
  // EWMH requests go to the root with these masks so that the window manager receives them, while
  // event.window names the target. XFlush sends the event without waiting for a reply.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

}  // namespace

XDisplay::XDisplay(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
  if (!display_) throw std::runtime_error("cannot open display " + name);
  // Windows come and go while a test looks at them; a query about one that
  // has gone simply finds nothing.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() { XCloseDisplay(as_display(display_)); }

bool XDisplay::has_window_manager() {
  Display* d = as_display(display_);
  // An EWMH window manager sets this property on the root.
  return !long_property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty();
}

bool XDisplay::has_compositor() {
  Display* d = as_display(display_);
  // A compositing manager owns this selection for screen 0.
  return XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != None;
}

std::optional<XWindowId> XDisplay::find_by_role(const std::string& role) {
  Display* d = as_display(display_);
  return search(d, DefaultRootWindow(d), role);
}

std::optional<XWindowId> XDisplay::wait_for_role(const std::string& role, std::chrono::milliseconds timeout) {
  std::optional<XWindowId> found;
  // The lambda stores each attempt, so the last lookup is what comes back: nullopt on timeout.
  wait_until([&] { return (found = find_by_role(role)).has_value(); }, timeout);
  return found;
}

bool XDisplay::is_viewable(XWindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(as_display(display_), window, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

std::pair<std::string, std::string> XDisplay::wm_class(XWindowId window) {
  XClassHint hint{};
  if (!XGetClassHint(as_display(display_), window, &hint)) return {};
  std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return names;
}

bool XDisplay::is_iconic(XWindowId window) {
  auto state = long_property(as_display(display_), window, "WM_STATE");
  return !state.empty() && state[0] == IconicState;
}

int XDisplay::depth(XWindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(as_display(display_), window, &attributes)) return 0;
  return attributes.depth;
}

std::pair<int, int> XDisplay::size(XWindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(as_display(display_), window, &attributes)) return {0, 0};
  return {attributes.width, attributes.height};
}

std::vector<std::string> XDisplay::net_wm_state(XWindowId window) {
  Display* d = as_display(display_);
  std::vector<std::string> names;
  for (unsigned long atom : long_property(d, window, "_NET_WM_STATE")) {
    char* name = XGetAtomName(d, atom);
    if (name) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

bool XDisplay::has_frame(XWindowId window) {
  // openbox reports the frame's extents; an undecorated window has none.
  auto extents = long_property(as_display(display_), window, "_NET_FRAME_EXTENTS");
  for (unsigned long extent : extents) {
    // The extents are left, right, top and bottom; any one that is nonzero counts as a frame.
    if (extent != 0) return true;
  }
  return false;
}

void XDisplay::request_close(XWindowId window) {
  // The data is the timestamp and source indication 2, which marks the request as a direct user
  // action rather than an application's.
  send_to_root(as_display(display_), window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

void XDisplay::minimize(XWindowId window) {
  Display* d = as_display(display_);
  // Sends WM_CHANGE_STATE to the root; the window manager does the iconifying asynchronously.
  XIconifyWindow(d, window, DefaultScreen(d));
  XFlush(d);
}

void XDisplay::activate(XWindowId window) {
  // The data is source indication 2, the timestamp, and 0 as the requester's active window.
  send_to_root(as_display(display_), window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
}

void XDisplay::type_ctrl_q() {
  Display* d = as_display(display_);
  KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  KeyCode q = XKeysymToKeycode(d, XK_q);
  // Press Ctrl, press and release Q, then release Ctrl, so the server sees Q while Ctrl is held.
  XTestFakeKeyEvent(d, control, True, CurrentTime);
  XTestFakeKeyEvent(d, q, True, CurrentTime);
  XTestFakeKeyEvent(d, q, False, CurrentTime);
  XTestFakeKeyEvent(d, control, False, CurrentTime);
  XFlush(d);
}

std::pair<int, int> XDisplay::position(XWindowId window) {
  Display* d = as_display(display_);
  int x = 0;
  int y = 0;
  Window child;
  // Maps the window's origin to root coordinates; x and y stay 0 if the call sets nothing.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

void XDisplay::move_pointer(int x, int y) {
  Display* d = as_display(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XFlush(d);
}

void XDisplay::press_button(int button) {
  Display* d = as_display(display_);
  XTestFakeButtonEvent(d, static_cast<unsigned int>(button), True, CurrentTime);
  XFlush(d);
}

void XDisplay::release_button(int button) {
  Display* d = as_display(display_);
  XTestFakeButtonEvent(d, static_cast<unsigned int>(button), False, CurrentTime);
  XFlush(d);
}

namespace {

Pixels read_image(Display* d, Drawable drawable, int x, int y, int width, int height, bool has_alpha) {
  Pixels pixels;
  XImage* image =
      XGetImage(d, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // XGetImage fails on areas outside the drawable and on unmapped windows, and the result is then
  // 0×0.
  if (!image) return pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.argb.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      auto value = static_cast<std::uint32_t>(XGetPixel(image, column, row));
      // Without alpha the top byte is forced to 255, so 0x00336699 reads as 0xff336699.
      pixels.argb.push_back(has_alpha ? value : (value | 0xff000000u));
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace

Pixels XDisplay::window_pixels(XWindowId window) {
  Display* d = as_display(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, window, &attributes)) return {};
  // Only a 32-bit-deep window carries its own alpha.
  return read_image(d, window, 0, 0, attributes.width, attributes.height, attributes.depth == 32);
}

Pixels XDisplay::screen_pixels(int x, int y, int width, int height) {
  Display* d = as_display(display_);
  // Read from the root, the pixels are what the screen shows, and they carry no alpha.
  return read_image(d, DefaultRootWindow(d), x, y, width, height, false);
}

bool XDisplay::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before any sleep and again after each 20 ms wait, so a condition that
  // is already true returns at once and a zero timeout checks just once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace corvane::testing
