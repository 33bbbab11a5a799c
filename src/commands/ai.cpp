// summarize_meeting, check_ollama_status, install_ollama and
// pull_ollama_model run on the async pool (install_ollama hands its work to
// the blocking pool); start_ollama runs on the dispatching thread.
#include "commands/ai.h"

#include "ai/json_forms.h"
#include "ai/ollama.h"
#include "ai/ollama_pull.h"
#include "ai/ollama_setup.h"
#include "app/app.h"
#include "db/connection.h"
#include "processing/meeting_queue.h"

namespace corvane::commands::ai {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;

namespace {

// A model that fails is told by "summarization-failed"; the earlier summary
// stays.
Result<Json> summarize_meeting(App& app, const Args& args) {
  CORVANE_TRY(queue, app.meeting_queue());
  CORVANE_CHECK(queue->run(args.integer("meetingId"), processing::Road::Summarize));
  return Json(nullptr);
}

Result<Json> check_ollama_status(App&, const Args&) {
  return corvane::ai::to_json(corvane::ai::OllamaClient().check_status());
}

Result<Json> start_ollama(App&, const Args&) {
  CORVANE_CHECK(corvane::ai::start_ollama());
  return Json(nullptr);
}

Result<Json> install_ollama(App& app, const Args&) {
  CORVANE_TRY(result, corvane::ai::install_ollama_on(app.blocking_pool()));
  return corvane::ai::to_json(result);
}

Result<Json> pull_ollama_model(App& app, const Args& args) {
  CORVANE_CHECK(corvane::ai::pull_model(args.text("model"), app.events()));
  return Json(nullptr);
}

}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"summarize_meeting", RunMode::Long, {{"meetingId", ArgType::Integer}}, summarize_meeting});
  dispatcher.add({"check_ollama_status", RunMode::Async, {}, check_ollama_status});
  dispatcher.add({"start_ollama", RunMode::Sync, {}, start_ollama});
  dispatcher.add({"install_ollama", RunMode::Long, {}, install_ollama});
  dispatcher.add({"pull_ollama_model", RunMode::Long, {{"model", ArgType::Text}}, pull_ollama_model});
}

}  // namespace corvane::commands::ai
