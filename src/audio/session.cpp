#include "audio/session.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "audio/disk_space.h"
#include "platform/files.h"
#include "util/log.h"
#include "util/utf8.h"

namespace corvane::audio {

namespace {

constexpr const char* kTarget = "corvane::audio::state";
constexpr const char* kWriteFailedText = "Recording stopped: the audio file could not be written: ";
// A write may fail before the start that set up the recording has stored it.
constexpr int kRegistrationWaits = 200;
constexpr std::chrono::milliseconds kRegistrationPoll{25};
constexpr const char* kMicrophoneLostText = "Microphone disconnected — recording the computer's audio only";
constexpr const char* kSystemAudioLostText = "Computer audio disconnected — recording the microphone only";
constexpr const char* kOnlyStreamLostText = "Microphone disconnected — nothing more is being recorded";
constexpr const char* kLowDiskText = "Disk almost full — less than an hour of recording still fits";
// How far a live listener may fall behind: half a minute of audio at the
// usual 48 kHz.
constexpr std::size_t kLiveBacklogFrames = std::size_t{30} * 48000;
constexpr const char* kSystemAudioHint =
    ". Check that PulseAudio or PipeWire is running and an output device is available.";

// Takes the recording out of the state after stop: stop flag, streams
// released, writer joined.
WriterResult finish_capture(ActiveRecording& recording) {
  recording.stop_flag->store(true);
  recording.release_streams();
  return recording.writer_handle.join();
}

// A capture whose start failed after it began: stopped, waited for, and its
// file removed.
void discard_capture(Capture& capture, const Flag& stop_flag, const std::filesystem::path& file) {
  stop_flag->store(true);
  capture.mic_stream.reset();
  capture.system_stream.reset();
  (void)capture.writer.join();
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

// The file keeps what was written before the failure and the meeting is
// completed with it, the way a stop completes it; the interface is told why
// the recording ended.
void report_write_failure(protocol::EventSink& events, std::int64_t meeting_id, const std::string& error) {
  log::error(kTarget, "recording {} ended: {}", meeting_id, error);
  std::string message = error == kDiskFullText ? error : kWriteFailedText + error;
  events.emit("recording-error", Json{{"meeting_id", meeting_id}, {"message", message}});
}

// Stops a recording taken out of the state: the file is finished, the meeting
// completed with the audio that reached the file, "recording-stopped" sent,
// and a writer failure reported as an event.
Status complete_recording(protocol::EventSink& events, db::Database& db, ActiveRecording& recording) {
  auto written = finish_capture(recording);
  auto duration = static_cast<std::int64_t>(recording.elapsed_seconds());
  // Stopped whatever the database says; a row it could not complete is
  // recovered at the next start.
  auto stored = db.update_meeting_on_stop(recording.meeting_id, path_text(recording.file_path), duration);
  events.emit("recording-stopped", Json{{"meeting_id", recording.meeting_id}});
  if (!written) report_write_failure(events, recording.meeting_id, written.error());
  return stored;
}

// Runs `use` on the state's recording whose stop flag is `stop_flag`, under
// the state's lock; a start still registering it is waited for. False when
// that recording is no longer (or never became) the active one.
template <typename Use>
bool with_recording_of(RecordingState& state, const Flag& stop_flag, Use&& use) {
  for (int attempt = 0; attempt < kRegistrationWaits; ++attempt) {
    auto guard = state.lock();
    if (!guard) return false;
    auto& active = guard->active();
    if (active && active->stop_flag == stop_flag) {
      use(active);
      return true;
    }
    if (!guard->starting()) return false;
    std::this_thread::sleep_for(kRegistrationPoll);
  }
  return false;
}

// Takes the recording whose stop flag is `stop_flag` out of the state; none
// when a stop took it first.
std::optional<ActiveRecording> take_recording_of(RecordingState& state, const Flag& stop_flag) {
  std::optional<ActiveRecording> taken;
  with_recording_of(state, stop_flag, [&taken](std::optional<ActiveRecording>& active) { taken.swap(active); });
  return taken;
}

std::string stream_lost_text(CaptureSide side, bool stereo) {
  if (side == CaptureSide::SystemAudio) return kSystemAudioLostText;
  return stereo ? kMicrophoneLostText : kOnlyStreamLostText;
}

// What the writer thread hands over when a write fails during a recording:
// the recording is ended on the async pool, since the writer cannot wait for
// itself.
WriteFailureHandler end_on_write_failure(const SessionContext& session, RecordingState& state, db::Database& db,
                                         const Flag& stop_flag) {
  std::weak_ptr<std::atomic<bool>> flag = stop_flag;
  // The error comes again from the writer's result when the recording is
  // completed.
  return [&events = session.events, &pool = session.async_pool, &state, &db, flag](const std::string&) {
    pool.post([&events, &state, &db, flag] {
      auto still_running = flag.lock();
      if (!still_running) return;
      auto recording = take_recording_of(state, still_running);
      if (!recording) return;
      if (auto stored = complete_recording(events, db, *recording); !stored) {
        log::error(kTarget, "could not store the end of recording {}: {}", recording->meeting_id,
                   stored.error().display());
      }
    });
  };
}

// Sends "recording-warning" for the recording of `flag` from the async pool:
// the audio and writer threads that notice must not wait for the state.
// `text` is given whether the recording is in stereo.
void post_warning(protocol::EventSink& events, util::TaskPool& pool, RecordingState& state,
                  std::weak_ptr<std::atomic<bool>> flag, std::function<std::string(bool stereo)> text) {
  pool.post([&events, &state, flag = std::move(flag), text = std::move(text)] {
    auto still_running = flag.lock();
    if (!still_running || still_running->load()) return;
    std::optional<Json> warning;
    with_recording_of(state, still_running, [&](std::optional<ActiveRecording>& active) {
      warning = Json{{"meeting_id", active->meeting_id}, {"message", text(active->system_stream != nullptr)}};
    });
    if (!warning) return;
    log::warn(kTarget, "recording {}: {}", (*warning)["meeting_id"].get<std::int64_t>(),
              (*warning)["message"].get<std::string>());
    events.emit("recording-warning", *warning);
  });
}

// What a running capture reports: a failed write ends the recording, a lost
// stream or a filling disk is a warning while it goes on.
CaptureHandlers recording_handlers(const SessionContext& session, RecordingState& state, db::Database& db,
                                   const Flag& stop_flag) {
  std::weak_ptr<std::atomic<bool>> flag = stop_flag;
  return {
      .on_write_failure = end_on_write_failure(session, state, db, stop_flag),
      .on_stream_lost =
          [&events = session.events, &pool = session.async_pool, &state, flag](CaptureSide side) {
            post_warning(events, pool, state, flag, [side](bool stereo) { return stream_lost_text(side, stereo); });
          },
      .on_low_disk =
          [&events = session.events, &pool = session.async_pool, &state, flag] {
            post_warning(events, pool, state, flag, [](bool) { return std::string(kLowDiskText); });
          },
      .on_levels = send_levels(session.writer_events),
  };
}

// A recording needs room for itself and for the database to record its end.
Status require_disk_room(const std::filesystem::path& recordings) {
  auto free = free_bytes(recordings);
  if (!free || *free > kDatabaseReserveBytes) return {};
  return fail(
      AppError::io("Not enough free disk space to record: " + std::to_string(*free / (std::uint64_t{1024} * 1024)) +
                   " MB left in " + recordings.string()));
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

std::string path_text(const std::filesystem::path& path) { return util::decode_utf8_lossy(path.native()); }

Result<db::Meeting> start_recording(const SessionContext& session, RecordingState& state, db::Database& db,
                                    const DeviceChoice& devices, bool capture_system, bool automatic) {
  {
    CORVANE_TRY(guard, state.lock());
    if (guard.active() || guard.starting()) return fail(AppError::audio("Already recording"));
    guard.starting() = true;
  }
  // Two starts at once would share the temporary file and the second would
  // replace the first's recording; the second is refused until this one ends.
  StartInProgress in_progress{state};

  const auto& recordings = session.recordings_dir;
  std::error_code error;
  std::filesystem::create_directories(recordings, error);
  if (error) return fail(AppError::io(os_error_text(error.value())));
  auto temporary_path = recordings / ("_recording_" + std::to_string(platform::current_process_id()) + ".wav");

  auto stop_flag = make_flag();
  auto pause_flag = make_flag();
  CORVANE_CHECK(require_disk_room(recordings));
  auto handlers = recording_handlers(session, state, db, stop_flag);
  std::shared_ptr<util::SampleHandoff> live_feed;
  if (session.listener && session.listener->wants_audio()) {
    live_feed = std::make_shared<util::SampleHandoff>(kLiveBacklogFrames);
    handlers.live_feed = live_feed;
  }
  auto capture = start_capture(devices.microphone, capture_system, temporary_path, stop_flag, pause_flag,
                               std::move(handlers), devices.system_audio);
  if (!capture) return fail(AppError::audio(capture.error()));

  if (capture->system_warning) {
    discard_capture(*capture, stop_flag, temporary_path);
    return fail(AppError::audio("System audio capture unavailable: " + *capture->system_warning + kSystemAudioHint));
  }

  // From here a failure stops the capture, removes its file and the meeting
  // row made for it: a start that failed leaves nothing behind.
  auto meeting = db.create_meeting();
  if (!meeting) {
    discard_capture(*capture, stop_flag, temporary_path);
    return fail(meeting.error());
  }
  auto abandon = [&](AppError failure) -> Result<db::Meeting> {
    if (auto deleted = db.delete_meeting(meeting->id); !deleted) {
      log::warn(kTarget, "could not remove meeting {} of a failed start: {}", meeting->id, deleted.error().display());
    }
    return fail(std::move(failure));
  };
  auto final_path = recordings / (std::to_string(meeting->id) + ".wav");
  std::filesystem::rename(temporary_path, final_path, error);
  if (error) {
    discard_capture(*capture, stop_flag, temporary_path);
    return abandon(AppError::io(os_error_text(error.value())));
  }

  auto guard = state.lock();
  if (!guard) {
    discard_capture(*capture, stop_flag, final_path);
    return abandon(std::move(guard.error()));
  }
  guard->active() = ActiveRecording{std::move(capture->mic_stream),
                                    std::move(capture->system_stream),
                                    std::move(capture->writer),
                                    final_path,
                                    std::chrono::steady_clock::now(),
                                    stop_flag,
                                    pause_flag,
                                    meeting->id,
                                    automatic,
                                    std::move(capture->link)};
  Json started{{"meeting_id", meeting->id}};
  if (automatic) started["automatic"] = true;
  session.events.emit("recording-started", started);
  if (live_feed) session.listener->recording_started(meeting->id, live_feed, capture->sample_rate, capture->stereo);
  log::info(kTarget, "recording meeting {} into {}", meeting->id, final_path.string());
  return std::move(*meeting);
}

Result<db::Meeting> stop_recording(const SessionContext& session, RecordingState& state, db::Database& db) {
  std::optional<ActiveRecording> recording;
  {
    CORVANE_TRY(guard, state.lock());
    recording.swap(guard.active());
  }
  if (!recording) return fail(AppError::audio("Not recording"));

  // A writer that failed still leaves a complete file of what it wrote: the
  // meeting is completed with it, and the failure goes out as an event.
  CORVANE_CHECK(complete_recording(session.events, db, *recording));

  CORVANE_TRY(meeting, db.get_meeting(recording->meeting_id));
  if (!meeting) return fail(AppError::general("Meeting not found after stop"));
  return *meeting;
}

Status pause_recording(protocol::EventSink& events, RecordingState& state) {
  CORVANE_TRY(guard, state.lock());
  if (!guard.active()) return fail(AppError::audio("Not recording"));
  guard.active()->pause_flag->store(true);
  events.emit("recording-paused", Json(nullptr));
  return {};
}

namespace {

// Puts the streams opened again in place of the dead ones, which are left in
// `reopened` to be released once the lock is let go.
void install(ActiveRecording& active, ReopenedStreams& reopened) {
  if (reopened.mic_stream) std::swap(active.mic_stream, reopened.mic_stream);
  if (reopened.system_stream) std::swap(active.system_stream, reopened.system_stream);
}

// The warnings that still hold for the sides that stayed lost.
std::vector<Json> remaining_warnings(const ActiveRecording& active) {
  std::vector<Json> warnings;
  bool stereo = active.system_stream != nullptr;
  auto warn_if = [&](const Flag& lost, CaptureSide side) {
    if (!lost->load()) return;
    warnings.push_back(Json{{"meeting_id", active.meeting_id}, {"message", stream_lost_text(side, stereo)}});
  };
  warn_if(active.link->mic_lost, CaptureSide::Microphone);
  if (stereo) warn_if(active.link->system_lost, CaptureSide::SystemAudio);
  return warnings;
}

}  // namespace

Status resume_recording(protocol::EventSink& events, RecordingState& state) {
  std::shared_ptr<CaptureLink> link;
  Flag stop_flag;
  {
    CORVANE_TRY(guard, state.lock());
    if (!guard.active()) return fail(AppError::audio("Not recording"));
    link = guard.active()->link;
    stop_flag = guard.active()->stop_flag;
  }
  // Opened outside the lock: the audio server may take a moment to answer.
  ReopenedStreams reopened;
  if (link) reopened = reopen_lost_sides(*link);

  std::vector<Json> warnings;
  {
    CORVANE_TRY(guard, state.lock());
    auto& active = guard.active();
    if (!active || active->stop_flag != stop_flag) return fail(AppError::audio("Not recording"));
    install(*active, reopened);
    if (active->link) warnings = remaining_warnings(*active);
    active->pause_flag->store(false);
  }
  events.emit("recording-resumed", Json(nullptr));
  for (const auto& warning : warnings) events.emit("recording-warning", warning);
  return {};
}

Result<std::optional<RecordingStatus>> get_recording_status(RecordingState& state) {
  CORVANE_TRY(guard, state.lock());
  const auto& active = guard.active();
  if (!active) return std::optional<RecordingStatus>();
  return std::optional<RecordingStatus>(
      RecordingStatus{active->meeting_id, active->elapsed_seconds(), active->pause_flag->load(), active->automatic});
}

std::optional<std::int64_t> finalize_active_recording(RecordingState& state, db::Database* db) {
  auto guard = state.lock();
  if (!guard) return std::nullopt;
  std::optional<ActiveRecording> recording;
  recording.swap(guard->active());
  if (!recording) return std::nullopt;

  auto written = finish_capture(*recording);
  if (!written) log::warn(kTarget, "recording {} ended with: {}", recording->meeting_id, written.error());
  if (!db) return std::nullopt;
  auto duration = static_cast<std::int64_t>(recording->elapsed_seconds());
  if (auto stored = db->update_meeting_on_stop(recording->meeting_id, path_text(recording->file_path), duration);
      !stored) {
    log::warn(kTarget, "could not store the end of recording {}: {}", recording->meeting_id, stored.error().display());
    return std::nullopt;
  }
  return recording->meeting_id;
}

}  // namespace corvane::audio
