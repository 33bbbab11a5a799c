#include "commands/meetings.h"

#include "app/app.h"
#include "db/connection.h"
#include "db/json_forms.h"

namespace corvane::commands::meetings {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;

namespace {

// Written straight from the rows: with thousands of meetings, a tree of
// them costs more than reading them.
Result<app::WrittenJson> list_meetings(App& app, const Args&) {
  CORVANE_TRY(db, app.database());
  util::JsonWriter out;
  out.begin_array();
  CORVANE_CHECK(db->for_each_meeting([&](const db::MeetingView& meeting) { db::write_json(out, meeting); }));
  out.end_array();
  return app::WrittenJson{out.take()};
}

Result<Json> get_meeting(App& app, const Args& args) {
  CORVANE_TRY(db, app.database());
  CORVANE_TRY(meeting, db->get_meeting(args.integer("id")));
  return db::to_json(meeting);
}

Result<Json> delete_meeting(App& app, const Args& args) {
  CORVANE_TRY(db, app.database());
  CORVANE_CHECK(db->delete_meeting(args.integer("id")));
  return Json(nullptr);
}

Result<app::WrittenJson> get_meeting_detail(App& app, const Args& args) {
  CORVANE_TRY(db, app.database());
  CORVANE_TRY(written, db::written_meeting_detail(*db, args.integer("id")));
  return app::WrittenJson{std::move(written)};
}

}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"list_meetings", RunMode::Sync, {}, {}, list_meetings});
  dispatcher.add({"get_meeting", RunMode::Sync, {{"id", ArgType::Integer}}, get_meeting});
  dispatcher.add({"delete_meeting", RunMode::Sync, {{"id", ArgType::Integer}}, delete_meeting});
  dispatcher.add({"get_meeting_detail", RunMode::Sync, {{"id", ArgType::Integer}}, {}, get_meeting_detail});
}

}  // namespace corvane::commands::meetings
