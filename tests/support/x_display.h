// A test's own connection to an X display: finds the application's windows
// by their role ("main", "overlay") and asks the window manager to close,
// minimise or activate them, the way a user's clicks would; moves and presses
// the pointer through XTest; reads back what a window or the screen shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

using XWindowId = unsigned long;

// Pixels as 0xAARRGGBB, row by row. Alpha is the window's own (premultiplied)
// where it has an alpha channel, else 255.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

class XDisplay {
 public:
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool has_window_manager();
  bool has_compositor();

  // The client window with this WM_WINDOW_ROLE, mapped or not.
  std::optional<XWindowId> find_by_role(const std::string& role);
  // Waits until find_by_role finds one.
  std::optional<XWindowId> wait_for_role(const std::string& role, std::chrono::milliseconds timeout);

  // Mapped and every ancestor mapped: on screen.
  bool is_viewable(XWindowId window);
  bool is_iconic(XWindowId window);
  int depth(XWindowId window);
  std::pair<int, int> size(XWindowId window);
  std::vector<std::string> net_wm_state(XWindowId window);
  // WM_CLASS: the instance name and the class name.
  std::pair<std::string, std::string> wm_class(XWindowId window);
  // Whether the window manager put a frame around the window.
  bool has_frame(XWindowId window);

  void request_close(XWindowId window);
  void minimize(XWindowId window);
  void activate(XWindowId window);
  // Ctrl+Q typed on the keyboard (to the focused window).
  void type_ctrl_q();

  // The window's top-left corner on the screen.
  std::pair<int, int> position(XWindowId window);
  void move_pointer(int x, int y);
  void press_button(int button);
  void release_button(int button);
  // What the window itself holds, alpha included.
  Pixels window_pixels(XWindowId window);
  // What the screen shows over a rectangle (the composed result).
  Pixels screen_pixels(int x, int y, int width, int height);

  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

 private:
  void* display_;
};

}  // namespace corvane::testing
