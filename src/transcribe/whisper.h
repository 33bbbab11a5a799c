// Speech recognition with whisper.cpp: 16 kHz mono samples in, timed and
// speaker-labelled segments out. The model is loaded from disk on every call
// and released before it returns; nothing is shared between calls, so two
// transcriptions may run at once. Runs on a blocking worker; whisper.cpp
// spreads the work over at most 4 threads of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe/resample.h"
#include "transcribe/speakers.h"
#include "transcribe/voice.h"
#include "util/error.h"

namespace corvane::transcribe {

// What a caller may follow and stop while Whisper runs. Both are called on
// whisper.cpp's own thread.
struct WhisperHooks {
  // Whisper's progress, 0 to 100, at most once per value and rising.
  std::function<void(int percent)> on_progress;
  // Asked between steps; true ends the run with "Transcription was stopped".
  std::function<bool()> should_stop;
  // Only for timing a model of random weights, which never ends a window by
  // itself and so decodes each to the token limit: the text each window is
  // to read, asked once per window. Every step still runs the decoder, but
  // its choice is forced to that text's tokens, then to a closing timestamp
  // at the window's end: the work a trained model does for that speech.
  std::function<std::string()> forced_text;
};

inline constexpr std::string_view kStoppedText = "Transcription was stopped";

struct WhisperRun {
  // A Whisper language code; none lets whisper.cpp detect it.
  std::optional<std::string> language;
  // The text heard just before, given as the context of the first window.
  std::string prompt;
  bool detect_speaker_turns = false;
  // No decoding again at higher temperatures when a window reads poorly:
  // for a caption, a quick answer is worth more than a second try.
  bool single_attempt = false;
  // The encoder reads only as much of Whisper's 30 s window as the audio
  // fills, and a second more: several times faster for a short utterance,
  // and a little less accurate. For drafts that a full pass replaces.
  bool fit_window = false;
};

// A model loaded once and used for many short runs (the utterances of a
// live transcript), one after the other on one thread.
class WhisperModel {
 public:
  // Fails as a transcription's load does: "Failed to load Whisper model: …".
  static Result<WhisperModel> load(const std::string& model_path);
  // The same model with a work state of its own, for runs on another
  // thread at the same time; the weights are shared.
  Result<WhisperModel> share() const;
  WhisperModel(WhisperModel&&) noexcept;
  WhisperModel& operator=(WhisperModel&&) noexcept;
  ~WhisperModel();

  // Whisper over `samples` as they are.
  Result<std::vector<RawSegment>> run(std::span<const float> samples, const WhisperRun& options,
                                      const WhisperHooks& hooks = {});
  // The language code the last run used (detected or given); none before
  // a run.
  std::optional<std::string> last_language() const;

 private:
  struct Loaded;
  explicit WhisperModel(std::unique_ptr<Loaded> loaded);
  std::unique_ptr<Loaded> loaded_;
};

// `language` is a Whisper language code; none lets whisper.cpp detect it.
// With voice activity Whisper hears only the voiced spans, so silence and
// steady noise cannot turn into stock phrases, and no voiced frame means no
// run at all; a two-channel timeline labels segments "You" or "Other".
// Otherwise Whisper's speaker-turn detection numbers them.
Result<std::vector<Segment>> transcribe(const std::string& model_path, std::span<const float> samples,
                                        const std::optional<std::string>& language, const VoiceActivity* voice,
                                        const WhisperHooks& hooks = {});

// Sends whisper.cpp's and ggml's own log lines to ours. Done once, on the
// first transcription; harmless to call again.
void route_whisper_log();

}  // namespace corvane::transcribe
