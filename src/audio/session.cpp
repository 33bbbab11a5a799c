#include "audio/session.h"

#include <unistd.h>

#include "app/log.h"

namespace corvane::audio {

namespace {

constexpr const char* kTarget = "corvane::audio::state";
constexpr const char* kSystemAudioHint =
    ". Check that PulseAudio or PipeWire is running and an output device is available.";

// Length of the valid UTF-8 sequence at `text[i]`, or 0.
std::size_t utf8_sequence_length(const std::string& text, std::size_t i) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  }
  return length;
}

// Takes the recording out of the state after stop: stop flag, streams
// released, writer joined.
WriterResult finish_capture(ActiveRecording& recording) {
  recording.stop_flag->store(true);
  recording.release_streams();
  return recording.writer_handle.join();
}

// Clears the state's starting mark when a start returns, whatever the outcome.
struct StartInProgress {
  RecordingState& state;
  explicit StartInProgress(RecordingState& starting) : state(starting) {}
  StartInProgress(const StartInProgress&) = delete;
  StartInProgress& operator=(const StartInProgress&) = delete;
  ~StartInProgress() {
    if (auto guard = state.lock()) guard->starting() = false;
  }
};

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (std::size_t length = utf8_sequence_length(raw, i)) {
      text.append(raw, i, length);
      i += length;
    } else {
      text += "\xef\xbf\xbd";
      ++i;
    }
  }
  return text;
}

Result<db::Meeting> start_recording(app::App& app, RecordingState& state, db::Database& db,
                                    const std::optional<std::string>& mic_device_id, bool capture_system) {
  {
    CORVANE_TRY(guard, state.lock());
    if (guard.active() || guard.starting()) return fail(AppError::audio("Already recording"));
    guard.starting() = true;
  }
  // Two starts at once would share the temporary file and the second would
  // replace the first's recording; the second is refused until this one ends.
  StartInProgress in_progress{state};

  auto recordings = app.recordings_dir();
  std::error_code error;
  std::filesystem::create_directories(recordings, error);
  if (error) return fail(AppError::io(os_error_text(error.value())));
  auto temporary_path = recordings / ("_recording_" + std::to_string(getpid()) + ".wav");

  auto stop_flag = make_flag();
  auto pause_flag = make_flag();
  auto capture = start_capture(mic_device_id, capture_system, temporary_path, stop_flag, pause_flag);
  if (!capture) return fail(AppError::audio(capture.error()));

  if (capture->system_warning) {
    stop_flag->store(true);
    capture->mic_stream.reset();
    capture->system_stream.reset();
    (void)capture->writer.join();
    std::filesystem::remove(temporary_path, error);
    return fail(AppError::audio("System audio capture unavailable: " + *capture->system_warning + kSystemAudioHint));
  }

  // From here a failure drops the capture without the stop flag: the queue
  // closes with the streams and the writer finishes the file on its own.
  CORVANE_TRY(meeting, db.create_meeting());
  auto final_path = recordings / (std::to_string(meeting.id) + ".wav");
  std::filesystem::rename(temporary_path, final_path, error);
  if (error) return fail(AppError::io(os_error_text(error.value())));

  CORVANE_TRY(guard, state.lock());
  guard.active() = ActiveRecording{std::move(capture->mic_stream),
                                   std::move(capture->system_stream),
                                   std::move(capture->writer),
                                   final_path,
                                   std::chrono::steady_clock::now(),
                                   stop_flag,
                                   pause_flag,
                                   meeting.id};
  app.emit("recording-started", Json{{"meeting_id", meeting.id}});
  log::info(kTarget, "recording meeting {} into {}", meeting.id, final_path.string());
  return meeting;
}

Result<db::Meeting> stop_recording(app::App& app, RecordingState& state, db::Database& db) {
  std::optional<ActiveRecording> recording;
  {
    CORVANE_TRY(guard, state.lock());
    recording.swap(guard.active());
  }
  if (!recording) return fail(AppError::audio("Not recording"));

  if (auto written = finish_capture(*recording); !written) return fail(AppError::audio(written.error()));
  auto duration = static_cast<std::int64_t>(recording->elapsed_seconds());
  CORVANE_CHECK(db.update_meeting_on_stop(recording->meeting_id, path_text(recording->file_path), duration));
  app.emit("recording-stopped", Json{{"meeting_id", recording->meeting_id}});

  CORVANE_TRY(meeting, db.get_meeting(recording->meeting_id));
  if (!meeting) return fail(AppError::general("Meeting not found after stop"));
  return *meeting;
}

namespace {

Status set_paused(app::App& app, RecordingState& state, bool paused) {
  CORVANE_TRY(guard, state.lock());
  if (!guard.active()) return fail(AppError::audio("Not recording"));
  guard.active()->pause_flag->store(paused);
  app.emit(paused ? "recording-paused" : "recording-resumed", Json(nullptr));
  return {};
}

}  // namespace

Status pause_recording(app::App& app, RecordingState& state) { return set_paused(app, state, true); }

Status resume_recording(app::App& app, RecordingState& state) { return set_paused(app, state, false); }

Result<std::optional<RecordingStatus>> get_recording_status(RecordingState& state) {
  CORVANE_TRY(guard, state.lock());
  const auto& active = guard.active();
  if (!active) return std::optional<RecordingStatus>();
  return std::optional<RecordingStatus>(
      RecordingStatus{active->meeting_id, active->elapsed_seconds(), active->pause_flag->load()});
}

void finalize_active_recording(RecordingState& state, db::Database* db) {
  auto guard = state.lock();
  if (!guard) return;
  std::optional<ActiveRecording> recording;
  recording.swap(guard->active());
  if (!recording) return;

  auto written = finish_capture(*recording);
  if (!written) log::warn(kTarget, "recording {} ended with: {}", recording->meeting_id, written.error());
  if (!db) return;
  auto duration = static_cast<std::int64_t>(recording->elapsed_seconds());
  if (auto stored = db->update_meeting_on_stop(recording->meeting_id, path_text(recording->file_path), duration);
      !stored) {
    log::warn(kTarget, "could not store the end of recording {}: {}", recording->meeting_id, stored.error().display());
  }
}

}  // namespace corvane::audio
