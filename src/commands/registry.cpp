#include "commands/registry.h"

#include "commands/meetings.h"
#include "commands/overlay.h"
#include "commands/settings.h"

namespace corvane::commands {

void register_all(app::Dispatcher& dispatcher) {
  settings::register_commands(dispatcher);
  meetings::register_commands(dispatcher);
  overlay::register_commands(dispatcher);
}

}  // namespace corvane::commands
