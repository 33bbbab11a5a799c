/*
 * Registers the commands of eight modules into one dispatcher by calling each module's
 * register_commands in turn, in the order listed.
 */
#include "commands/registry.h"

#include "commands/ai.h"
#include "commands/export.h"
#include "commands/meetings.h"
#include "commands/recording.h"
#include "commands/search.h"
#include "commands/overlay.h"
#include "commands/settings.h"
#include "commands/transcribe.h"

namespace corvane::commands {

void register_all(app::Dispatcher& dispatcher) {
  settings::register_commands(dispatcher);
  meetings::register_commands(dispatcher);
  search::register_commands(dispatcher);
  exporting::register_commands(dispatcher);
  ai::register_commands(dispatcher);
  transcribe::register_commands(dispatcher);
  recording::register_commands(dispatcher);
  overlay::register_commands(dispatcher);
}

}  // namespace corvane::commands
