// A meeting's road after its recording: transcription, then (when AI
// summaries are on) its summary. One worker takes the queued meetings one
// at a time, in the order they came, and tells every step as an event:
//   "transcription-started", "transcription-progress" (percent),
//   "transcription-complete", "transcription-failed" (message),
//   "summarization-started", "summarization-complete",
//   "summarization-failed" (message).
//
// Statuses: a queued meeting is `queued`; the run makes it `transcribing`,
// then `summarizing` when a summary follows, and `complete`. A failure
// keeps what the meeting had: its earlier transcript and summary are only
// replaced, each in one transaction, when the new ones are ready, and the
// status goes back to `complete` (or `failed` when it has no transcript).
// A quit leaves the meeting `queued`, and the next start resumes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "protocol/events.h"
#include "db/connection.h"
#include "db/settings_store.h"
#include "transcribe/pipeline.h"
#include "util/error.h"

namespace corvane::processing {

// Transcribe then summarise, or (for a meeting whose transcript stands)
// only summarise.
enum class Road { Transcribe, Summarize };

struct QueueParts {
  std::shared_ptr<db::Database> database;
  std::shared_ptr<db::SettingsStore> settings;
  protocol::EventSink& events;
  transcribe::TranscriptionParts transcription;
};

class MeetingQueue {
 public:
  explicit MeetingQueue(QueueParts parts);
  // Stops the worker; a run in progress is left to the next start.
  ~MeetingQueue();
  MeetingQueue(const MeetingQueue&) = delete;
  MeetingQueue& operator=(const MeetingQueue&) = delete;

  // Queues the meeting and returns at once. A transcription is refused, with
  // nothing changed, for an unknown meeting ("Meeting not found"), one
  // without audio ("Meeting has no audio file" / "Audio file not found: "
  // + path) and one already queued or running ("This meeting is already
  // being transcribed").
  Status enqueue(std::int64_t meeting_id, Road road = Road::Transcribe);
  // Queues the meeting and waits until its road is over. A transcription's
  // failure is the result; a summary's failure is only told by its event.
  Status run(std::int64_t meeting_id, Road road);

  // Queues the meetings a previous process left `queued`, oldest first.
  void resume_unfinished();
  // At quit: no further step starts, the meeting in progress goes back to
  // `queued`, and nothing the worker finishes afterwards is stored. Returns
  // at once; the process may end right after.
  void stop_for_quit();
  // Marks a meeting whose recording ended with the process as queued, for
  // the next start.
  Status keep_for_next_start(std::int64_t meeting_id);

 private:
  struct Job {
    std::int64_t meeting_id = 0;
    Road road = Road::Transcribe;
    std::shared_ptr<std::promise<Status>> done;
  };
  // The meeting the worker is on, and the step it has reached.
  struct Running {
    std::int64_t meeting_id;
    Road step;
  };

  Result<std::shared_ptr<std::promise<Status>>> add(std::int64_t meeting_id, Road road);
  Status check_can_transcribe(std::int64_t meeting_id);
  void work(std::stop_token stop);
  Status run_job(const Job& job);
  Status transcribe_meeting(std::int64_t meeting_id);
  // `marked`: the status already says `summarizing`.
  Status summarize_meeting(std::int64_t meeting_id, bool marked);
  Status transcribe_failed(std::int64_t meeting_id, AppError error);
  // Writes the status unless the process is quitting; false when quitting.
  Result<bool> set_status(std::int64_t meeting_id, std::string_view status);
  // Runs `store` under the quit check; false when quitting.
  Result<bool> store_unless_quitting(const std::function<Status()>& store);
  bool quitting() const;
  void emit(std::string_view name, std::int64_t meeting_id, std::optional<std::string> message = std::nullopt);

  QueueParts parts_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  std::optional<Running> running_;
  bool quitting_ = false;
  std::jthread worker_;
};

// Queues each meeting whose recording has stopped, however it stopped.
std::shared_ptr<protocol::EventSink> queue_stopped_recordings(MeetingQueue& queue);

}  // namespace corvane::processing
