// Summarising one stored meeting: its transcript to the configured model,
// the answer shaped into what the store keeps (title, summary row, action
// items). Storing it, and the meeting's status, are the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ai/summary_in_parts.h"
#include "ai/transcript_parts.h"
#include "db/connection.h"
#include "db/settings_store.h"

namespace corvane::ai {

// One line per segment, "[speaker] content" (or the content alone when the
// segment has no speaker), with the time the segment starts.
std::vector<TranscriptLine> transcript_lines(const std::vector<db::TranscriptSegment>& segments);

// The summary the configured model writes for the meeting's stored
// transcript, shaped by the template asked for (else the default one, see
// template_for_summary); none when the meeting has no transcript. A failed
// model call is an error. Runs on the caller's thread; the database lock is
// taken per read, never across the model call.
Result<std::optional<db::NewSummary>> write_summary(db::SettingsStore& settings, db::Database& db,
                                                    std::int64_t meeting_id, const OnSummaryProgress& on_progress = {},
                                                    std::optional<std::int64_t> template_id = std::nullopt);

}  // namespace corvane::ai
