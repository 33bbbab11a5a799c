/*
 * Serves the meeting commands, each reading or changing the database through the context's shared
 * connection. The list and detail commands write their JSON straight from rows into a WrittenJson.
 * The others build Json values. Deletion also removes the recording file from the recordings
 * folder and drops any live transcript, once the meeting is confirmed gone. The recordings folder
 * report needs no database.
 */
#include "commands/meetings.h"

#include "audio/recordings_folder.h"
#include "commands/bound.h"
#include "db/json_forms.h"
#include "db/opened.h"

namespace corvane::commands::meetings {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

// Written straight from the rows: with thousands of meetings, a tree of
// them costs more than reading them.
Result<protocol::WrittenJson> list_meetings(const MeetingsContext& context, const Args&) {
  CORVANE_TRY(db, db::opened(context.database));
  util::JsonWriter out;
  out.begin_array();
  // Each row is written as it is read. A read error returns the error, and the partly written
  // array is dropped.
  CORVANE_CHECK(db->for_each_meeting([&](const db::MeetingView& meeting) { db::write_json(out, meeting); }));
  out.end_array();
  return protocol::WrittenJson{out.take()};
}

Result<Json> get_meeting(const MeetingsContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(meeting, db->get_meeting(args.integer("id")));
  // A missing meeting is not turned into an error here, unlike rename_meeting.
  return db::to_json(meeting);
}

Result<Json> delete_meeting(const MeetingsContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  const auto id = args.integer("id");
  // The result is kept, not checked yet, so the live-transcript step below runs even when removing
  // the file failed.
  auto deleted = audio::delete_meeting_and_recording(*db, id, context.recordings_dir);
  // Gone from the database even when its file could not be removed; a
  // meeting still recording keeps its live transcript.
  auto left = db->get_meeting(id);
  // Dropped only when a successful read finds no row. A failed read drops nothing.
  if (context.live_transcripts && left && !*left) context.live_transcripts->drop(id);
  // Any deletion error is returned only after that cleanup.
  CORVANE_CHECK(std::move(deleted));
  return Json(nullptr);
}

// The search index follows the title through the schema's triggers.
Result<Json> rename_meeting(const MeetingsContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  auto id = args.integer("id");
  // The title is validated before any lookup, so a bad title fails even for an unknown id.
  CORVANE_TRY(title, db::title_from_user(args.text("title")));
  // Checked first, so an unknown id gives "Meeting not found" and is never updated.
  CORVANE_TRY(meeting, db->get_meeting(id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  CORVANE_CHECK(db->update_meeting_title(id, title));
  // Read again, so the answer shows the title as stored.
  CORVANE_TRY(renamed, db->get_meeting(id));
  if (!renamed) return fail(AppError::general("Meeting not found"));
  return db::to_json(*renamed);
}

// Where the recordings are and the space they take, for the settings.
Result<Json> get_recordings_folder(const MeetingsContext& context, const Args&) {
  // Needs no database, so it works without one.
  auto usage = audio::recordings_usage(context.recordings_dir);
  return Json{{"path", context.recordings_dir.string()}, {"bytes", usage.bytes}, {"files", usage.files}};
}

Result<Json> set_action_item_completed(const MeetingsContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(found, db->set_action_item_completed(args.integer("id"), args.boolean("completed")));
  // A false result means no action item has that id.
  if (!found) return fail(AppError::general("Action item not found"));
  return Json(nullptr);
}

Result<protocol::WrittenJson> get_meeting_detail(const MeetingsContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(written, db::written_meeting_detail(*db, args.integer("id")));
  return protocol::WrittenJson{std::move(written)};
}

// Who spoke when, for the lanes under the player: runs of "You", "Other"
// and "Both" in time order, silence left as gaps.
Result<Json> get_speaker_timeline(const MeetingsContext& context, const Args& args) {
  CORVANE_TRY(db, db::opened(context.database));
  const auto id = args.integer("id");
  CORVANE_TRY(meeting, db->get_meeting(id));
  // An unknown id fails rather than giving an empty list of runs.
  if (!meeting) return fail(AppError::general("Meeting not found"));
  CORVANE_TRY(runs, db->get_speaker_timeline(id));
  return Json{{"runs", db::to_json(runs)}};
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, const MeetingsContext& context) {
  // The two commands whose handlers return WrittenJson take an extra empty field before the
  // handler.
  dispatcher.add({"list_meetings", RunMode::Sync, {}, {}, bound(context, list_meetings)});
  dispatcher.add({"get_meeting", RunMode::Sync, {{"id", ArgType::Integer}}, bound(context, get_meeting)});
  dispatcher.add({"delete_meeting", RunMode::Sync, {{"id", ArgType::Integer}}, bound(context, delete_meeting)});
  dispatcher.add({"rename_meeting",
                  RunMode::Sync,
                  {{"id", ArgType::Integer}, {"title", ArgType::Text}},
                  bound(context, rename_meeting)});
  dispatcher.add({"set_action_item_completed",
                  RunMode::Sync,
                  {{"id", ArgType::Integer}, {"completed", ArgType::Boolean}},
                  bound(context, set_action_item_completed)});
  dispatcher.add({"get_recordings_folder", RunMode::Async, {}, bound(context, get_recordings_folder)});
  dispatcher.add(
      {"get_meeting_detail", RunMode::Sync, {{"id", ArgType::Integer}}, {}, bound(context, get_meeting_detail)});
  dispatcher.add(
      {"get_speaker_timeline", RunMode::Sync, {{"id", ArgType::Integer}}, bound(context, get_speaker_timeline)});
}

}  // namespace corvane::commands::meetings
