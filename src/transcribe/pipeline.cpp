// Runs on the long pool. Audio loading and Whisper go to the blocking pool,
// one after the other, and this task waits for each without holding a lock;
// database calls take the database lock per statement or batch.
#include "transcribe/pipeline.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>

#include "ai/summarize_meeting.h"
#include "util/log.h"
#include "db/connection.h"
#include "db/opened.h"
#include "transcribe/model.h"
#include "transcribe/resample.h"
#include "transcribe/running.h"
#include "transcribe/whisper.h"

namespace corvane::transcribe {

namespace {

constexpr const char* kTarget = "corvane::transcribe::pipeline";

class RunClaim {
 public:
  RunClaim(std::shared_ptr<RunningTranscriptions> runs, std::int64_t meeting_id)
      : runs_(std::move(runs)), meeting_id_(meeting_id), held_(runs_->begin(meeting_id)) {}
  ~RunClaim() {
    if (held_) runs_->end(meeting_id_);
  }
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;
  bool held() const { return held_; }

 private:
  std::shared_ptr<RunningTranscriptions> runs_;
  std::int64_t meeting_id_;
  bool held_;
};

// Missing, "1", or "true" in any letter case.
bool summaries_enabled(const std::optional<std::string>& setting) {
  if (!setting.has_value()) return true;
  std::string_view value(setting.value());
  return value == "1" || std::ranges::equal(value, std::string_view("true"), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// Runs `work` on the blocking pool and waits for it. A job that ends by an
// exception instead of its result fails with `panic_prefix` + the reason.
template <class F>
auto on_blocking_pool(util::TaskPool& pool, F work, std::string_view panic_prefix)
    -> std::expected<std::invoke_result_t<F>, AppError> {
  auto job = pool.submit(std::move(work));
  try {
    return job.get();
  } catch (const std::exception& error) {
    return std::unexpected(AppError::general(std::string(panic_prefix) + error.what()));
  } catch (...) {
    return std::unexpected(AppError::general(std::string(panic_prefix) + "unknown error"));
  }
}

// What a failed transcription step leaves behind: status `failed`, unless
// even that cannot be written.
AppError mark_failed(db::Database& db, std::int64_t meeting_id, AppError error) {
  if (auto marked = db.update_meeting_status(meeting_id, "failed"); !marked) return marked.error();
  return error;
}

// Steps after the status is `transcribing`: the model, the audio, Whisper and
// the stored segments. Whether a failure marks the meeting `failed` is in
// the result: a worker that ended abnormally leaves the status alone.
struct StepFailure {
  AppError error;
  bool mark_failed;
};

std::expected<void, StepFailure> transcribe_and_store(const PipelineContext& context, db::Database& db, std::int64_t meeting_id,
                                                      const std::string& audio_path, const std::string& model_key) {
  namespace model = corvane::transcribe::model;
  const model::WhisperModelInfo* info = model::find_model(model_key);
  if (!info) return std::unexpected(StepFailure{AppError::general("Unknown model key: " + model_key), true});
  if (auto downloaded = model::download_model(context.downloads, model_key); !downloaded) {
    return std::unexpected(StepFailure{downloaded.error(), true});
  }
  std::string model_path = (context.downloads.models_dir / std::string(info->file_name)).string();

  auto audio = on_blocking_pool(
      context.blocking_pool, [audio_path] { return corvane::transcribe::load_and_resample_with_energy(audio_path); },
      "Resample task panicked: ");
  if (!audio) return std::unexpected(StepFailure{audio.error(), false});
  if (!*audio) return std::unexpected(StepFailure{audio->error(), true});

  const auto& loaded = **audio;
  auto segments = on_blocking_pool(
      context.blocking_pool,
      [&model_path, &loaded] {
        return corvane::transcribe::transcribe(model_path, loaded.samples, std::nullopt, loaded.energy_frames);
      },
      "Whisper task panicked: ");
  if (!segments) return std::unexpected(StepFailure{segments.error(), false});
  if (!*segments) return std::unexpected(StepFailure{segments->error(), true});

  std::vector<db::NewSegment> rows;
  rows.reserve((*segments)->size());
  for (auto& segment : **segments) {
    rows.push_back({std::move(segment.speaker), segment.start_ms, segment.end_ms, std::move(segment.text)});
  }
  if (auto stored = db.insert_transcript_segments(meeting_id, rows); !stored) {
    return std::unexpected(StepFailure{stored.error(), true});
  }
  return {};
}

}  // namespace

Status transcribe_meeting(const PipelineContext& context, std::int64_t meeting_id) {
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(settings, db::opened(context.settings));
  RunClaim claim(context.running, meeting_id);
  if (!claim.held()) return fail(AppError::general("This meeting is already being transcribed"));

  CORVANE_TRY(meeting, db->get_meeting(meeting_id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  if (!meeting->audio_path) return fail(AppError::general("Meeting has no audio file"));
  const std::string& audio_path = *meeting->audio_path;
  std::error_code ignored;
  if (!std::filesystem::exists(audio_path, ignored)) {
    return fail(AppError::general("Audio file not found: " + audio_path));
  }

  CORVANE_CHECK(db->clear_meeting_generated_data(meeting_id));
  CORVANE_CHECK(db->update_meeting_status(meeting_id, "transcribing"));
  CORVANE_TRY(model_setting, db->get_setting("whisper_model"));
  std::string model_key = model_setting.value_or("base");

  if (auto done = transcribe_and_store(context, *db, meeting_id, audio_path, model_key); !done) {
    if (!done.error().mark_failed) return fail(std::move(done.error().error));
    return fail(mark_failed(*db, meeting_id, std::move(done.error().error)));
  }
  context.events.emit("transcription-complete", Json{{"meeting_id", meeting_id}});

  CORVANE_TRY(ai_setting, db->get_setting("ai_enabled"));
  if (!summaries_enabled(ai_setting)) return db->update_meeting_status(meeting_id, "complete");

  if (auto summarized = corvane::ai::run_summarization(*settings, context.events, *db, meeting_id); !summarized) {
    log::warn(kTarget, "Summarization failed for meeting {}: {}", meeting_id, summarized.error().display());
    if (auto completed = db->update_meeting_status(meeting_id, "complete"); !completed) {
      log::warn(kTarget, "could not mark meeting {} complete: {}", meeting_id, completed.error().display());
    }
  }
  return {};
}

}  // namespace corvane::transcribe
