/*
 * Builds the JSON answers for recording status, device lists and permission checks, mapping absent
 * values to JSON null.
 */
#include "audio/json_forms.h"

namespace corvane::audio {

Json to_json(const std::optional<RecordingStatus>& status) {
  if (!status) return Json(nullptr);
  Json json{{"meeting_id", status->meeting_id},
            {"elapsed_seconds", status->elapsed_seconds},
            {"is_paused", status->is_paused}};
  // Only an automatic recording says so: a user's reads as it always has.
  if (status->automatic) json["automatic"] = true;
  return json;
}

// An empty device list gives an empty array, not null.
Json to_json(const std::vector<AudioDevice>& devices) {
  Json list = Json::array();
  for (const auto& device : devices) {
    list.push_back(Json{{"id", device.id},
                        {"name", device.name},
                        {"is_default", device.is_default},
                        {"device_type", device.device_type}});
  }
  return list;
}

Json to_json(const AudioPermissionStatus& status) {
  // A missing error is sent as null rather than left out, so the key is always present.
  return Json{{"microphone", status.microphone},
              {"system_audio", status.system_audio},
              {"error", status.error ? Json(*status.error) : Json(nullptr)}};
}

}  // namespace corvane::audio
