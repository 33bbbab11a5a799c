// Loading a recording for Whisper: the WAV file mixed down to mono,
// converted to 16 kHz, and for two-channel recordings the loudness of each
// channel in 100 ms frames (left = microphone, right = system audio).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvane::transcribe {

inline constexpr std::uint32_t kWhisperSampleRate = 16000;

struct EnergyFrame {
  std::int64_t time_ms = 0;
  float mic_rms = 0.0f;
  float system_rms = 0.0f;
};

struct ResampledAudio {
  std::vector<float> samples;  // mono, 16 kHz; the microphone alone when the channels are kept apart
  std::optional<std::vector<EnergyFrame>> energy_frames;  // two-channel files only
  std::vector<float> system;  // 16 kHz, only for two-channel files read with their channels apart
};

enum class StereoMode { Mix, KeepApart };

// Reads, mixes and measures in one streaming pass, so neither the raw file
// nor the separate channels are ever held in memory. Runs on a blocking
// worker; fails with "Failed to open WAV: …" or "Failed to read WAV
// samples: …".
// With `KeepApart` a two-channel file gives its channels separately
// (`samples` the microphone, `system` the far end), for echo cancelling.
// From `from_sample` (a position at 16 kHz) on, the rest of the file alone
// is read, and the energy frames count their times from there: the tail of
// a recording whose beginning was transcribed already.
Result<ResampledAudio> load_and_resample_with_energy(const std::string& path, StereoMode stereo = StereoMode::Mix,
                                                     std::uint64_t from_sample = 0);

// Root-mean-square loudness of both channels over frames of `frame_length`
// sample pairs, fed interleaved pairs a block at a time. Sums are single
// precision and run in sample order; a trailing partial frame makes no frame.
class EnergyMeter {
 public:
  explicit EnergyMeter(std::uint32_t frame_length) : frame_length_(frame_length) {}
  void add_pairs(std::span<const float> interleaved);
  std::vector<EnergyFrame> take_frames() { return std::move(frames_); }

 private:
  std::uint32_t frame_length_;
  std::uint32_t filled_ = 0;
  float left_sum_ = 0.0f;
  float right_sum_ = 0.0f;
  std::vector<EnergyFrame> frames_;
};

}  // namespace corvane::transcribe
