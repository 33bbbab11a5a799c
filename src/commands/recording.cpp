#include "commands/recording.h"

#include "app/app.h"
#include "audio/devices.h"
#include "audio/json_forms.h"
#include "audio/session.h"
#include "audio/state.h"
#include "db/json_forms.h"
#include "db/connection.h"
#include "platform/system_settings.h"

namespace corvane::commands::recording {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;

namespace {

Result<Json> start_recording(App& app, const Args& args) {
  CORVANE_TRY(db, app.database());
  CORVANE_TRY(meeting, audio::start_recording(app, app.recording_state(), *db, args.optional_text("micDeviceId"),
                                              args.optional_boolean("captureSystemAudio").value_or(true)));
  return Json{{"meeting", db::to_json(meeting)}};
}

Result<Json> stop_recording(App& app, const Args&) {
  CORVANE_TRY(db, app.database());
  CORVANE_TRY(meeting, audio::stop_recording(app, app.recording_state(), *db));
  return db::to_json(meeting);
}

Result<Json> pause_recording(App& app, const Args&) {
  CORVANE_CHECK(audio::pause_recording(app, app.recording_state()));
  return Json(nullptr);
}

Result<Json> resume_recording(App& app, const Args&) {
  CORVANE_CHECK(audio::resume_recording(app, app.recording_state()));
  return Json(nullptr);
}

Result<Json> get_recording_status(App& app, const Args&) {
  CORVANE_TRY(status, audio::get_recording_status(app.recording_state()));
  return audio::to_json(status);
}

Result<Json> list_audio_devices(App&, const Args&) {
  auto devices = audio::list_all_devices();
  if (!devices) return fail(AppError::audio(devices.error()));
  return audio::to_json(*devices);
}

Result<Json> check_audio_permissions(App& app, const Args&) {
  CORVANE_TRY(status, audio::check_audio_permissions(app.recordings_dir()));
  return audio::to_json(status);
}

// Both privacy panes are the same settings on Linux.
Result<Json> open_sound_settings(App&, const Args&) {
  if (auto opened = platform::open_sound_settings(); !opened) {
    return fail(AppError::general("Failed to open System Settings: " + opened.error()));
  }
  return Json(nullptr);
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
