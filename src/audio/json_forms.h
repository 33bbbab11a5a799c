// The JSON forms of the recorder's state, as the commands answer them.
#pragma once

#include <optional>
#include <vector>

#include "audio/devices.h"
#include "audio/session.h"
#include "util/json.h"

namespace corvane::audio {

// { meeting_id, elapsed_seconds, is_paused }, or null when nothing records.
Json to_json(const std::optional<RecordingStatus>& status);
// [{ id, name, is_default, device_type }]
Json to_json(const std::vector<AudioDevice>& devices);
// { microphone, system_audio, error }
Json to_json(const AudioPermissionStatus& status);

}  // namespace corvane::audio
