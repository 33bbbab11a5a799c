#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::meetings {

void register_commands(app::Dispatcher& dispatcher);

}  // namespace corvane::commands::meetings
