// The process-wide recording state: a lock around the one recording that may
// be in progress.
//
// Threads: the recording commands take the lock for short sections; only the
// quit-time finalisation holds it while it waits for the writer and writes
// the database (this lock first, then the database's).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/capture.h"
#include "platform/audio_io.h"
#include "util/error.h"

namespace corvane::audio {

struct ActiveRecording {
  std::unique_ptr<platform::CaptureStream> mic_stream;
  std::unique_ptr<platform::CaptureStream> system_stream;
  WriterThread writer_handle;
  std::filesystem::path file_path;
  std::chrono::steady_clock::time_point started_at;
  Flag stop_flag;
  Flag pause_flag;
  std::int64_t meeting_id = 0;
  // Started by itself for a detected meeting, not by the user.
  bool automatic = false;
  // For opening a side again whose device went away.
  std::shared_ptr<CaptureLink> link;

  // Stops both captures; once they and the link are gone the writer's queue
  // is closed.
  void release_streams() {
    mic_stream.reset();
    system_stream.reset();
    link.reset();
  }
  std::uint64_t elapsed_seconds() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_at).count());
  }
};

class RecordingState {
 public:
  // Holds the lock. A holder that leaves by an exception poisons the state.
  class Guard {
   public:
    Guard(RecordingState& state) : state_(&state), lock_(state.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    ~Guard() {
      if (state_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) state_->poisoned_ = true;
    }
    std::optional<ActiveRecording>& active() { return state_->active_; }
    // Whether a start is setting up a recording that is not stored yet.
    bool& starting() { return state_->starting_; }

   private:
    RecordingState* state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Fails with "Recording state lock poisoned" once a holder has failed.
  Result<Guard> lock() {
    Guard guard(*this);
    if (poisoned_) return fail(AppError::audio("Recording state lock poisoned"));
    return guard;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  bool starting_ = false;
  std::optional<ActiveRecording> active_;
};

}  // namespace corvane::audio
