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

// Segments of audio that began `offset_ms` into the recording, in the
// recording's timeline.
std::vector<db::NewSegment> to_rows(std::vector<Segment> segments, std::int64_t offset_ms) {
  std::vector<db::NewSegment> rows;
  rows.reserve(segments.size());
  for (auto& segment : segments) {
    rows.push_back({std::move(segment.speaker), segment.start_ms + offset_ms, segment.end_ms + offset_ms,
                    std::move(segment.text)});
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

// What the stored pass hears, and who spoke when in the whole recording.
struct HeardRecording {
  std::vector<float> samples;  // 16 kHz, from `offset` on
  VoiceActivity heard;         // the voiced frames of `samples`
  VoiceActivity voice;         // the whole recording's, for the speaker timeline
  std::size_t offset = 0;      // samples at 16 kHz
};

Result<HeardRecording> load_whole(const std::string& audio_path) {
  CORVANE_TRY(audio, load_cleaned(audio_path));
  VoiceActivity heard = audio.voice;
  return HeardRecording{std::move(audio.samples), std::move(heard), std::move(audio.voice), 0};
}

// After a live transcript only the audio from where it ended is read,
// cleaned and heard; the frames before keep the live transcript's voice
// activity for the speaker timeline. Reading and cleaning the whole
// recording again would cost most of the time the live path saved.
Result<HeardRecording> load_tail(const std::string& audio_path, const LiveTranscript& live) {
  const std::size_t from = live.covered_samples / kVoiceFrameSamples * kVoiceFrameSamples;
  CORVANE_TRY(audio, load_and_resample_with_energy(audio_path, StereoMode::KeepApart, from));
  CleanedRecording tail;
  if (audio.energy_frames) {
    tail = clean_channels(std::move(audio.samples), audio.system);
  } else {
    tail.voice = detect_voice(audio.samples);
    tail.samples = std::move(audio.samples);
  }
  HeardRecording result{.samples = std::move(tail.samples), .heard = tail.voice, .voice = {}, .offset = from};
  result.voice.two_channel = tail.voice.two_channel;
  const std::size_t live_frames = from / kVoiceFrameSamples;
  result.voice.frames.assign(
      live.voice.frames.begin(),
      live.voice.frames.begin() + static_cast<std::ptrdiff_t>(std::min(live.voice.frames.size(), live_frames)));
  result.voice.frames.resize(live_frames, 0);
  result.voice.frames.insert(result.voice.frames.end(), tail.voice.frames.begin(), tail.voice.frames.end());
  return result;
}

}  // namespace

Result<Transcription> transcribe_recording(const TranscriptionParts& parts, const std::string& audio_path,
                                           const std::string& model_key, const WhisperHooks& hooks,
                                           const LiveTranscript* live) {
  const model::WhisperModelInfo* info = model::find_model(model_key);
  if (!info) return fail(AppError::general("Unknown model key: " + model_key));
  CORVANE_CHECK(model::download_model(parts.downloads, model_key));
  std::string model_path = (parts.downloads.models_dir / std::string(info->file_name)).string();

  const bool tail_only = live && !live->incomplete;
  CORVANE_TRY(loaded, on_blocking_pool(
                          parts.blocking_pool,
                          [&audio_path, tail_only, live] {
                            return tail_only ? load_tail(audio_path, *live) : load_whole(audio_path);
                          },
                          "Resample task panicked: "));
  if (hooks.should_stop && hooks.should_stop()) return fail(AppError::general(std::string(kStoppedText)));
  // Detecting the language costs Whisper a second pass of its encoder.
  const std::optional<std::string> language = tail_only ? live->language : std::nullopt;
  CORVANE_TRY(segments, on_blocking_pool(
                            parts.blocking_pool,
                            [&model_path, &loaded, &language, &hooks] {
                              return transcribe(model_path, loaded.samples, language, &loaded.heard, hooks);
                            },
                            "Whisper task panicked: "));
  std::vector<db::NewSegment> rows = tail_only ? live->segments : std::vector<db::NewSegment>();
  const auto offset_ms = static_cast<std::int64_t>(loaded.offset * 1000 / kWhisperSampleRate);
  std::ranges::move(to_rows(std::move(segments), offset_ms), std::back_inserter(rows));
  return Transcription{std::move(rows), speaker_runs(loaded.voice)};
}

}  // namespace corvane::transcribe
