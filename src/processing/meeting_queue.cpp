#include "processing/meeting_queue.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "ai/summarize_meeting.h"
#include "util/log.h"

namespace corvane::processing {

namespace {

constexpr const char* kTarget = "corvane::processing::meeting_queue";

// Missing, "1", or "true" in any letter case.
bool summaries_enabled(const std::optional<std::string>& setting) {
  if (!setting.has_value()) return true;
  std::string_view value(setting.value());
  return value == "1" || std::ranges::equal(value, std::string_view("true"), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

class StoppedRecordings final : public protocol::EventSink {
 public:
  explicit StoppedRecordings(MeetingQueue& queue) : queue_(queue) {}
  void emit(std::string_view name, const Json& payload) override {
    if (name != "recording-stopped" || !payload.is_object()) return;
    auto id = payload.find("meeting_id");
    if (id == payload.end() || !id->is_number_integer()) return;
    if (auto queued = queue_.enqueue(id->get<std::int64_t>()); !queued) {
      log::warn(kTarget, "could not queue meeting {}: {}", id->get<std::int64_t>(), queued.error().display());
    }
  }

 private:
  MeetingQueue& queue_;
};

AppError stopped() { return AppError::general(std::string(transcribe::kStoppedText)); }

}  // namespace

MeetingQueue::MeetingQueue(QueueParts parts)
    : parts_(std::move(parts)), worker_([this](std::stop_token stop) { work(stop); }) {}

MeetingQueue::~MeetingQueue() {
  stop_for_quit();
  worker_.request_stop();
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  for (auto& job : jobs_) job.done->set_value(fail(stopped()));
}

Status MeetingQueue::enqueue(std::int64_t meeting_id, Road road) {
  if (road == Road::Transcribe) CORVANE_CHECK(check_can_transcribe(meeting_id));
  auto added = add(meeting_id, road);
  if (!added) return fail(std::move(added).error());
  return {};
}

Status MeetingQueue::run(std::int64_t meeting_id, Road road) {
  if (road == Road::Transcribe) CORVANE_CHECK(check_can_transcribe(meeting_id));
  CORVANE_TRY(done, add(meeting_id, road));
  return done->get_future().get();
}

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

void MeetingQueue::stop_for_quit() {
  std::lock_guard lock(mutex_);
  if (quitting_) return;
  quitting_ = true;
  if (running_ && running_->step == Road::Transcribe) {
    if (auto kept = parts_.database->update_meeting_status(running_->meeting_id, "queued"); !kept) {
      log::warn(kTarget, "could not keep meeting {} queued: {}", running_->meeting_id, kept.error().display());
    }
  }
  wake_.notify_all();
}

Status MeetingQueue::keep_for_next_start(std::int64_t meeting_id) {
  return parts_.database->update_meeting_status(meeting_id, "queued");
}

Result<std::shared_ptr<std::promise<Status>>> MeetingQueue::add(std::int64_t meeting_id, Road road) {
  std::lock_guard lock(mutex_);
  if (quitting_) return fail(stopped());
  bool waiting = std::ranges::any_of(jobs_, [&](const Job& job) { return job.meeting_id == meeting_id; });
  if (waiting || (running_ && running_->meeting_id == meeting_id)) {
    return fail(AppError::general(road == Road::Transcribe ? "This meeting is already being transcribed"
                                                           : "This meeting is already being summarized"));
  }
  // Written before the job is queued, so a quit from here on leaves the
  // meeting for the next start.
  if (road == Road::Transcribe) CORVANE_CHECK(parts_.database->update_meeting_status(meeting_id, "queued"));
  auto done = std::make_shared<std::promise<Status>>();
  jobs_.push_back({meeting_id, road, done});
  wake_.notify_all();
  return done;
}

Status MeetingQueue::check_can_transcribe(std::int64_t meeting_id) {
  CORVANE_TRY(meeting, parts_.database->get_meeting(meeting_id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  if (!meeting->audio_path) return fail(AppError::general("Meeting has no audio file"));
  std::error_code ignored;
  if (!std::filesystem::exists(*meeting->audio_path, ignored)) {
    return fail(AppError::general("Audio file not found: " + *meeting->audio_path));
  }
  return {};
}

void MeetingQueue::work(std::stop_token stop) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return quitting_ || !jobs_.empty(); });
      if (quitting_ || stop.stop_requested()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = Running{job.meeting_id, job.road};
    }
    Status result = run_job(job);
    {
      std::lock_guard lock(mutex_);
      running_.reset();
    }
    job.done->set_value(std::move(result));
  }
}

Status MeetingQueue::run_job(const Job& job) {
  try {
    return job.road == Road::Transcribe ? transcribe_meeting(job.meeting_id)
                                         : summarize_meeting(job.meeting_id, /*marked=*/false);
  } catch (const std::exception& error) {
    log::error(kTarget, "the road of meeting {} ended by an exception: {}", job.meeting_id, error.what());
    return fail(AppError::general(std::string("Internal error: ") + error.what()));
  }
}

Status MeetingQueue::transcribe_meeting(std::int64_t meeting_id) {
  db::Database& db = *parts_.database;
  if (auto checked = check_can_transcribe(meeting_id); !checked) return transcribe_failed(meeting_id, checked.error());
  CORVANE_TRY(meeting, db.get_meeting(meeting_id));
  CORVANE_TRY(started, set_status(meeting_id, "transcribing"));
  if (!started) return fail(stopped());
  emit("transcription-started", meeting_id);

  auto model_setting = db.get_setting("whisper_model");
  if (!model_setting) return transcribe_failed(meeting_id, model_setting.error());
  std::string model_key = model_setting->value_or("base");

  int last_percent = -1;
  auto progress = [this, meeting_id, &last_percent](int percent) {
    last_percent = percent;
    parts_.events.emit("transcription-progress", Json{{"meeting_id", meeting_id}, {"percent", percent}});
  };
  transcribe::WhisperHooks hooks{
      .on_progress = progress,
      .should_stop = [this] { return quitting(); },
  };
  auto segments = transcribe::transcribe_recording(parts_.transcription, *meeting->audio_path, model_key, hooks);
  if (!segments) {
    if (quitting()) return fail(stopped());
    return transcribe_failed(meeting_id, segments.error());
  }
  // Whisper reports each window as it starts; the end is told here.
  if (last_percent < 100) progress(100);

  auto ai_setting = db.get_setting("ai_enabled");
  if (!ai_setting) return transcribe_failed(meeting_id, ai_setting.error());
  bool summary_follows = summaries_enabled(*ai_setting) && !segments->empty();
  auto stored = store_unless_quitting(
      [&] { return db.replace_transcript(meeting_id, *segments, summary_follows ? "summarizing" : "complete"); });
  if (!stored) return transcribe_failed(meeting_id, stored.error());
  if (!*stored) return fail(stopped());
  emit("transcription-complete", meeting_id);

  if (summary_follows) {
    {
      std::lock_guard lock(mutex_);
      if (running_) running_->step = Road::Summarize;
    }
    if (auto summarized = summarize_meeting(meeting_id, /*marked=*/true); !summarized) {
      log::warn(kTarget, "Summarization failed for meeting {}: {}", meeting_id, summarized.error().display());
    }
  }
  return {};
}

Status MeetingQueue::summarize_meeting(std::int64_t meeting_id, bool marked) {
  db::Database& db = *parts_.database;
  if (!marked) {
    CORVANE_TRY(started, set_status(meeting_id, "summarizing"));
    if (!started) return fail(stopped());
  }
  emit("summarization-started", meeting_id);

  auto summary = ai::write_summary(*parts_.settings, db, meeting_id);
  if (quitting()) return fail(stopped());
  if (!summary) {
    log::warn(kTarget, "Summarization failed for meeting {}: {}", meeting_id, summary.error().display());
    CORVANE_CHECK(db.update_meeting_status(meeting_id, "complete"));
    emit("summarization-failed", meeting_id, summary.error().display());
    return {};
  }
  if (!*summary) {
    log::warn(kTarget, "No transcript segments for meeting {}, skipping summarization", meeting_id);
    return db.update_meeting_status(meeting_id, "complete");
  }
  auto stored = store_unless_quitting([&] { return db.replace_summary(meeting_id, **summary, "complete"); });
  if (!stored) {
    log::error(kTarget, "Failed to store the summary of meeting {}: {}", meeting_id, stored.error().display());
    CORVANE_CHECK(db.update_meeting_status(meeting_id, "complete"));
    emit("summarization-failed", meeting_id, stored.error().display());
    return fail(std::move(stored.error()));
  }
  if (!*stored) return fail(stopped());
  emit("summarization-complete", meeting_id);
  return {};
}

// The meeting keeps what it had: `complete` with its earlier transcript, or
// `failed` when it has none.
Status MeetingQueue::transcribe_failed(std::int64_t meeting_id, AppError error) {
  log::warn(kTarget, "Transcription failed for meeting {}: {}", meeting_id, error.display());
  CORVANE_TRY(has_transcript, parts_.database->has_transcript(meeting_id));
  CORVANE_TRY(written, set_status(meeting_id, has_transcript ? "complete" : "failed"));
  if (written) emit("transcription-failed", meeting_id, error.display());
  return fail(std::move(error));
}

Result<bool> MeetingQueue::set_status(std::int64_t meeting_id, std::string_view status) {
  return store_unless_quitting([&] { return parts_.database->update_meeting_status(meeting_id, status); });
}

Result<bool> MeetingQueue::store_unless_quitting(const std::function<Status()>& store) {
  std::lock_guard lock(mutex_);
  if (quitting_) return false;
  CORVANE_CHECK(store());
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

std::shared_ptr<protocol::EventSink> queue_stopped_recordings(MeetingQueue& queue) {
  return std::make_shared<StoppedRecordings>(queue);
}

}  // namespace corvane::processing
