// The Whisper model commands and transcribe_meeting. get_whisper_models and
// delete_whisper_model are quick file checks on the event loop;
// download_model and transcribe_meeting run on the long pool.
#include "commands/transcribe.h"

#include "commands/bound.h"
#include "processing/meeting_queue.h"
#include "transcribe/model.h"

namespace corvane::commands::transcribe {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;
namespace model = corvane::transcribe::model;

namespace {

Result<Json> get_whisper_models(const TranscribeContext& context, const Args&) {
  Json list = Json::array();
  for (const auto& status : model::model_statuses(context.downloads.models_dir)) list.push_back(model::to_json(status));
  return list;
}

Result<Json> download_model(const TranscribeContext& context, const Args& args) {
  CORVANE_CHECK(model::download_model(context.downloads, args.text("modelKey")));
  return Json(nullptr);
}

// Queued behind any meeting already on its way; answers when its road is over.
Result<Json> transcribe_meeting(const TranscribeContext& context, const Args& args) {
  if (!context.queue) return fail(AppError::general("Database is not open"));
  CORVANE_CHECK(context.queue->run(args.integer("meetingId"), processing::Road::Transcribe));
  return Json(nullptr);
}

Result<Json> delete_whisper_model(const TranscribeContext& context, const Args& args) {
  CORVANE_CHECK(model::delete_model(context.downloads.models_dir, args.text("modelKey")));
  return Json(nullptr);
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, const TranscribeContext& context) {
  dispatcher.add({"get_whisper_models", RunMode::Sync, {}, bound(context, get_whisper_models)});
  dispatcher.add({"download_model", RunMode::Long, {{"modelKey", ArgType::Text}}, bound(context, download_model)});
  dispatcher.add(
      {"delete_whisper_model", RunMode::Sync, {{"modelKey", ArgType::Text}}, bound(context, delete_whisper_model)});
  dispatcher.add(
      {"transcribe_meeting", RunMode::Long, {{"meetingId", ArgType::Integer}}, bound(context, transcribe_meeting)});
}

}  // namespace corvane::commands::transcribe
