#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::exporting {

// export_meeting and save_file.
void register_commands(app::Dispatcher& dispatcher);

}  // namespace corvane::commands::exporting
