#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::search {

// search_meetings.
void register_commands(app::Dispatcher& dispatcher);

}  // namespace corvane::commands::search
