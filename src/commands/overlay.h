// The six overlay commands: show, hide and resize the window labelled
// "overlay". All are async and answer null.
#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::overlay {

void register_commands(app::Dispatcher& dispatcher);

}  // namespace corvane::commands::overlay
