#include "commands/encode.h"

namespace corvane::commands {

namespace {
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

Json to_json(const db::Setting& setting) { return Json{{"key", setting.key}, {"value", setting.value}}; }

}  // namespace corvane::commands
