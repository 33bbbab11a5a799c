// WAV files for tests: writing any format tag, channel count, rate and
// sample width; reading recordings back; making and measuring test tones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

struct WavLayout {
  std::uint16_t format_tag = 1;  // 1 PCM, 3 IEEE float, 0xFFFE extensible
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16000;
  std::uint16_t bits_per_sample = 16;
  std::uint16_t extensible_subformat = 1;  // the sub-format of an extensible file
};

// `data` is the data chunk as stored; `declared_data_size` overrides its
// size field (to fake a file cut short).
void write_wav(const std::filesystem::path& path, const WavLayout& layout, std::string_view data,
               std::optional<std::uint32_t> declared_data_size = std::nullopt);
void write_wav16(const std::filesystem::path& path, std::uint32_t sample_rate, std::uint16_t channels,
                 std::span<const std::int16_t> interleaved);
void write_wav_float(const std::filesystem::path& path, std::uint32_t sample_rate, std::uint16_t channels,
                     std::span<const float> interleaved);

struct WavFile {
  std::uint32_t riff_size = 0;
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
  std::uint32_t data_size = 0;
  std::uint64_t file_size = 0;
  std::vector<std::int16_t> samples;  // interleaved, as many as data_size says

  // One channel as floats in [-1, 1].
  std::vector<float> channel(std::size_t index) const;
  double seconds() const { return channels && sample_rate ? double(samples.size()) / channels / sample_rate : 0; }
};

// A canonical 44-byte-header WAV file; nullopt when the header is not one.
std::optional<WavFile> read_wav(const std::filesystem::path& path);

// A 16-bit WAV with a sine of `frequencies[c]` Hz on channel c (0: silence).
void write_tone(const std::filesystem::path& path, std::uint32_t sample_rate, const std::vector<double>& frequencies,
                double seconds, double amplitude = 0.5);

// The amplitude of the `frequency` component of `samples` (Goertzel).
double tone_amplitude(const std::vector<float>& samples, double frequency, double sample_rate);
double rms(const std::vector<float>& samples);

}  // namespace corvane::testing
