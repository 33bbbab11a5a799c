// A recorded meeting's audio to transcript segments: the Whisper model made
// present, the audio loaded and resampled, Whisper run. Nothing is stored;
// the caller replaces the meeting's transcript and speaker timeline with
// the result in one step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "transcribe/live.h"
#include "transcribe/model.h"
#include "transcribe/whisper.h"
#include "util/error.h"
#include "util/task_pool.h"

namespace corvane::transcribe {

struct TranscriptionParts {
  // Audio loading and Whisper run here, one after the other.
  util::TaskPool& blocking_pool;
  // A missing model is downloaded first.
  model::ModelDownloads downloads;
};

struct Transcription {
  std::vector<db::NewSegment> segments;
  // Who spoke when; empty for a one-channel recording.
  std::vector<db::SpeakerRun> timeline;
};

// Runs on the caller's thread and waits for the blocking pool without
// holding a lock. A two-channel recording has the far end's echo taken out
// of its microphone channel first (the file is left as it is). A worker
// that ends by an exception fails with "Resample task panicked: " or
// "Whisper task panicked: " and the reason.
// With a complete live transcript of the recording, Whisper hears only what
// came after its last utterance, in the language the live transcript heard,
// and its segments follow the live ones; only that tail of the file is
// read, and the speaker timeline joins the live transcript's voice
// activity to the tail's.
Result<Transcription> transcribe_recording(const TranscriptionParts& parts, const std::string& audio_path,
                                           const std::string& model_key, const WhisperHooks& hooks,
                                           const LiveTranscript* live = nullptr);

}  // namespace corvane::transcribe
