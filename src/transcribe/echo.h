// Taking the far end's voice out of the microphone channel before anything
// listens to it. On laptop speakers the system audio reaches the microphone
// a few milliseconds later, a few decibels quieter and coloured by the room;
// left in, it makes the microphone look active while the local user is
// silent, and Whisper hears every remote sentence twice, slightly apart.
//
// The delay is found by GCC-PHAT over the start of the recording; the system
// channel, shifted by it, is the reference of speexdsp's adaptive echo
// canceller, and its preprocessor removes the residual echo and the steady
// noise. The recording on disk is never touched: this runs on the copy
// loaded for transcription.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "transcribe/voice.h"

namespace corvane::transcribe {

// The lag, in samples, at which `system` best explains `mic` (the echo path's
// delay), searched from 0 to `max_lag`; 0 when the system channel is too
// quiet to tell.
std::size_t estimate_echo_delay(std::span<const float> mic, std::span<const float> system, std::size_t max_lag);

struct CleanedRecording {
  std::vector<float> samples;  // what Whisper hears, 16 kHz mono
  VoiceActivity voice;
  std::size_t echo_delay = 0;  // samples
};

// Two channels at 16 kHz of equal length: the microphone is cleaned of the
// echo (in place, so the memory it took is reused for the mix), each side's
// speech is detected per 20 ms frame, and the mix of the cleaned microphone
// and the system channel is what Whisper hears.
CleanedRecording clean_channels(std::vector<float> mic, std::span<const float> system);

// The same cleaning for audio that arrives as it is recorded, one 20 ms
// frame at a time. Nothing is known ahead: the echo delay is left to the
// adaptive filter (it spans 128 ms) and each side's noise floor starts at its
// first frame.
class StreamingCleaner {
 public:
  StreamingCleaner();
  ~StreamingCleaner();
  StreamingCleaner(const StreamingCleaner&) = delete;
  StreamingCleaner& operator=(const StreamingCleaner&) = delete;

  // Cleans `mic` in place against `system` (one frame each) and returns the
  // frame's voice mask (kMicVoice, kSystemVoice).
  std::uint8_t push(std::span<float> mic, std::span<const float> system);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One channel: only its voiced frames are found.
VoiceActivity detect_voice(std::span<const float> samples);

}  // namespace corvane::transcribe
