// transcribe_meeting: a recorded meeting to a stored transcript and, when AI
// summaries are enabled, on to its summary.
#pragma once

#include <cstdint>

#include "app/app.h"
#include "util/error.h"

namespace corvane::transcribe {

// The whole run for one meeting; returns when transcription and, if enabled,
// summarisation are over. A second run for a meeting whose run is still going
// is refused.
Status transcribe_meeting(app::App& app, std::int64_t meeting_id);

}  // namespace corvane::transcribe
