// `WavEncoder`: writes a recording as canonical RIFF/WAVE, 16-bit PCM, mono or
// stereo. Both size fields stay 0 while recording and are patched when the
// file is finalised (or when the encoder is dropped unfinalised).
//
// Threads: one writer thread owns an encoder; no locking. While the encoder
// is open it holds an exclusive advisory lock on the file, so that start-up
// recovery can tell a file still being written from one a dead process left.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "platform/files.h"

namespace corvane::audio {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The data size a header states for `data_bytes` of 16-bit samples. A
// recording longer than the 32-bit sizes can describe (about 6 h of 48 kHz
// stereo) states the largest whole number of frames that fits, rather than a
// wrapped-around, far too short length.
std::uint32_t declared_data_size(std::uint64_t data_bytes, std::uint16_t channels);

class WavEncoder {
 public:
  // Creates (or truncates) the file and writes the header with both sizes 0.
  // Failure: "Failed to create WAV file: " + the system's text.
  static std::expected<WavEncoder, std::string> create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                                       std::uint16_t channels);

  WavEncoder(WavEncoder&& other) noexcept;
  WavEncoder& operator=(WavEncoder&&) = delete;
  WavEncoder(const WavEncoder&) = delete;
  WavEncoder& operator=(const WavEncoder&) = delete;
  // Unfinalised: flushes and patches the sizes for what was written, ignoring
  // errors, and closes the file.
  ~WavEncoder();

  // Converts and appends samples, interleaved when there are two channels.
  // Failure: "Failed to write sample: " + the error.
  std::expected<void, std::string> write_f32_samples(std::span<const float> samples);

  // Flushes, writes both sizes and closes the file; the encoder is spent
  // afterwards. Failure: "Failed to finalize WAV: " + the error.
  std::expected<void, std::string> finalize();

  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint16_t channels() const { return channels_; }
  std::uint64_t data_bytes() const { return data_bytes_; }

 private:
  static constexpr std::size_t kBufferBytes = 8192;

  WavEncoder(platform::File file, std::uint32_t sample_rate, std::uint16_t channels)
      : file_(std::move(file)), sample_rate_(sample_rate), channels_(channels) {}
  // Failures are the system's text.
  std::expected<void, std::string> flush();
  std::expected<void, std::string> patch_sizes();
  void close_file();

  platform::File file_;
  std::uint32_t sample_rate_;
  std::uint16_t channels_;
  std::uint64_t data_bytes_ = 0;
  std::size_t buffered_ = 0;
  unsigned char buffer_[kBufferBytes];
};

// One sample as 16-bit PCM: clamped to [-1, 1], scaled by 32767, truncated
// toward zero; NaN becomes 0.
std::int16_t pcm16_from_float(float sample);

}  // namespace corvane::audio
