#include "commands/recording.h"

#include "app/app.h"
#include "audio/devices.h"
#include "audio/session.h"
#include "audio/state.h"
#include "commands/encode.h"
#include "db/connection.h"
#include "platform/process.h"

namespace corvane::commands::recording {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;
using audio::RecordingState;

namespace {

Result<Json> start_recording(App& app, const Args& args) {
  CORVANE_TRY(state, app.require<RecordingState>());
  CORVANE_TRY(db, app.require<db::Database>());
  CORVANE_TRY(meeting, audio::start_recording(app, *state, *db, args.optional_text("micDeviceId"),
                                              args.optional_boolean("captureSystemAudio").value_or(true)));
  return Json{{"meeting", to_json(meeting)}};
}

Result<Json> stop_recording(App& app, const Args&) {
  CORVANE_TRY(state, app.require<RecordingState>());
  CORVANE_TRY(db, app.require<db::Database>());
  CORVANE_TRY(meeting, audio::stop_recording(app, *state, *db));
  return to_json(meeting);
}

Result<Json> pause_recording(App& app, const Args&) {
  CORVANE_TRY(state, app.require<RecordingState>());
  CORVANE_CHECK(audio::pause_recording(app, *state));
  return Json(nullptr);
}

Result<Json> resume_recording(App& app, const Args&) {
  CORVANE_TRY(state, app.require<RecordingState>());
  CORVANE_CHECK(audio::resume_recording(app, *state));
  return Json(nullptr);
}

Result<Json> get_recording_status(App& app, const Args&) {
  CORVANE_TRY(state, app.require<RecordingState>());
  CORVANE_TRY(status, audio::get_recording_status(*state));
  if (!status) return Json(nullptr);
  return Json{{"meeting_id", status->meeting_id},
              {"elapsed_seconds", status->elapsed_seconds},
              {"is_paused", status->is_paused}};
}

Result<Json> list_audio_devices(App&, const Args&) {
  auto devices = audio::list_all_devices();
  if (!devices) return fail(AppError::audio(devices.error()));
  Json list = Json::array();
  for (const auto& device : *devices) {
    list.push_back(Json{{"id", device.id},
                        {"name", device.name},
                        {"is_default", device.is_default},
                        {"device_type", device.device_type}});
  }
  return list;
}

Result<Json> check_audio_permissions(App& app, const Args&) {
  CORVANE_TRY(status, audio::check_audio_permissions(app.recordings_dir()));
  return Json{{"microphone", status.microphone},
              {"system_audio", status.system_audio},
              {"error", status.error ? Json(*status.error) : Json(nullptr)}};
}

// On Linux both privacy panes are the sound settings: the first sound
// settings program that is installed.
Result<Json> open_sound_settings(App&, const Args&) {
  struct Program {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Program programs[] = {{"pavucontrol", {}}, {"gnome-control-center", {"sound"}}};
  for (const auto& program : programs) {
    if (!platform::is_on_path(program.name)) continue;
    if (auto started = platform::start_detached(program.name, program.arguments); !started) {
      return fail(AppError::general("Failed to open System Settings: " + started.error()));
    }
    return Json(nullptr);
  }
  return fail(AppError::general(
      "Failed to open System Settings: no sound settings program found (pavucontrol or gnome-control-center)"));
}

}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"start_recording",
                  RunMode::Async,
                  {{"micDeviceId", ArgType::Text, true}, {"captureSystemAudio", ArgType::Boolean, true}},
                  start_recording});
  dispatcher.add({"stop_recording", RunMode::Async, {}, stop_recording});
  dispatcher.add({"pause_recording", RunMode::Async, {}, pause_recording});
  dispatcher.add({"resume_recording", RunMode::Async, {}, resume_recording});
  dispatcher.add({"get_recording_status", RunMode::Async, {}, get_recording_status});
  dispatcher.add({"list_audio_devices", RunMode::Sync, {}, list_audio_devices});
  dispatcher.add({"check_audio_permissions", RunMode::Async, {}, check_audio_permissions});
  dispatcher.add({"open_microphone_permission_settings", RunMode::Sync, {}, open_sound_settings});
  dispatcher.add({"open_audio_permission_settings", RunMode::Sync, {}, open_sound_settings});
}

}  // namespace corvane::commands::recording
