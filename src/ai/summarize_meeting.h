// Summarising one stored meeting: its transcript to the configured model,
// the answer into the meeting's title, a summary row and action items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/settings_store.h"
#include "protocol/events.h"

namespace corvane::ai {

// One line per segment, "[speaker] content" (or the content alone when the
// segment has no speaker), joined by single line feeds.
std::string format_transcript(const std::vector<db::TranscriptSegment>& segments);

// Status `summarizing`, "summarization-started", the model call, the stores,
// status `complete`, "summarization-complete". A failed model call is only
// logged; only the database steps around it fail the run. Runs on the
// caller's task; the database lock is taken per statement, never across the
// model call.
Status run_summarization(db::SettingsStore& settings, protocol::EventSink& events, db::Database& db,
                         std::int64_t meeting_id);

}  // namespace corvane::ai
