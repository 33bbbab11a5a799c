// The six overlay commands: show, hide and resize the window labelled
// "overlay". All are async and answer null.
#pragma once

#include "overlay/visibility.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::overlay {

struct OverlayContext {
  corvane::overlay::WindowHostSource window_host;
};

void register_commands(protocol::Dispatcher& dispatcher, OverlayContext context);

}  // namespace corvane::commands::overlay
