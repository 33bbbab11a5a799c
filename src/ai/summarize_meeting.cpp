#include "ai/summarize_meeting.h"

#include "ai/provider_choice.h"
#include "util/log.h"

namespace corvane::ai {

namespace {

constexpr const char* kTarget = "corvane::ai::summarization";

Json event_payload(std::int64_t meeting_id) { return Json{{"meeting_id", meeting_id}}; }

// Stores what the model answered; each step is logged on failure and does
// not stop the others.
void store_summary(db::Database& db, std::int64_t meeting_id, const SummaryResult& result) {
  const LlmResponse& answer = result.response;
  if (answer.title) {
    if (auto updated = db.update_meeting_title(meeting_id, *answer.title); !updated) {
      log::error(kTarget, "Failed to update meeting title for {}: {}", meeting_id, updated.error().display());
    }
  }
  if (auto inserted = db.insert_summary(meeting_id, answer.summary, compact_json_array(answer.key_points),
                                        compact_json_array(answer.decisions), result.provider, result.model);
      !inserted) {
    log::error(kTarget, "Failed to insert summary for meeting {}: {}", meeting_id, inserted.error().display());
  }
  if (!answer.action_items.empty()) {
    if (auto inserted = db.insert_action_items(meeting_id, answer.action_items); !inserted) {
      log::error(kTarget, "Failed to insert action items for meeting {}: {}", meeting_id,
                 inserted.error().display());
    }
  }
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

Status run_summarization(db::SettingsStore& settings, protocol::EventSink& events, db::Database& db,
                         std::int64_t meeting_id) {
  CORVANE_CHECK(db.update_meeting_status(meeting_id, "summarizing"));
  events.emit("summarization-started", event_payload(meeting_id));

  CORVANE_TRY(segments, db.get_transcript_segments(meeting_id));
  if (segments.empty()) {
    log::warn(kTarget, "No transcript segments for meeting {}, skipping summarization", meeting_id);
    CORVANE_CHECK(db.update_meeting_status(meeting_id, "complete"));
    return {};
  }
  std::string transcript = format_transcript(segments);

  CORVANE_TRY(meeting, db.get_meeting(meeting_id));
  std::string language = meeting && meeting->language ? *meeting->language : "en";

  auto result = summarize(settings, transcript, language);
  if (result) {
    store_summary(db, meeting_id, *result);
  } else {
    log::warn(kTarget, "Summarization failed for meeting {}: {}", meeting_id, result.error().display());
  }

  CORVANE_CHECK(db.update_meeting_status(meeting_id, "complete"));
  events.emit("summarization-complete", event_payload(meeting_id));
  return {};
}

}  // namespace corvane::ai
