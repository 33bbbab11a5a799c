#include "transcribe/pipeline.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "transcribe/echo.h"
#include "transcribe/resample.h"

namespace corvane::transcribe {

namespace {

// Runs `work` on the blocking pool and waits for it. A job that ends by an
// exception instead of its result fails with `panic_prefix` + the reason.
template <class F>
auto on_blocking_pool(util::TaskPool& pool, F work, std::string_view panic_prefix) -> std::invoke_result_t<F> {
  auto job = pool.submit(std::move(work));
  try {
    return job.get();
  } catch (const std::exception& error) {
    return fail(AppError::general(std::string(panic_prefix) + error.what()));
  } catch (...) {
    return fail(AppError::general(std::string(panic_prefix) + "unknown error"));
  }
}

std::vector<db::NewSegment> to_rows(std::vector<Segment> segments) {
  std::vector<db::NewSegment> rows;
  rows.reserve(segments.size());
  for (auto& segment : segments) {
    rows.push_back({std::move(segment.speaker), segment.start_ms, segment.end_ms, std::move(segment.text)});
  }
  return rows;
}

// The recording as Whisper hears it, with who speaks when: two channels
// cleaned of echo and mixed, one channel as it is.
Result<CleanedRecording> load_cleaned(const std::string& audio_path) {
  CORVANE_TRY(audio, load_and_resample_with_energy(audio_path, StereoMode::KeepApart));
  if (!audio.energy_frames) {
    VoiceActivity voice = detect_voice(audio.samples);
    return CleanedRecording{std::move(audio.samples), std::move(voice), 0};
  }
  std::vector<float> system = std::move(audio.system);
  return clean_channels(std::move(audio.samples), system);
}

// The voice activity with every frame before `samples` silenced: Whisper
// then hears only the voiced spans after it.
VoiceActivity voice_after(const VoiceActivity& voice, std::size_t samples) {
  VoiceActivity after = voice;
  const std::size_t frames = std::min(after.frames.size(), samples / kVoiceFrameSamples);
  std::fill_n(after.frames.begin(), frames, std::uint8_t{0});
  return after;
}

}  // namespace

Result<Transcription> transcribe_recording(const TranscriptionParts& parts, const std::string& audio_path,
                                           const std::string& model_key, const WhisperHooks& hooks,
                                           const LiveTranscript* live) {
  const model::WhisperModelInfo* info = model::find_model(model_key);
  if (!info) return fail(AppError::general("Unknown model key: " + model_key));
  CORVANE_CHECK(model::download_model(parts.downloads, model_key));
  std::string model_path = (parts.downloads.models_dir / std::string(info->file_name)).string();

  CORVANE_TRY(audio, on_blocking_pool(
                         parts.blocking_pool, [audio_path] { return load_cleaned(audio_path); },
                         "Resample task panicked: "));
  if (hooks.should_stop && hooks.should_stop()) return fail(AppError::general(std::string(kStoppedText)));
  const bool tail_only = live && !live->incomplete;
  const VoiceActivity heard = tail_only ? voice_after(audio.voice, live->covered_samples) : audio.voice;
  CORVANE_TRY(segments, on_blocking_pool(
                            parts.blocking_pool,
                            [&model_path, &audio, &heard, &hooks] {
                              return transcribe(model_path, audio.samples, std::nullopt, &heard, hooks);
                            },
                            "Whisper task panicked: "));
  std::vector<db::NewSegment> rows = tail_only ? live->segments : std::vector<db::NewSegment>();
  std::ranges::move(to_rows(std::move(segments)), std::back_inserter(rows));
  return Transcription{std::move(rows), speaker_runs(audio.voice)};
}

}  // namespace corvane::transcribe
