// summarize_meeting, the questions, test_ai_connection, check_ollama_status,
// install_ollama and pull_ollama_model run on the async pool (install_ollama
// hands its work to the blocking pool); start_ollama and the template and
// question lists run on the dispatching thread.
#include "commands/ai.h"

#include "ai/json_forms.h"
#include "ai/ollama.h"
#include "ai/ollama_pull.h"
#include "ai/ollama_setup.h"
#include "ai/provider_check.h"
#include "ai/questions.h"
#include "ai/summary_templates.h"
#include "commands/bound.h"
#include "db/json_forms.h"
#include "db/opened.h"
#include "processing/meeting_queue.h"

namespace corvane::commands::ai {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

// A model that fails is told by "summarization-failed"; the earlier summary
// stays.
Result<Json> summarize_meeting(const AiContext& context, const Args& args) {
  // A null queue means there is no database. It is checked before any template lookup.
  if (!context.queue) return fail(AppError::general("Database is not open"));
  std::optional<std::int64_t> template_id = args.optional_integer("templateId");
  // A given templateId is resolved before queuing, so an error from it is returned to the caller
  // and nothing is queued.
  if (template_id) {
    CORVANE_TRY(db, db::opened(context.database));
    CORVANE_TRY(settings, db::opened(context.settings));
    CORVANE_CHECK(corvane::ai::template_for_summary(*db, *settings, template_id));
  }
  // Only the queue's success is checked. Its value is dropped, and the command answers null.
  CORVANE_CHECK(context.queue->run(args.integer("meetingId"), processing::Road::Summarize, template_id));
  return Json(nullptr);
}

Result<Json> list_summary_templates(const AiContext& context, const Args&) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(templates, corvane::ai::list_templates(*db));
  Json list = Json::array();
  // Each template is converted in list order.
  for (const auto& chosen : templates) list.push_back(corvane::ai::to_json(chosen));
  return list;
}

// `template`: { id?, name, instructions, hidden? }.
Result<corvane::ai::TemplateEdit> template_edit(const Json& given) {
  // A missing key and a non-string value fail alike, naming the key, e.g. "invalid args
  // `template`: name must be a string".
  auto text = [&](const char* key) -> Result<std::string> {
    auto found = given.find(key);
    if (found == given.end() || !found->is_string()) {
      return fail(AppError::general(std::string("invalid args `template`: ") + key + " must be a string"));
    }
    return found->get<std::string>();
  };
  corvane::ai::TemplateEdit edit;
  // An absent or null id leaves edit.id untouched. A floating value such as 3.0 fails
  // is_number_integer and is rejected.
  if (auto id = given.find("id"); id != given.end() && !id->is_null()) {
    if (!id->is_number_integer()) return fail(AppError::general("invalid args `template`: id must be an integer"));
    edit.id = id->get<std::int64_t>();
  }
  // hidden follows the same rule as id: absent or null leaves it untouched, and any non-boolean
  // fails.
  if (auto hidden = given.find("hidden"); hidden != given.end() && !hidden->is_null()) {
    if (!hidden->is_boolean()) return fail(AppError::general("invalid args `template`: hidden must be a boolean"));
    edit.hidden = hidden->get<bool>();
  }
  // The text fields are read after id and hidden, so a bad id or hidden is reported before a
  // missing name.
  CORVANE_TRY(name, text("name"));
  CORVANE_TRY(instructions, text("instructions"));
  edit.name = std::move(name);
  edit.instructions = std::move(instructions);
  return edit;
}

Result<Json> save_summary_template(const AiContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(edit, template_edit(args.object("template")));
  // The saved template is returned as stored, not the edit that was sent.
  CORVANE_TRY(saved, corvane::ai::save_template(*db, edit));
  return corvane::ai::to_json(saved);
}

Result<Json> delete_summary_template(const AiContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_CHECK(corvane::ai::delete_template(*db, args.integer("id")));
  return Json(nullptr);
}

// "answer-progress" while the answer is written: the whole text so far.
corvane::ai::OnAnswerText answer_progress(const AiContext& context, std::optional<std::int64_t> meeting_id) {
  // The sink is captured by reference, so it must outlive every answer still being written.
  // meeting_id is copied.
  return [&events = context.events, meeting_id](std::int64_t question_id, const std::string& so_far) {
    // meeting_id is null for questions asked of all meetings.
    events.emit("answer-progress", Json{{"question_id", question_id},
                                        {"meeting_id", meeting_id ? Json(*meeting_id) : Json(nullptr)},
                                        {"text", so_far}});
  };
}

Result<Json> ask_meeting(const AiContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(settings, db::opened(context.settings));
  // Read once, so the question and its progress events name the same meeting.
  std::int64_t meeting_id = args.integer("id");
  CORVANE_TRY(answered, corvane::ai::ask_meeting(*settings, *db, meeting_id, args.text("question"),
                                                 answer_progress(context, meeting_id)));
  return db::to_json(answered);
}

Result<Json> ask_all_meetings(const AiContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(settings, db::opened(context.settings));
  CORVANE_TRY(answered, corvane::ai::ask_all_meetings(*settings, *db, args.text("question"),
                                                      answer_progress(context, std::nullopt)));
  return db::to_json(answered);
}

// The questions of a meeting, or without `id` those asked of all meetings.
Result<Json> list_questions(const AiContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  // An absent id passes nullopt, which selects the questions asked of all meetings.
  CORVANE_TRY(questions, db->list_questions(args.optional_integer("id")));
  return db::to_json(questions);
}

Result<Json> delete_question(const AiContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_CHECK(db->delete_question(args.integer("id")));
  return Json(nullptr);
}

Result<Json> test_ai_connection(const AiContext& context, const Args&) {
  // A null settings store means there is no database.
  if (!context.settings) return fail(AppError::general("Database is not open"));
  CORVANE_TRY(check, corvane::ai::check_provider(*context.settings));
  return corvane::ai::to_json(check);
}

Result<Json> check_ollama_status(const AiContext&, const Args&) {
  // The status is always returned; this command has no failure path of its own.
  return corvane::ai::to_json(corvane::ai::OllamaClient().check_status());
}

Result<Json> start_ollama(const AiContext&, const Args&) {
  CORVANE_CHECK(corvane::ai::start_ollama());
  return Json(nullptr);
}

Result<Json> install_ollama(const AiContext& context, const Args&) {
  // The install is handed to the blocking pool from the context.
  CORVANE_TRY(result, corvane::ai::install_ollama_on(context.blocking_pool));
  return corvane::ai::to_json(result);
}

Result<Json> pull_ollama_model(const AiContext& context, const Args& args) {
  // pull_model is given the event sink; the command itself answers null once pull_model succeeds.
  CORVANE_CHECK(corvane::ai::pull_model(args.text("model"), context.events));
  return Json(nullptr);
}

}  // namespace

// Each entry gives a name, a run mode, the typed arguments and the bound handler. A third field of
// true marks an argument the handler reads with optional_integer.
void register_commands(protocol::Dispatcher& dispatcher, const AiContext& context) {
  dispatcher.add({"summarize_meeting",
                  RunMode::Long,
                  {{"meetingId", ArgType::Integer}, {"templateId", ArgType::Integer, true}},
                  bound(context, summarize_meeting)});
  dispatcher.add({"test_ai_connection", RunMode::Async, {}, bound(context, test_ai_connection)});
  dispatcher.add({"list_summary_templates", RunMode::Sync, {}, bound(context, list_summary_templates)});
  dispatcher.add(
      {"save_summary_template", RunMode::Sync, {{"template", ArgType::Object}}, bound(context, save_summary_template)});
  dispatcher.add(
      {"delete_summary_template", RunMode::Sync, {{"id", ArgType::Integer}}, bound(context, delete_summary_template)});
  dispatcher.add({"ask_meeting",
                  RunMode::Long,
                  {{"id", ArgType::Integer}, {"question", ArgType::Text}},
                  bound(context, ask_meeting)});
  dispatcher.add({"ask_all_meetings", RunMode::Long, {{"question", ArgType::Text}}, bound(context, ask_all_meetings)});
  dispatcher.add({"list_questions", RunMode::Sync, {{"id", ArgType::Integer, true}}, bound(context, list_questions)});
  dispatcher.add({"delete_question", RunMode::Sync, {{"id", ArgType::Integer}}, bound(context, delete_question)});
  dispatcher.add({"check_ollama_status", RunMode::Async, {}, bound(context, check_ollama_status)});
  dispatcher.add({"start_ollama", RunMode::Sync, {}, bound(context, start_ollama)});
  dispatcher.add({"install_ollama", RunMode::Long, {}, bound(context, install_ollama)});
  dispatcher.add({"pull_ollama_model", RunMode::Long, {{"model", ArgType::Text}}, bound(context, pull_ollama_model)});
}

}  // namespace corvane::commands::ai
