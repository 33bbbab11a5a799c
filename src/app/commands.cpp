/*
 * Wires each command area into the dispatcher with a context built from the App. Values that are
 * fixed at start-up are passed directly. The save dialog and the window host exist only once the
 * desktop is attached, so they are passed as lambdas that ask the App on each call.
 */
#include "app/commands.h"

#include "app/contexts.h"
#include "commands/ai.h"
#include "commands/export.h"
#include "commands/meetings.h"
#include "commands/overlay.h"
#include "commands/recording.h"
#include "commands/search.h"
#include "commands/settings.h"
#include "commands/transcribe.h"

namespace corvane::app {

void register_commands(App& app, protocol::Dispatcher& dispatcher) {
  commands::settings::register_commands(dispatcher, {app.settings()});
  commands::meetings::register_commands(dispatcher, {app.database(), app.recordings_dir(), app.live_transcripts()});
  commands::search::register_commands(dispatcher, {app.database()});
  commands::exporting::register_commands(dispatcher, {app.database(), [&app] { return app.save_dialog(); }});
  commands::ai::register_commands(
      dispatcher, {app.meeting_queue(), app.database(), app.events(), app.blocking_pool(), app.settings()});
  commands::transcribe::register_commands(dispatcher, {model_downloads(app), app.meeting_queue()});
  commands::recording::register_commands(dispatcher, {app.database(), app.recording_state(), session_context(app)});
  auto visibility = visibility_context(app);
  // These lambdas hold the App by reference, so the App must outlive the dispatcher.
  commands::overlay::register_commands(
      dispatcher, {[&app] { return app.window_host(); }, [visibility] { overlay::on_reopened(visibility); },
                   [&app] { return app.request_quit(); }});
}

}  // namespace corvane::app
