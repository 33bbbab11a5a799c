/*
 * Runs each meeting's transcription and summary on one worker thread, fed by a deque of jobs.
 * `jobs_`, `running_` and `quitting_` are shared between callers and the worker and are only
 * touched under `mutex_`. `add` queues a job carrying a promise: `enqueue` drops it, while `run`
 * blocks on its future until the worker sets it. During a run, each database write goes through
 * `store_unless_quitting`, so once `stop_for_quit` has set `quitting_`, nothing more is stored.
 * `StoppedRecordings` turns "recording-stopped" events into `enqueue` calls.
 */
#include "processing/meeting_queue.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <vector>

#include "ai/summarize_meeting.h"
#include "db/setting_defaults.h"
#include "util/log.h"

namespace corvane::processing {

namespace {

constexpr const char* kTarget = "corvane::processing::meeting_queue";

// Missing, "1", or "true" in any letter case.
bool summaries_enabled(std::string_view value) {
  return value == "1" || std::ranges::equal(value, std::string_view("true"), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// "summary-progress" for a meeting: each request as it starts, and the
// answer's growth at most a few times a second (a streamed answer comes a
// word at a time, and every event crosses to the page).
class SummaryProgressEvents {
 public:
  SummaryProgressEvents(protocol::EventSink& events, std::int64_t meeting_id)
      : events_(events), meeting_id_(meeting_id) {}

  // A `received_chars` of 0 marks a new request and is always sent. Other updates are dropped
  // while less than 250 ms has passed since the last send. Because `last_sent_` starts at the
  // clock's epoch, the first update always goes out. Example: after a send at 0 ms, an update at
  // 100 ms is dropped and one at 300 ms is sent.
  void operator()(const ai::SummaryProgress& progress) {
    auto now = std::chrono::steady_clock::now();
    bool new_request = progress.received_chars == 0;
    if (!new_request && now - last_sent_ < kReceivedInterval) return;
    last_sent_ = now;
    events_.emit("summary-progress", Json{{"meeting_id", meeting_id_},
                                          {"stage", ai::stage_name(progress.stage)},
                                          {"part", progress.part},
                                          {"parts", progress.parts},
                                          {"received_chars", progress.received_chars}});
  }

 private:
  static constexpr std::chrono::milliseconds kReceivedInterval{250};
  protocol::EventSink& events_;
  std::int64_t meeting_id_;
  std::chrono::steady_clock::time_point last_sent_{};
};

// Ignores every event except "recording-stopped". It holds the queue only weakly, so it never
// keeps a destroyed queue alive.
class StoppedRecordings final : public protocol::EventSink {
 public:
  explicit StoppedRecordings(std::weak_ptr<MeetingQueue> queue) : queue_(std::move(queue)) {}
  void emit(std::string_view name, const Json& payload) override {
    if (name != "recording-stopped") return;
    auto id = protocol::meeting_id_of(payload);
    auto queue = queue_.lock();
    if (!id || !queue) return;
    // Uses the default `Road::Transcribe`. When queuing fails, no later transcription will take
    // the live transcript, so it is released here.
    if (auto queued = queue->enqueue(*id); !queued) {
      log::warn(kTarget, "could not queue meeting {}: {}", *id, queued.error().display());
      queue->drop_live_transcript(*id);
    }
  }

 private:
  std::weak_ptr<MeetingQueue> queue_;
};

// The error given to every job that is cut off or refused by a quit.
AppError stopped() { return AppError::general("The app is quitting"); }

// The statuses a run sets while it is under way; `finish_if_stuck` clears only these.
bool busy(std::string_view status) { return status == "queued" || status == "transcribing" || status == "summarizing"; }

}  // namespace

// `worker_` is declared last, so the thread starts only after the mutex, condition variable and
// deque it uses have been constructed.
MeetingQueue::MeetingQueue(QueueParts parts)
    : parts_(std::move(parts)), worker_([this](std::stop_token stop) { work(stop); }) {}

// `stop_for_quit` comes first, so queued waiters are answered and statuses kept for the next
// start. The join then waits for any job in progress, which sees the quit through its stop hooks.
MeetingQueue::~MeetingQueue() {
  stop_for_quit();
  worker_.request_stop();
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// The audio checks run before `add` takes the lock. The promise `add` returns is discarded, so the
// road's result reaches no caller.
Status MeetingQueue::enqueue(std::int64_t meeting_id, Road road) {
  if (road == Road::Transcribe) CORVANE_CHECK(check_can_transcribe(meeting_id));
  auto added = add(meeting_id, road);
  if (!added) return fail(std::move(added).error());
  return {};
}

// Blocks until the worker sets the promise, or until `stop_for_quit` answers a job still waiting.
// Calling this from the worker thread would wait on itself forever.
Status MeetingQueue::run(std::int64_t meeting_id, Road road, std::optional<std::int64_t> template_id) {
  if (road == Road::Transcribe) CORVANE_CHECK(check_can_transcribe(meeting_id));
  CORVANE_TRY(done, add(meeting_id, road, template_id));
  return done->get_future().get();
}

// Sorting by id gives the order the meetings are queued in. A `transcribing` status is not resumed
// here, since `stop_for_quit` turns it back into `queued`. Audio is not checked at this point;
// `transcribe_meeting` reports a missing file when the job runs.
void MeetingQueue::resume_unfinished() {
  auto meetings = parts_.database->list_meetings();
  if (!meetings) {
    log::error(kTarget, "could not read the meetings left unfinished: {}", meetings.error().display());
    return;
  }
  std::ranges::sort(*meetings, {}, &db::Meeting::id);
  for (const auto& meeting : *meetings) {
    std::optional<Road> road;
    if (meeting.status == "queued") road = Road::Transcribe;
    if (meeting.status == "summarizing") road = Road::Summarize;
    if (!road) continue;
    log::info(kTarget, "resuming meeting {}, left {}", meeting.id, meeting.status);
    if (auto added = add(meeting.id, *road); !added) {
      log::warn(kTarget, "could not resume meeting {}: {}", meeting.id, added.error().display());
    }
  }
}

// A second call returns at once because of `quitting_`. A running job that is still transcribing
// is reset to `queued`. A running summary keeps its `summarizing` status, which
// `resume_unfinished` also picks up.
void MeetingQueue::stop_for_quit() {
  std::deque<Job> waiting;
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return;
    quitting_ = true;
    if (running_ && running_->step == Step::Transcribing) {
      if (auto kept = parts_.database->update_meeting_status(running_->meeting_id, "queued"); !kept) {
        log::warn(kTarget, "could not keep meeting {} queued: {}", running_->meeting_id, kept.error().display());
      }
    }
    waiting.swap(jobs_);
    // Queued transcriptions are `queued` already; a summary still waiting is
    // marked so that the next start resumes it too.
    for (const auto& job : waiting) {
      if (job.road != Road::Summarize) continue;
      if (auto kept = parts_.database->update_meeting_status(job.meeting_id, "summarizing"); !kept) {
        log::warn(kTarget, "could not keep the summary of meeting {}: {}", job.meeting_id, kept.error().display());
      }
    }
  }
  // Wakes the worker so it sees `quitting_` and exits its loop.
  wake_.notify_all();
  // The promises are set after the lock is released, so woken waiters never contend for `mutex_`.
  for (auto& job : waiting) job.done->set_value(fail(stopped()));
}

void MeetingQueue::drop_live_transcript(std::int64_t meeting_id) {
  if (parts_.live) parts_.live->drop(meeting_id);
}

Status MeetingQueue::keep_for_next_start(std::int64_t meeting_id) {
  return parts_.database->update_meeting_status(meeting_id, "queued");
}

// One job per meeting at a time, counting both the queue and the running job. Example: if meeting
// 7 is running in its Summarizing step, queuing it again is refused with "already being
// summarized".
Result<std::shared_ptr<std::promise<Status>>> MeetingQueue::add(std::int64_t meeting_id, Road road,
                                                                std::optional<std::int64_t> template_id) {
  std::lock_guard lock(mutex_);
  if (quitting_) return fail(stopped());
  auto queued = std::ranges::find(jobs_, meeting_id, &Job::meeting_id);
  if (queued != jobs_.end() || (running_ && running_->meeting_id == meeting_id)) {
    bool transcribing = queued != jobs_.end() ? queued->road == Road::Transcribe : running_->step == Step::Transcribing;
    return fail(AppError::general(transcribing ? "This meeting is already being transcribed"
                                               : "This meeting is already being summarized"));
  }
  // Written before the job is queued, so a quit from here on leaves the
  // meeting for the next start.
  if (road == Road::Transcribe) CORVANE_CHECK(parts_.database->update_meeting_status(meeting_id, "queued"));
  // Shared between the `Job` and the caller, so the promise outlives whichever of them finishes
  // first.
  auto done = std::make_shared<std::promise<Status>>();
  jobs_.push_back({meeting_id, road, done, template_id});
  wake_.notify_all();
  return done;
}

Status MeetingQueue::check_can_transcribe(std::int64_t meeting_id) {
  CORVANE_TRY(meeting, parts_.database->get_meeting(meeting_id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  return check_audio(*meeting);
}

Status MeetingQueue::check_audio(const db::Meeting& meeting) {
  if (!meeting.audio_path) return fail(AppError::general("Meeting has no audio file"));
  std::error_code ignored;
  // Because the error code is ignored, a failure while checking the file is reported the same way
  // as a missing file.
  if (!std::filesystem::exists(*meeting.audio_path, ignored)) {
    return fail(AppError::general("Audio file not found: " + *meeting.audio_path));
  }
  return {};
}

void MeetingQueue::work(std::stop_token stop) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // Returns on a quit, a new job, or a stop request on the `jthread`.
      wake_.wait(lock, stop, [this] { return quitting_ || !jobs_.empty(); });
      if (quitting_ || stop.stop_requested()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // `running_` is set under the same lock as the pop, so `add`'s duplicate check never misses
      // a job between the two.
      running_ = Running{job.meeting_id, job.road == Road::Transcribe ? Step::Transcribing : Step::Summarizing};
    }
    Status result = run_job(job);
    {
      std::lock_guard lock(mutex_);
      // `running_` is cleared before the promise is set, so a caller woken from `run` can queue
      // the same meeting again without being refused.
      running_.reset();
    }
    job.done->set_value(std::move(result));
  }
}

Status MeetingQueue::run_job(const Job& job) {
  Status result;
  try {
    result = job.road == Road::Transcribe ? transcribe_meeting(job.meeting_id)
                                          : summarize_meeting(job.meeting_id, /*marked=*/false, job.template_id);
  } catch (const std::exception& error) {
    log::error(kTarget, "the road of meeting {} ended by an exception: {}", job.meeting_id, error.what());
    result = fail(AppError::general(std::string("Internal error: ") + error.what()));
  }
  // Skipped during a quit, so the `queued` status written by `stop_for_quit` is not overwritten.
  if (!result && !quitting()) finish_if_stuck(job.meeting_id, result.error());
  // A run that ended before it took the live transcript (the meeting was
  // deleted while it waited, its file is gone) lets it go.
  if (job.road == Road::Transcribe) drop_live_transcript(job.meeting_id);
  return result;
}

// Statuses move `queued` → `transcribing` → `summarizing` or `complete`. Each failure after the
// meeting is loaded goes through `transcribe_failed`.
Status MeetingQueue::transcribe_meeting(std::int64_t meeting_id) {
  db::Database& db = *parts_.database;
  CORVANE_TRY(meeting, db.get_meeting(meeting_id));
  // Deleted while it waited: nothing is left to tell about.
  if (!meeting) return fail(AppError::general("Meeting not found"));
  if (auto checked = check_audio(*meeting); !checked) return transcribe_failed(meeting_id, checked.error());
  CORVANE_TRY(started, set_status(meeting_id, "transcribing", Step::Transcribing));
  // A false result means a quit arrived first, so the status was not written.
  if (!started) return fail(stopped());
  emit("transcription-started", meeting_id);

  auto model_setting = db.get_setting(db::setting::kWhisperModel.key);
  if (!model_setting) return transcribe_failed(meeting_id, model_setting.error());
  std::string model_key = model_setting->value_or(db::setting::kWhisperModel.value_or_empty());

  int last_percent = -1;
  auto progress = [this, meeting_id, &last_percent](int percent) {
    last_percent = percent;
    parts_.events.emit("transcription-progress", Json{{"meeting_id", meeting_id}, {"percent", percent}});
  };
  transcribe::WhisperHooks hooks{
      .on_progress = progress,
      .should_stop = [this] { return quitting(); },
  };
  // Taken once: a later transcription of the meeting is a full pass.
  std::optional<transcribe::LiveTranscript> live;
  // `take` is called once, so a later transcription of the same meeting starts from scratch.
  if (parts_.live) live = parts_.live->take(meeting_id);
  auto transcription = transcribe::transcribe_recording(parts_.transcription, *meeting->audio_path, model_key, hooks,
                                                        live ? &*live : nullptr);
  if (!transcription) {
    // During a quit, the failure is most likely the stop hook ending the pass, so no failure
    // status is written.
    if (quitting()) return fail(stopped());
    return transcribe_failed(meeting_id, transcription.error());
  }
  const auto& segments = &transcription->segments;
  // Whisper reports each window as it starts; the end is told here.
  if (last_percent < 100) progress(100);

  CORVANE_TRY(had_transcript, db.has_transcript(meeting_id));
  // An empty result with no earlier transcript is still stored: the meeting ends `complete` with
  // no segments and no summary.
  if (segments->empty() && had_transcript) {
    return transcribe_failed(meeting_id,
                             AppError::general("No speech was found this time; the earlier transcript is kept"));
  }
  auto ai_setting = db.get_setting(db::setting::kAiEnabled.key);
  if (!ai_setting) return transcribe_failed(meeting_id, ai_setting.error());
  bool summary_follows =
      summaries_enabled(ai_setting->value_or(db::setting::kAiEnabled.value_or_empty())) && !segments->empty();
  // The new status is written inside the same store as the transcript, and the step advances under
  // the lock. A quit after this point therefore leaves the result in place.
  auto stored = store_unless_quitting(
      [&] {
        return db.replace_transcript(meeting_id, *segments, summary_follows ? "summarizing" : "complete",
                                     transcription->timeline);
      },
      summary_follows ? Step::Summarizing : Step::Done);
  if (!stored) return transcribe_failed(meeting_id, stored.error());
  if (!*stored) return fail(stopped());
  emit("transcription-complete", meeting_id);

  // A summary that fails is told by its own event; the transcription stands.
  if (summary_follows) (void)summarize_meeting(meeting_id, /*marked=*/true);
  return {};
}

Status MeetingQueue::summarize_meeting(std::int64_t meeting_id, bool marked, std::optional<std::int64_t> template_id) {
  db::Database& db = *parts_.database;
  if (!marked) {
    CORVANE_TRY(started, set_status(meeting_id, "summarizing", Step::Summarizing));
    if (!started) return fail(stopped());
  }
  emit("summarization-started", meeting_id);

  SummaryProgressEvents progress(parts_.events, meeting_id);
  auto summary = ai::write_summary(*parts_.settings, db, meeting_id, std::ref(progress), template_id);
  // Checked before storing, so a summary that finishes after a quit is thrown away.
  if (quitting()) return fail(stopped());
  if (!summary) return summarize_failed(meeting_id, summary.error());
  // The value is empty when there was no transcript to summarize.
  if (!*summary) return summarize_failed(meeting_id, AppError::general("This meeting has no transcript to summarize"));
  auto stored =
      store_unless_quitting([&] { return db.replace_summary(meeting_id, **summary, "complete"); }, Step::Done);
  if (!stored) return summarize_failed(meeting_id, stored.error());
  if (!*stored) return fail(stopped());
  emit("summarization-complete", meeting_id);
  return {};
}

// The meeting keeps what it had: `complete` with its earlier transcript, or
// `failed` when it has none.
Status MeetingQueue::transcribe_failed(std::int64_t meeting_id, AppError error) {
  log::warn(kTarget, "Transcription failed for meeting {}: {}", meeting_id, error.display());
  // During a quit `written` is false, so no event is sent, but the error is still returned.
  CORVANE_TRY(written, set_status(meeting_id, settled_status(meeting_id), Step::Done));
  if (written) emit("transcription-failed", meeting_id, error.display());
  return fail(std::move(error));
}

// The earlier summary, if any, stays.
Status MeetingQueue::summarize_failed(std::int64_t meeting_id, AppError error) {
  log::warn(kTarget, "Summarization failed for meeting {}: {}", meeting_id, error.display());
  CORVANE_TRY(written, set_status(meeting_id, settled_status(meeting_id), Step::Done));
  if (written) emit("summarization-failed", meeting_id, error.display());
  return fail(std::move(error));
}

// Only acts when the meeting is still in a busy status, which happens when an error or exception
// escaped before `transcribe_failed` or `summarize_failed` ran. `queued` and `transcribing` are
// settled as transcription failures.
void MeetingQueue::finish_if_stuck(std::int64_t meeting_id, const AppError& error) {
  auto meeting = parts_.database->get_meeting(meeting_id);
  if (!meeting || !*meeting || !busy((*meeting)->status)) return;
  auto finished =
      (*meeting)->status == "summarizing" ? summarize_failed(meeting_id, error) : transcribe_failed(meeting_id, error);
  (void)finished;
}

// If reading the transcript fails, the meeting is treated as having none and settles as `failed`.
std::string_view MeetingQueue::settled_status(std::int64_t meeting_id) {
  auto has_transcript = parts_.database->has_transcript(meeting_id);
  return has_transcript && *has_transcript ? "complete" : "failed";
}

Result<bool> MeetingQueue::set_status(std::int64_t meeting_id, std::string_view status, Step after) {
  return store_unless_quitting([&] { return parts_.database->update_meeting_status(meeting_id, status); }, after);
}

// Holding `mutex_` around the store means a quit can only come wholly before or wholly after it.
// When the store fails, the error is returned and the step is left where it was.
Result<bool> MeetingQueue::store_unless_quitting(const std::function<Status()>& store, Step after) {
  std::lock_guard lock(mutex_);
  if (quitting_) return false;
  CORVANE_CHECK(store());
  if (running_) running_->step = after;
  return true;
}

bool MeetingQueue::quitting() const {
  std::lock_guard lock(mutex_);
  return quitting_;
}

void MeetingQueue::emit(std::string_view name, std::int64_t meeting_id, std::optional<std::string> message) {
  Json payload{{"meeting_id", meeting_id}};
  if (message) payload["message"] = std::move(*message);
  parts_.events.emit(name, payload);
}

// The caller registers the returned sink for recording events; it holds the queue only weakly.
std::shared_ptr<protocol::EventSink> queue_stopped_recordings(std::weak_ptr<MeetingQueue> queue) {
  return std::make_shared<StoppedRecordings>(std::move(queue));
}

}  // namespace corvane::processing
