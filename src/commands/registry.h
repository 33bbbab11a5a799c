// Every command of the core, registered into one dispatcher. Each command
// module registers its own.
#pragma once

#include "app/dispatcher.h"

namespace corvane::commands {
void register_all(app::Dispatcher& dispatcher);
}
