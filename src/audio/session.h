// A recording session: starting, pausing, resuming and stopping the one
// recording, and finalising it when the application quits.
//
// Threads: called from the async pool (the commands) and from the quit path.
// Each takes the RecordingState lock only for short sections, except
// finalize_active_recording (see state.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/devices.h"
#include "audio/state.h"
#include "db/connection.h"
#include "db/records.h"
#include "protocol/events.h"
#include "util/error.h"
#include "util/task_pool.h"

namespace corvane::audio {

// Hears a recording as it is written: the live transcript.
class RecordingListener {
 public:
  virtual ~RecordingListener() = default;
  // Asked before a recording starts: whether it is to be heard at all.
  virtual bool wants_audio() = 0;
  // Once the recording's meeting exists: `feed` carries every frame the
  // writer writes, in the file's format, and is closed when the writer ends.
  virtual void recording_started(std::int64_t meeting_id, std::shared_ptr<util::SampleHandoff> feed,
                                 std::uint32_t sample_rate, bool stereo) = 0;
};

// What starting and stopping use besides the state and the database: where
// the events go, the pool that ends a recording whose file cannot be written,
// and the recordings folder. `writer_events` takes the events the writer
// sends (the level readings) and must never keep it waiting; `listener`, when
// there is one, hears each recording.
struct SessionContext {
  protocol::EventSink& events;
  util::TaskPool& async_pool;
  std::filesystem::path recordings_dir;
  protocol::EventSink& writer_events;
  std::shared_ptr<RecordingListener> listener;
};

struct RecordingStatus {
  std::int64_t meeting_id = 0;
  std::uint64_t elapsed_seconds = 0;
  bool is_paused = false;
  bool automatic = false;
};

// Starts capturing into a new meeting on `devices` (a microphone named there
// must exist; a system-audio device that is gone gives way to the default);
// the meeting as created. An automatic
// recording (one started for a detected meeting) says so in its
// "recording-started" event and its status.
Result<db::Meeting> start_recording(const SessionContext& session, RecordingState& state, db::Database& db,
                                    const DeviceChoice& devices, bool capture_system, bool automatic = false);
// Finishes the file and the meeting row; the meeting as it is afterwards.
Result<db::Meeting> stop_recording(const SessionContext& session, RecordingState& state, db::Database& db);
Status pause_recording(protocol::EventSink& events, RecordingState& state);
// Carries on after a pause. A side whose device went away is opened again
// first, on its device if it came back or on the current default; one that
// still cannot be opened is warned about again after "recording-resumed".
Status resume_recording(protocol::EventSink& events, RecordingState& state);
// None when not recording.
Result<std::optional<RecordingStatus>> get_recording_status(RecordingState& state);

// At quit: completes an active recording's file and meeting row, ignoring
// every failure, without events. The meeting whose recording it ended and
// stored as ended, if any.
std::optional<std::int64_t> finalize_active_recording(RecordingState& state, db::Database* db);

// A path as text, with invalid UTF-8 sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace corvane::audio
