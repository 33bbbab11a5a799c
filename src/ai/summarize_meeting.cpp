/*
 * Builds one meeting's summary from what is stored. write_summary reads the transcript segments,
 * the meeting's language ("en" when unset or when no meeting is found) and the chosen template. It
 * turns the segments into speaker-tagged lines with transcript_lines and hands them to summarize
 * with the template's addition. to_new_summary then reshapes the result: key points and decisions
 * become compact JSON arrays, and the template's id and name are attached. Nothing is written to
 * the database here.
 */
#include "ai/summarize_meeting.h"

#include "ai/provider_choice.h"
#include "ai/summary_templates.h"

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
      .context_window = static_cast<std::int64_t>(result.context_tokens),
      .parts = static_cast<std::int64_t>(result.parts),
  };
}

}  // namespace

std::vector<TranscriptLine> transcript_lines(const std::vector<db::TranscriptSegment>& segments) {
  std::vector<TranscriptLine> lines;
  lines.reserve(segments.size());
  for (const auto& segment : segments) {
    std::string text = segment.speaker ? "[" + *segment.speaker + "] " : std::string();
    lines.push_back({segment.start_ms, text + segment.content});
  }
  return lines;
}

Result<std::optional<db::NewSummary>> write_summary(db::SettingsStore& settings, db::Database& db,
                                                    std::int64_t meeting_id, const OnSummaryProgress& on_progress,
                                                    std::optional<std::int64_t> template_id) {
  CORVANE_TRY(segments, db.get_transcript_segments(meeting_id));
  // A meeting with no segments yields an empty optional, not an error, and no model is built or
  // asked.
  if (segments.empty()) return std::optional<db::NewSummary>();

  CORVANE_TRY(meeting, db.get_meeting(meeting_id));
  std::string language = meeting && meeting->language ? *meeting->language : "en";
  CORVANE_TRY(chosen, template_for_summary(db, settings, template_id));

  CORVANE_TRY(result,
              summarize(settings, transcript_lines(segments), language, on_progress, template_addition(chosen)));
  db::NewSummary summary = to_new_summary(std::move(result));
  summary.template_id = chosen.id;
  summary.template_name = chosen.name;
  return std::optional<db::NewSummary>(std::move(summary));
}

}  // namespace corvane::ai
