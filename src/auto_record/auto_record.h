// Recordings that start and stop with a detected meeting, when the setting
// "auto_record" is "record": a meeting whose session begins while nothing
// is recording starts a recording titled after it; when that meeting's
// session ends (it has been gone for "auto_stop_seconds", default 60) the
// recording is stopped, and the usual road after a stop (transcription, a
// summary) follows from its "recording-stopped" event. A recording the user
// started is never stopped here. "suggest" (the default) and "off" leave
// recording to the user; notifications/ makes the suggestion.
#pragma once

#include <memory>
#include <string_view>

#include "audio/session.h"
#include "audio/state.h"
#include "db/connection.h"
#include "db/setting_defaults.h"
#include "protocol/events.h"
#include "util/background.h"

namespace corvane::auto_record {

inline constexpr std::string_view kModeSetting = db::setting::kAutoRecord.key;
inline constexpr std::string_view kGraceSetting = db::setting::kAutoStopSeconds.key;

enum class Mode { Off, Suggest, Record };
// The setting's value as a mode; unset or unknown means Suggest.
Mode mode_from_setting(const std::optional<std::string>& value);

struct AutoRecordContext {
  audio::SessionContext session;
  audio::RecordingState& recording_state;
  std::shared_ptr<db::Database> database;
  util::StartBackground start_background;
};

// Follows "meeting-detection-changed" on `events` and keeps the sessions on
// a background task of its own, which starts and stops the recordings.
void start_auto_record(protocol::EventBus& events, AutoRecordContext context);

}  // namespace corvane::auto_record
