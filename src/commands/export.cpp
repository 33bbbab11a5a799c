/*
 * Turns a stored meeting into an export file's content, and saves and reveals files through the
 * desktop. export_meeting validates the format, loads the meeting and its transcript, action items
 * and summary, then renders either the JSON document or a text format, and returns the content
 * with a file name and mime type. save_file writes the chosen path atomically and records it in
 * the shared SavedFiles set. show_in_folder accepts only a path in that set, so a file is revealed
 * only after it has been saved here.
 */
#include "commands/export.h"

#include <fmt/format.h>

#include "commands/bound.h"
#include "db/json_forms.h"
#include "db/opened.h"
#include "export/file_name.h"
#include "export/formats.h"
#include "platform/desktop_tools.h"
#include "platform/save_dialog.h"

namespace corvane::commands::exporting {

using meeting_export::Format;
using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

// Readers of the JSON export check this before reading anything else.
constexpr int kJsonFormatVersion = 1;

// Fails with "Meeting not found" for a missing id. Any read error is returned as is.
Result<meeting_export::MeetingRecord> load_record(db::Database& db, std::int64_t id) {
  CORVANE_TRY(meeting, db.get_meeting(id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  // Filled with empty parts first; the transcript, action items and summary replace them as they
  // are read.
  meeting_export::MeetingRecord record{*meeting, {}, std::nullopt, {}};
  CORVANE_TRY(transcript, db.get_transcript_segments(id));
  CORVANE_TRY(action_items, db.get_action_items(id));
  CORVANE_TRY(summary, db.get_summary(id));
  record.transcript = std::move(transcript);
  record.action_items = std::move(action_items);
  if (summary) {
    auto strings = [](const std::string& text) {
      // Key points and decisions are stored as JSON text and read back as lists of strings.
      return db::string_array_or_empty(text).get<std::vector<std::string>>();
    };
    record.summary =
        meeting_export::SummaryText{summary->summary, strings(summary->key_points), strings(summary->decisions)};
  }
  return record;
}

Result<std::string> json_content(db::Database& db, std::int64_t id) {
  CORVANE_TRY(detail, db::meeting_detail(db, id));
  // update merges the detail's keys in, and any same-named key from the detail replaces the
  // header's.
  Json document = {{"format", "corvane-meeting"}, {"format_version", kJsonFormatVersion}};
  document.update(detail);
  CORVANE_TRY(runs, db.get_speaker_timeline(id));
  // Set after the merge, so this timeline is the one exported.
  document["speaker_timeline"] = Json{{"runs", db::to_json(runs)}};
  // Indented by two spaces.
  return document.dump(2);
}

std::string text_content(const meeting_export::MeetingRecord& record, Format format) {
  switch (format) {
    case Format::Markdown: return meeting_export::render_markdown(record);
    case Format::Txt: return meeting_export::render_txt(record);
    case Format::Srt: return meeting_export::render_srt(record);
    case Format::Vtt: return meeting_export::render_vtt(record);
    // JSON is rendered by json_content, so here it gives an empty string.
    case Format::Json: break;
  }
  return {};
}

Result<Json> export_meeting(const ExportContext& context, const Args& args) {
  std::string format_name = args.text("format");
  auto format = meeting_export::find_format(format_name);
  if (!format) {
    return fail(AppError::general(
        fmt::format("Unknown export format \"{}\": expected {}", format_name, meeting_export::format_names())));
  }
  CORVANE_TRY(db, db::opened(context.database));
  std::int64_t id = args.integer("id");
  // Loaded for every format: it fails a missing meeting and supplies the title and date for the
  // file name.
  CORVANE_TRY(record, load_record(*db, id));
  std::string content;
  if (format->format == Format::Json) {
    CORVANE_TRY(json, json_content(*db, id));
    content = std::move(json);
  } else {
    content = text_content(record, format->format);
  }
  return Json{
      {"file_name", meeting_export::file_name_for(record.meeting.title, record.meeting.created_at, format->extension)},
      {"mime_type", format->mime_type},
      {"content", std::move(content)}};
}

// Asks where to save (the desktop's save dialog) and writes the file there.
// Null when the user cancels.
Result<Json> save_file(const ExportContext& context, const Args& args) {
  // A null dialog means no desktop shell is attached.
  auto dialog = context.save_dialog();
  if (!dialog) return fail(AppError::general("Saving files needs the desktop app"));
  auto chosen = dialog->choose(args.text("suggestedName"));
  if (!chosen) return fail(AppError::general(std::move(chosen).error()));
  // The user cancelled, so nothing is written.
  if (!*chosen) return Json(nullptr);
  if (auto written = platform::write_file_atomically(**chosen, args.text("content")); !written) {
    return fail(AppError::io(written.error()));
  }
  // Recorded only after a successful write, so a failed save never becomes showable.
  context.saved->add(**chosen);
  return Json((*chosen)->string());
}

Result<Json> show_in_folder(const ExportContext& context, const Args& args) {
  std::filesystem::path file(args.text("path"));
  // The set compares paths by their spelling, so "a/./b.md" does not match a saved "a/b.md".
  if (!context.saved->contains(file)) {
    return fail(AppError::general("Only a file saved from Corvane can be shown in its folder"));
  }
  if (auto shown = platform::show_in_file_manager(file); !shown) {
    return fail(AppError::general(shown.error()));
  }
  return Json(nullptr);
}

}  // namespace

void SavedFiles::add(const std::filesystem::path& file) {
  // add and contains share the lock, so calls from different threads see a consistent set.
  std::lock_guard lock(mutex_);
  files_.insert(file);
}

bool SavedFiles::contains(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  return files_.contains(file);
}

// Only export_meeting needs the database; the other two use the dialog and the saved set.
void register_commands(protocol::Dispatcher& dispatcher, const ExportContext& context) {
  dispatcher.add({"export_meeting",
                  RunMode::Sync,
                  {{"id", ArgType::Integer}, {"format", ArgType::Text}},
                  bound(context, export_meeting)});
  dispatcher.add({"save_file",
                  RunMode::Async,
                  {{"suggestedName", ArgType::Text}, {"content", ArgType::Text}},
                  bound(context, save_file)});
  dispatcher.add({"show_in_folder", RunMode::Async, {{"path", ArgType::Text}}, bound(context, show_in_folder)});
}

}  // namespace corvane::commands::exporting
