#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::transcribe {
void register_commands(app::Dispatcher& dispatcher);
}
