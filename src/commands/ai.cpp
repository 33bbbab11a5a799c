// summarize_meeting, check_ollama_status, install_ollama and
// pull_ollama_model run on the async pool (install_ollama hands its work to
// the blocking pool); start_ollama runs on the dispatching thread.
#include "commands/ai.h"

#include <exception>

#include "ai/ollama.h"
#include "ai/ollama_pull.h"
#include "ai/ollama_setup.h"
#include "ai/summarization.h"
#include "app/app.h"
#include "db/connection.h"

namespace corvane::commands::ai {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;

namespace {

Result<Json> summarize_meeting(App& app, const Args& args) {
  CORVANE_TRY(db, app.require<db::Database>());
  CORVANE_CHECK(corvane::ai::run_summarization(app, *db, args.integer("meetingId")));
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
  auto job = app.blocking_pool().submit([] { return corvane::ai::install_ollama(); });
  try {
    return corvane::ai::to_json(job.get());
  } catch (const std::exception& error) {
    // The worker ended without a result (for example it could not allocate).
    return fail(AppError::general(std::string("Install task failed: ") + error.what()));
  }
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
