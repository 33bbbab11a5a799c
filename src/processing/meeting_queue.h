// A meeting's road after its recording: transcription, then (when AI
// summaries are on) its summary. One worker takes the queued meetings one
// at a time, in the order they came, and tells every step as an event:
//   "transcription-started", "transcription-progress" (percent),
//   "transcription-complete", "transcription-failed" (message),
//   "summarization-started", "summary-progress" (stage, part, parts,
//   received_chars; each request as it starts, then a few times a second),
//   "summarization-complete", "summarization-failed" (message).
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

#include "db/connection.h"
#include "db/settings_store.h"
#include "protocol/events.h"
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
  // The recordings' live transcripts: the first transcription after a stop
  // finishes one instead of starting over. May be null.
  std::shared_ptr<transcribe::LiveTranscripts> live;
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
  // Queues the meeting and waits until its road is over. The result is the
  // road's own failure: the transcription's, or for `Road::Summarize` the
  // summary's (a summary that fails after a new transcript is only told).
  // A summary uses `template_id` when given, else the default template.
  Status run(std::int64_t meeting_id, Road road, std::optional<std::int64_t> template_id = std::nullopt);

  // Queues the meetings a previous process left `queued`, oldest first.
  void resume_unfinished();
  // At quit: no further step starts, the meeting being transcribed goes
  // back to `queued`, nothing the worker finishes afterwards is stored, and
  // whoever waits for a queued meeting is answered. Returns at once; the
  // process may end right after.
  void stop_for_quit();
  // Marks a meeting whose recording ended with the process as queued, for
  // the next start.
  Status keep_for_next_start(std::int64_t meeting_id);
  // Lets go of the live transcript of a meeting that will not be
  // transcribed after its recording (see LiveTranscripts::drop).
  void drop_live_transcript(std::int64_t meeting_id);

 private:
  struct Job {
    std::int64_t meeting_id = 0;
    Road road = Road::Transcribe;
    std::shared_ptr<std::promise<Status>> done;
    std::optional<std::int64_t> template_id;
  };
  // Where the meeting the worker is on has got to, as the database says:
  // only a transcription not yet stored goes back to the queue at quit.
  enum class Step { Transcribing, Summarizing, Done };
  struct Running {
    std::int64_t meeting_id;
    Step step;
  };

  Result<std::shared_ptr<std::promise<Status>>> add(std::int64_t meeting_id, Road road,
                                                    std::optional<std::int64_t> template_id = std::nullopt);
  Status check_can_transcribe(std::int64_t meeting_id);
  static Status check_audio(const db::Meeting& meeting);
  void work(std::stop_token stop);
  Status run_job(const Job& job);
  Status transcribe_meeting(std::int64_t meeting_id);
  // `marked`: the status already says `summarizing`.
  Status summarize_meeting(std::int64_t meeting_id, bool marked,
                           std::optional<std::int64_t> template_id = std::nullopt);
  Status transcribe_failed(std::int64_t meeting_id, AppError error);
  Status summarize_failed(std::int64_t meeting_id, AppError error);
  // A road that ended by an error of its own framing (a database read, an
  // exception) still leaves its meeting out of the busy statuses, told.
  void finish_if_stuck(std::int64_t meeting_id, const AppError& error);
  // The status after a failure: `complete` beside a transcript, else `failed`.
  std::string_view settled_status(std::int64_t meeting_id);
  // Writes the status unless the process is quitting; false when quitting.
  Result<bool> set_status(std::int64_t meeting_id, std::string_view status, Step after);
  // Runs `store` under the quit check and, when it succeeds, records the
  // step the meeting has reached; false when quitting.
  Result<bool> store_unless_quitting(const std::function<Status()>& store, Step after);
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

// Queues each meeting whose recording has stopped, however it stopped. Once
// the queue is gone, stops are ignored.
std::shared_ptr<protocol::EventSink> queue_stopped_recordings(std::weak_ptr<MeetingQueue> queue);

}  // namespace corvane::processing
