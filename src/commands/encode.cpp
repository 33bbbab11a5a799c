/*
 * Converts stored records to the JSON the page reads, along two paths. to_json builds Json values
 * from owned records, used with the vector and optional wrappers in the header. write_json streams
 * the same keys, in the same order, through a JsonWriter straight from row views, without building
 * a tree. Absent optional fields are written as null rather than left out, so every key is always
 * present.
 */
#include "commands/encode.h"

namespace corvane::commands {

namespace {
// An empty optional becomes JSON null; a set one becomes its value.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
}  // namespace

Json to_json(const db::Meeting& meeting) {
  return Json{{"id", meeting.id},
              {"title", or_null(meeting.title)},
              {"created_at", meeting.created_at},
              {"updated_at", meeting.updated_at},
              {"duration_seconds", or_null(meeting.duration_seconds)},
              {"audio_path", or_null(meeting.audio_path)},
              {"status", meeting.status},
              {"language", or_null(meeting.language)}};
}

Json to_json(const db::TranscriptSegment& segment) {
  return Json{{"id", segment.id},
              {"meeting_id", segment.meeting_id},
              {"speaker", or_null(segment.speaker)},
              {"start_ms", segment.start_ms},
              {"end_ms", segment.end_ms},
              {"content", segment.content}};
}

Json to_json(const db::ActionItemRow& item) {
  return Json{{"id", item.id},
              {"meeting_id", item.meeting_id},
              {"description", item.description},
              {"assignee", or_null(item.assignee)},
              {"completed", item.completed}};
}

// Keys match to_json(db::Meeting) one for one, so both paths give the page the same shape.
void write_json(app::JsonWriter& out, const db::MeetingView& meeting) {
  out.begin_object();
  out.key("id").integer(meeting.id);
  out.key("title").optional_text(meeting.title);
  out.key("created_at").text(meeting.created_at);
  out.key("updated_at").text(meeting.updated_at);
  out.key("duration_seconds").optional_integer(meeting.duration_seconds);
  out.key("audio_path").optional_text(meeting.audio_path);
  out.key("status").text(meeting.status);
  out.key("language").optional_text(meeting.language);
  out.end_object();
}

// Mirrors to_json(db::TranscriptSegment) key for key.
void write_json(app::JsonWriter& out, const db::TranscriptSegmentView& segment) {
  out.begin_object();
  out.key("id").integer(segment.id);
  out.key("meeting_id").integer(segment.meeting_id);
  out.key("speaker").optional_text(segment.speaker);
  out.key("start_ms").integer(segment.start_ms);
  out.key("end_ms").integer(segment.end_ms);
  out.key("content").text(segment.content);
  out.end_object();
}

// A setting is a key with its value.
Json to_json(const db::Setting& setting) { return Json{{"key", setting.key}, {"value", setting.value}}; }

}  // namespace corvane::commands
