// Meetings whose transcription is running in this process. Two runs of one
// meeting would interleave their deletes and inserts, so the second is
// refused.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

namespace corvane::transcribe {

class RunningTranscriptions {
 public:
  // false when that meeting is already being transcribed.
  bool begin(std::int64_t meeting_id) {
    std::lock_guard lock(mutex_);
    return running_.insert(meeting_id).second;
  }
  void end(std::int64_t meeting_id) {
    std::lock_guard lock(mutex_);
    running_.erase(meeting_id);
  }

 private:
  std::mutex mutex_;
  std::set<std::int64_t> running_;
};

}  // namespace corvane::transcribe
