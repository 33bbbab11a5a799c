// The Whisper model commands and transcribe_meeting. get_whisper_models and
// delete_whisper_model are quick file checks on the event loop;
// download_model and transcribe_meeting run on the long pool.
#include "commands/transcribe.h"

#include "app/app.h"
#include "transcribe/model.h"
#include "processing/meeting_queue.h"

namespace corvane::commands::transcribe {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;
namespace model = corvane::transcribe::model;

namespace {

Result<Json> get_whisper_models(App& app, const Args&) {
  Json list = Json::array();
  for (const auto& status : model::model_statuses(app)) list.push_back(model::to_json(status));
  return list;
}

Result<Json> download_model(App& app, const Args& args) {
  CORVANE_CHECK(model::download_model(app, args.text("modelKey")));
  return Json(nullptr);
}

// Queued behind any meeting already on its way; answers when its road is over.
Result<Json> transcribe_meeting(App& app, const Args& args) {
  CORVANE_TRY(queue, app.meeting_queue());
  CORVANE_CHECK(queue->run(args.integer("meetingId"), processing::Road::Transcribe));
  return Json(nullptr);
}

Result<Json> delete_whisper_model(App& app, const Args& args) {
  CORVANE_CHECK(model::delete_model(app, args.text("modelKey")));
  return Json(nullptr);
}

}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"get_whisper_models", RunMode::Sync, {}, get_whisper_models});
  dispatcher.add({"download_model", RunMode::Long, {{"modelKey", ArgType::Text}}, download_model});
  dispatcher.add({"delete_whisper_model", RunMode::Sync, {{"modelKey", ArgType::Text}}, delete_whisper_model});
  dispatcher.add({"transcribe_meeting", RunMode::Long, {{"meetingId", ArgType::Integer}}, transcribe_meeting});
}

}  // namespace corvane::commands::transcribe
