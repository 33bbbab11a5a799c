#include "ai/summarize_meeting.h"

#include "ai/provider_choice.h"

namespace corvane::ai {

namespace {

db::NewSummary to_new_summary(SummaryResult result) {
  LlmResponse& answer = result.response;
  return db::NewSummary{
      .title = std::move(answer.title),
      .summary = std::move(answer.summary),
      .key_points = compact_json_array(answer.key_points),
      .decisions = compact_json_array(answer.decisions),
      .provider = std::move(result.provider),
      .model = std::move(result.model),
      .action_items = std::move(answer.action_items),
  };
}

}  // namespace

std::string format_transcript(const std::vector<db::TranscriptSegment>& segments) {
  std::string text;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) text += '\n';
    if (segments[i].speaker) text += "[" + *segments[i].speaker + "] ";
    text += segments[i].content;
  }
  return text;
}

Result<std::optional<db::NewSummary>> write_summary(db::SettingsStore& settings, db::Database& db,
                                                    std::int64_t meeting_id) {
  CORVANE_TRY(segments, db.get_transcript_segments(meeting_id));
  if (segments.empty()) return std::optional<db::NewSummary>();
  std::string transcript = format_transcript(segments);

  CORVANE_TRY(meeting, db.get_meeting(meeting_id));
  std::string language = meeting && meeting->language ? *meeting->language : "en";

  CORVANE_TRY(result, summarize(settings, transcript, language));
  return std::optional<db::NewSummary>(to_new_summary(std::move(result)));
}

}  // namespace corvane::ai
