#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::recording {

// The recording session, the device list, the permission check and the two
// settings shortcuts.
void register_commands(app::Dispatcher& dispatcher);

}  // namespace corvane::commands::recording
