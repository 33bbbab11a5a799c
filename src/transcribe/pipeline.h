// transcribe_meeting: a recorded meeting to a stored transcript and, when AI
// summaries are enabled, on to its summary.
#pragma once

#include <cstdint>
#include <memory>

#include "db/connection.h"
#include "db/settings_store.h"
#include "protocol/events.h"
#include "transcribe/model.h"
#include "transcribe/running.h"
#include "util/error.h"
#include "util/task_pool.h"

namespace corvane::transcribe {

// What a run uses: the database and the settings (absent when the core runs
// without a database), the runs in progress, the model downloads, the pool
// for audio loading and Whisper, and where the events go.
struct PipelineContext {
  std::shared_ptr<db::Database> database;
  std::shared_ptr<db::SettingsStore> settings;
  std::shared_ptr<RunningTranscriptions> running;
  model::ModelDownloads downloads;
  util::TaskPool& blocking_pool;
  protocol::EventSink& events;
};

// The whole run for one meeting; returns when transcription and, if enabled,
// summarisation are over. A second run for a meeting whose run is still going
// is refused.
Status transcribe_meeting(const PipelineContext& context, std::int64_t meeting_id);

}  // namespace corvane::transcribe
