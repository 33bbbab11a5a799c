// The overlay commands: show, hide and resize the window labelled
// "overlay", and what its menu offers (open the main window, quit). All are
// async and answer null.
#pragma once

#include <functional>

#include "overlay/visibility.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::overlay {

struct OverlayContext {
  corvane::overlay::WindowHostSource window_host;
  // Brings the main window back (and hides the overlay).
  std::function<void()> open_main_window;
  // Asks the desktop app to quit; false without one.
  std::function<bool()> quit;
};

void register_commands(protocol::Dispatcher& dispatcher, const OverlayContext& context);

}  // namespace corvane::commands::overlay
