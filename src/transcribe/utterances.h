// Cutting audio that arrives while it is recorded into utterances for
// Whisper: the voiced spans that `voiced_spans` finds (with the same
// padding), each closed once a pause too long to be joined follows it, or
// once it has gone on for kMaxUtteranceMs. Frames in, utterances out; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transcribe/voice.h"

namespace corvane::transcribe {

// Two voiced stretches this far apart, padding aside, stay one utterance:
// breath between sentences, not a change of turn. Short, so that the text
// follows the voice closely.
inline constexpr std::int64_t kUtterancePauseMs = 300;
inline constexpr std::int64_t kUtterancePaddingMs = 300;
// Whisper hears thirty seconds at a time; a monologue is cut there.
inline constexpr std::int64_t kMaxUtteranceMs = 30000;

struct Utterance {
  SampleSpan span;             // 16 kHz samples of the recording
  std::vector<float> samples;  // the audio of `span`
};

class UtteranceCutter {
 public:
  explicit UtteranceCutter(bool two_channel) { voice_.two_channel = two_channel; }

  // One 20 ms frame (kVoiceFrameSamples samples) and its voice mask. The
  // utterance this frame closes, if it closes one.
  std::optional<Utterance> push(std::uint8_t mask, std::span<const float> frame);
  // Forgets the audio not yet cut; the next frame pushed is frame
  // `frame_index` of the recording, the ones between counted as silence.
  void skip_to(std::size_t frame_index);
  // Every frame's mask since the recording began, for labelling.
  const VoiceActivity& voice() const { return voice_; }

 private:
  Utterance cut(std::size_t begin, std::size_t end);
  // Lets go of the window's first `samples` samples (whole frames).
  void drop_front(std::size_t samples);

  VoiceActivity voice_;
  // The audio not cut yet, from sample `window_begin_` of the recording (a
  // frame boundary) on.
  std::size_t window_begin_ = 0;
  std::vector<float> window_;
};

}  // namespace corvane::transcribe
