#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::settings {
void register_commands(app::Dispatcher& dispatcher);
}
