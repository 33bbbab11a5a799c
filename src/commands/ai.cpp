// summarize_meeting, test_ai_connection, check_ollama_status, install_ollama
// and pull_ollama_model run on the async pool (install_ollama hands its work to
// the blocking pool); start_ollama runs on the dispatching thread.
#include "commands/ai.h"

#include "ai/json_forms.h"
#include "ai/ollama.h"
#include "ai/ollama_pull.h"
#include "ai/ollama_setup.h"
#include "ai/provider_check.h"
#include "commands/bound.h"
#include "processing/meeting_queue.h"

namespace corvane::commands::ai {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

// A model that fails is told by "summarization-failed"; the earlier summary
// stays.
Result<Json> summarize_meeting(const AiContext& context, const Args& args) {
  if (!context.queue) return fail(AppError::general("Database is not open"));
  CORVANE_CHECK(context.queue->run(args.integer("meetingId"), processing::Road::Summarize));
  return Json(nullptr);
}

Result<Json> test_ai_connection(const AiContext& context, const Args&) {
  if (!context.settings) return fail(AppError::general("Database is not open"));
  CORVANE_TRY(check, corvane::ai::check_provider(*context.settings));
  return corvane::ai::to_json(check);
}

Result<Json> check_ollama_status(const AiContext&, const Args&) {
  return corvane::ai::to_json(corvane::ai::OllamaClient().check_status());
}

Result<Json> start_ollama(const AiContext&, const Args&) {
  CORVANE_CHECK(corvane::ai::start_ollama());
  return Json(nullptr);
}

Result<Json> install_ollama(const AiContext& context, const Args&) {
  CORVANE_TRY(result, corvane::ai::install_ollama_on(context.blocking_pool));
  return corvane::ai::to_json(result);
}

Result<Json> pull_ollama_model(const AiContext& context, const Args& args) {
  CORVANE_CHECK(corvane::ai::pull_model(args.text("model"), context.events));
  return Json(nullptr);
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, AiContext context) {
  dispatcher.add({"summarize_meeting", RunMode::Long, {{"meetingId", ArgType::Integer}},
                  bound(context, summarize_meeting)});
  dispatcher.add({"test_ai_connection", RunMode::Async, {}, bound(context, test_ai_connection)});
  dispatcher.add({"check_ollama_status", RunMode::Async, {}, bound(context, check_ollama_status)});
  dispatcher.add({"start_ollama", RunMode::Sync, {}, bound(context, start_ollama)});
  dispatcher.add({"install_ollama", RunMode::Long, {}, bound(context, install_ollama)});
  dispatcher.add({"pull_ollama_model", RunMode::Long, {{"model", ArgType::Text}}, bound(context, pull_ollama_model)});
}

}  // namespace corvane::commands::ai
