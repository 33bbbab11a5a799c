/*
 * Opens its own connection to the named X display, creates a 200×100 top-level window on the root,
 * sets its title, optional owner process id and class, and maps it; the window and the connection
 * both live until the destructor destroys and closes them.
 */
#include "support/titled_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace corvane::testing {

TitledWindow::TitledWindow(const std::string& display_name, const TitledWindowOptions& options) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) throw std::runtime_error("cannot open display " + display_name);
  display_ = display;
  window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // The title is stored as UTF-8 in 8-bit items, so its length is the string's byte count.
  XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(options.title.data()), static_cast<int>(options.title.size()));
  if (options.process_id) {
    long pid = static_cast<long>(*options.process_id);
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  std::string instance = options.class_name;
  XClassHint hint{instance.data(), instance.data()};
  XSetClassHint(display, window_, &hint);
  XMapWindow(display, window_);
  // Waits for the server, so the window is mapped before the constructor returns.
  XSync(display, False);
}

TitledWindow::~TitledWindow() {
  auto* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

}  // namespace corvane::testing
