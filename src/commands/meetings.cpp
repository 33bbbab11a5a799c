#include "commands/meetings.h"

#include "app/app.h"
#include "commands/encode.h"
#include "db/connection.h"

namespace corvane::commands::meetings {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;

namespace {

// Written straight from the rows: with thousands of meetings, a tree of
// them costs more than reading them.
Result<app::WrittenJson> list_meetings(App& app, const Args&) {
  CORVANE_TRY(db, app.require<db::Database>());
  app::JsonWriter out;
  out.begin_array();
  CORVANE_CHECK(db->for_each_meeting([&](const db::MeetingView& meeting) { write_json(out, meeting); }));
  out.end_array();
  return app::WrittenJson{out.take()};
}

Result<Json> get_meeting(App& app, const Args& args) {
  CORVANE_TRY(db, app.require<db::Database>());
  CORVANE_TRY(meeting, db->get_meeting(args.integer("id")));
  return to_json(meeting);
}

Result<Json> delete_meeting(App& app, const Args& args) {
  CORVANE_TRY(db, app.require<db::Database>());
  CORVANE_CHECK(db->delete_meeting(args.integer("id")));
  return Json(nullptr);
}

Json summary_response(const db::SummaryRow& row) {
  return Json{{"overview", row.summary},
              {"key_points", string_array_or_empty(row.key_points)},
              {"decisions", string_array_or_empty(row.decisions)}};
}

// The transcript, which may hold thousands of segments, is written straight
// from its rows; the rest is small. The bytes equal a dump of meeting_detail.
Result<app::WrittenJson> get_meeting_detail(App& app, const Args& args) {
  CORVANE_TRY(db, app.require<db::Database>());
  std::int64_t id = args.integer("id");
  CORVANE_TRY(meeting, db->get_meeting(id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  app::JsonWriter out;
  out.begin_object();
  out.key("meeting").value(to_json(*meeting));
  out.key("transcript").begin_array();
  CORVANE_CHECK(
      db->for_each_transcript_segment(id, [&](const db::TranscriptSegmentView& segment) { write_json(out, segment); }));
  out.end_array();
  CORVANE_TRY(action_items, db->get_action_items(id));
  CORVANE_TRY(summary, db->get_summary(id));
  out.key("summary").value(summary ? summary_response(*summary) : Json(nullptr));
  out.key("action_items").value(to_json(action_items));
  out.end_object();
  return app::WrittenJson{out.take()};
}

}  // namespace

Result<Json> meeting_detail(db::Database& db, std::int64_t id) {
  CORVANE_TRY(meeting, db.get_meeting(id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  CORVANE_TRY(transcript, db.get_transcript_segments(id));
  CORVANE_TRY(action_items, db.get_action_items(id));
  CORVANE_TRY(summary, db.get_summary(id));
  return Json{{"meeting", to_json(*meeting)},
              {"transcript", to_json(transcript)},
              {"summary", summary ? summary_response(*summary) : Json(nullptr)},
              {"action_items", to_json(action_items)}};
}

Json string_array_or_empty(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return Json::array();
  for (const auto& element : parsed) {
    if (!element.is_string()) return Json::array();
  }
  return parsed;
}

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"list_meetings", RunMode::Sync, {}, {}, list_meetings});
  dispatcher.add({"get_meeting", RunMode::Sync, {{"id", ArgType::Integer}}, get_meeting});
  dispatcher.add({"delete_meeting", RunMode::Sync, {{"id", ArgType::Integer}}, delete_meeting});
  dispatcher.add({"get_meeting_detail", RunMode::Sync, {{"id", ArgType::Integer}}, {}, get_meeting_detail});
}

}  // namespace corvane::commands::meetings
