/*
 * Turns stored records into the JSON the commands answer with. to_json builds a Json value from
 * owned rows, while write_json writes the same keys straight into a util::JsonWriter from row
 * views that are valid only during a visit. meeting_detail assembles a whole meeting as one Json
 * value; written_meeting_detail gives the same keys but streams the transcript rows through
 * for_each_transcript_segment.
 */
#include "db/json_forms.h"

#include "db/connection.h"

namespace corvane::db {

namespace {
template <class T>
Json or_null(const std::optional<T>& value) {
  // An empty optional gives JSON null rather than dropping the key, so every object keeps the same
  // set of keys.
  return value ? Json(*value) : Json(nullptr);
}

const char* kind_name(HitKind kind) {
  switch (kind) {
    case HitKind::Segment: return "segment";
    case HitKind::Title: return "title";
    case HitKind::Summary: return "summary";
  }
  // Reached only for a value outside the three enumerators, which is then sent as a segment hit.
  return "segment";
}

Json to_json(const SearchHit& hit) {
  Json ranges = Json::array();
  // Each range becomes {start, end} within the snippet text, end exclusive.
  for (const auto& range : hit.snippet.ranges) ranges.push_back(Json{{"start", range.start}, {"end", range.end}});
  // Title and summary hits have no segment_id, and start_ms and speaker are optional too, so those
  // keys can go out as null.
  return Json{{"kind", kind_name(hit.kind)},       {"segment_id", or_null(hit.segment_id)},
              {"start_ms", or_null(hit.start_ms)}, {"speaker", or_null(hit.speaker)},
              {"snippet", hit.snippet.text},       {"ranges", std::move(ranges)}};
}

}  // namespace

Json to_json(const Meeting& meeting) {
  return Json{{"id", meeting.id},
              {"title", or_null(meeting.title)},
              {"created_at", meeting.created_at},
              {"updated_at", meeting.updated_at},
              {"duration_seconds", or_null(meeting.duration_seconds)},
              {"audio_path", or_null(meeting.audio_path)},
              {"status", meeting.status},
              {"language", or_null(meeting.language)}};
}

Json to_json(const TranscriptSegment& segment) {
  return Json{{"id", segment.id},
              {"meeting_id", segment.meeting_id},
              {"speaker", or_null(segment.speaker)},
              {"start_ms", segment.start_ms},
              {"end_ms", segment.end_ms},
              {"content", segment.content}};
}

Json to_json(const ActionItemRow& item) {
  return Json{{"id", item.id},
              {"meeting_id", item.meeting_id},
              {"description", item.description},
              {"assignee", or_null(item.assignee)},
              {"completed", item.completed}};
}

void write_json(util::JsonWriter& out, const MeetingView& meeting) {
  out.begin_object();
  // Same keys in the same order as to_json(Meeting); each view is written at once, while the row
  // it points into is still current.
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

void write_json(util::JsonWriter& out, const TranscriptSegmentView& segment) {
  out.begin_object();
  out.key("id").integer(segment.id);
  out.key("meeting_id").integer(segment.meeting_id);
  out.key("speaker").optional_text(segment.speaker);
  out.key("start_ms").integer(segment.start_ms);
  out.key("end_ms").integer(segment.end_ms);
  out.key("content").text(segment.content);
  out.end_object();
}

Json to_json(const Setting& setting) { return Json{{"key", setting.key}, {"value", setting.value}}; }

Json to_json(const SpeakerRun& run) {
  return Json{{"start_ms", run.start_ms}, {"end_ms", run.end_ms}, {"speaker", run.speaker}};
}

Json to_json(const SummaryRow& summary) {
  // The summary column goes out as "overview"; key_points and decisions are stored as JSON text,
  // so they are parsed back and come out as [] unless the text is an array of strings. id,
  // meeting_id and created_at are not sent.
  return Json{{"overview", summary.summary},
              {"key_points", string_array_or_empty(summary.key_points)},
              {"decisions", string_array_or_empty(summary.decisions)},
              {"provider", summary.provider},
              {"model", summary.model},
              {"context_window", or_null(summary.context_window)},
              {"parts", or_null(summary.parts)},
              {"template_id", or_null(summary.template_id)},
              {"template_name", or_null(summary.template_name)}};
}

Json to_json(const Citation& citation) {
  return Json{{"meeting_id", citation.meeting_id}, {"start_ms", citation.start_ms}};
}

Json to_json(const QuestionRow& question) {
  Json citations = Json::array();
  for (const Citation& citation : question.citations) citations.push_back(to_json(citation));
  return Json{
      {"id", question.id},         {"meeting_id", or_null(question.meeting_id)}, {"question", question.question},
      {"answer", question.answer}, {"citations", std::move(citations)},          {"provider", question.provider},
      {"model", question.model},   {"created_at", question.created_at}};
}

Json to_json(const SearchResult& result) {
  Json hits = Json::array();
  for (const auto& hit : result.hits) hits.push_back(to_json(hit));
  // The meeting's id goes out under "id", not "meeting_id".
  return Json{{"id", result.meeting_id},
              {"title", or_null(result.title)},
              {"created_at", result.created_at},
              {"duration_seconds", or_null(result.duration_seconds)},
              {"hits", std::move(hits)}};
}

Result<Json> meeting_detail(Database& db, std::int64_t id) {
  CORVANE_TRY(meeting, db.get_meeting(id));
  // A missing meeting is an error, checked before the other reads so none of them runs for an
  // unknown id.
  if (!meeting) return fail(AppError::general("Meeting not found"));
  CORVANE_TRY(transcript, db.get_transcript_segments(id));
  CORVANE_TRY(action_items, db.get_action_items(id));
  CORVANE_TRY(summary, db.get_summary(id));
  return Json{{"meeting", to_json(*meeting)},
              {"transcript", to_json(transcript)},
              {"summary", to_json(summary)},
              {"action_items", to_json(action_items)}};
}

// The transcript, which may hold thousands of segments, is written straight
// from its rows; the rest is small.
Result<std::string> written_meeting_detail(Database& db, std::int64_t id) {
  CORVANE_TRY(meeting, db.get_meeting(id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  util::JsonWriter out;
  out.begin_object();
  // The small parts are built as Json and embedded; only the transcript array is opened by hand
  // and filled row by row.
  out.key("meeting").value(to_json(*meeting));
  out.key("transcript").begin_array();
  // Each segment is written during its visit, which keeps its string views valid; an error from
  // the walk returns before take(), so no half-written reply leaves here.
  CORVANE_CHECK(
      db.for_each_transcript_segment(id, [&](const TranscriptSegmentView& segment) { write_json(out, segment); }));
  out.end_array();
  // Both are read before either is written, so summary can precede action_items, as in
  // meeting_detail.
  CORVANE_TRY(action_items, db.get_action_items(id));
  CORVANE_TRY(summary, db.get_summary(id));
  out.key("summary").value(to_json(summary));
  out.key("action_items").value(to_json(action_items));
  out.end_object();
  return out.take();
}

Json string_array_or_empty(std::string_view text) {
  // With allow_exceptions false, bad text does not throw; the result then fails the array check
  // below.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return Json::array();
  // One non-string element rejects the whole array: ["a", 2] gives [], not ["a"].
  for (const auto& element : parsed) {
    if (!element.is_string()) return Json::array();
  }
  return parsed;
}

}  // namespace corvane::db
