/*
 * Binds the recording commands to one context holding the database handle, the recording state and
 * the session. Start and stop need the opened database and pass session, state and database
 * together to the audio layer. Pause, resume and status work only on the state and the session's
 * events. check_sound refuses while a recording is active or starting, then runs a fixed-length
 * level check with the devices chosen in settings. Device listing and the settings shortcuts run
 * sync, check_sound runs on the long mode, and the rest run async.
 */
#include "commands/recording.h"

#include "audio/devices.h"
#include "audio/json_forms.h"
#include "audio/session.h"
#include "audio/state.h"
#include "commands/bound.h"
#include "db/json_forms.h"
#include "db/opened.h"
#include "platform/system_settings.h"

namespace corvane::commands::recording {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

Result<Json> start_recording(const RecordingContext& context, const Args& args) {
  // Fails before any device is chosen when the database is missing or not opened.
  CORVANE_TRY(db, db::opened(context.database));
  // A microphone the page names must exist; the settings' choices give way
  // to the defaults when their devices are gone.
  auto devices = audio::chosen_devices(*db);
  // Only the microphone can be overridden by the page. Without micDeviceId, the settings' choice
  // stays.
  if (auto named = args.optional_text("micDeviceId")) devices.microphone = named;
  // captureSystemAudio is true when the page leaves it out.
  CORVANE_TRY(meeting, audio::start_recording(context.session, context.state, *db, devices,
                                              args.optional_boolean("captureSystemAudio").value_or(true)));
  // The new meeting is wrapped under a meeting key, while stop_recording answers with the bare
  // meeting record.
  return Json{{"meeting", db::to_json(meeting)}};
}

Result<Json> stop_recording(const RecordingContext& context, const Args&) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(meeting, audio::stop_recording(context.session, context.state, *db));
  return db::to_json(meeting);
}

Result<Json> pause_recording(const RecordingContext& context, const Args&) {
  // Pause and resume need no database, only the state and the session's event channel.
  CORVANE_CHECK(audio::pause_recording(context.session.events, context.state));
  return Json(nullptr);
}

Result<Json> resume_recording(const RecordingContext& context, const Args&) {
  CORVANE_CHECK(audio::resume_recording(context.session.events, context.state));
  return Json(nullptr);
}

Result<Json> get_recording_status(const RecordingContext& context, const Args&) {
  CORVANE_TRY(status, audio::get_recording_status(context.state));
  return audio::to_json(status);
}

Result<Json> list_audio_devices(const RecordingContext&, const Args&) {
  auto devices = audio::list_all_devices();
  // The device list's error is a string, wrapped here as an audio error rather than a general one.
  if (!devices) return fail(AppError::audio(devices.error()));
  return audio::to_json(*devices);
}

Result<Json> check_audio_permissions(const RecordingContext& context, const Args&) {
  CORVANE_TRY(status, audio::check_audio_permissions(context.session.recordings_dir));
  return audio::to_json(status);
}

// Long enough to say a sentence and watch the meters move.
constexpr std::chrono::seconds kSoundCheckLength{6};

// The setup's "say something" check: the meters move while it lasts, and it
// leaves no recording behind. It stays out of a recording's way.
Result<Json> check_sound(const RecordingContext& context, const Args&) {
  {
    // The guard lives only in this block, so the state lock is released before the six-second
    // check begins and is not held while it runs.
    CORVANE_TRY(guard, context.state.lock());
    // A recording still starting counts as busy, just as an active one does.
    if (guard.active() || guard.starting()) return fail(AppError::audio("Already recording"));
  }
  CORVANE_TRY(db, db::opened(context.database));
  // Level readings go out through the session's writer events while the check lasts.
  CORVANE_TRY(status, audio::check_sound(context.session.recordings_dir, audio::chosen_devices(*db), kSoundCheckLength,
                                         audio::send_levels(context.session.writer_events)));
  return audio::to_json(status);
}

// Both privacy panes are the same settings on Linux.
Result<Json> open_sound_settings(const RecordingContext&, const Args&) {
  // The platform's error text is appended to the message the page sees.
  if (auto opened = platform::open_sound_settings(); !opened) {
    return fail(AppError::general("Failed to open System Settings: " + opened.error()));
  }
  return Json(nullptr);
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, const RecordingContext& context) {
  // Both arguments are marked optional, matching the optional reads in start_recording.
  dispatcher.add({"start_recording",
                  RunMode::Async,
                  {{"micDeviceId", ArgType::Text, true}, {"captureSystemAudio", ArgType::Boolean, true}},
                  bound(context, start_recording)});
  dispatcher.add({"stop_recording", RunMode::Async, {}, bound(context, stop_recording)});
  dispatcher.add({"pause_recording", RunMode::Async, {}, bound(context, pause_recording)});
  dispatcher.add({"resume_recording", RunMode::Async, {}, bound(context, resume_recording)});
  dispatcher.add({"get_recording_status", RunMode::Async, {}, bound(context, get_recording_status)});
  dispatcher.add({"list_audio_devices", RunMode::Sync, {}, bound(context, list_audio_devices)});
  dispatcher.add({"check_audio_permissions", RunMode::Async, {}, bound(context, check_audio_permissions)});
  dispatcher.add({"check_sound", RunMode::Long, {}, bound(context, check_sound)});
  // Two command names are registered for this one handler.
  dispatcher.add({"open_microphone_permission_settings", RunMode::Sync, {}, bound(context, open_sound_settings)});
  dispatcher.add({"open_audio_permission_settings", RunMode::Sync, {}, bound(context, open_sound_settings)});
}

}  // namespace corvane::commands::recording
