// The desktop's top-level windows as the window manager lists them, with
// their titles and owners: what tells which service a browser's call is on
// (a browser window's title is its active tab's title).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

struct DesktopWindow {
  std::string title;
  // The process that owns the window, when the window says.
  std::optional<std::int64_t> process_id;
  // The class part of WM_CLASS ("Google-chrome", "firefox"…), empty if unset.
  std::string class_name;
};

// The windows of the desktop named by $DISPLAY, in the window manager's
// order. Fails (with the reason) when there is no display to read, as in a
// session without X11 or XWayland, or when its window manager keeps no list.
std::expected<std::vector<DesktopWindow>, std::string> list_desktop_windows();

}  // namespace corvane::platform
