// Writes small WAV files for tests: any format tag, channel count, rate and
// sample width, from raw little-endian sample bytes or 16-bit samples.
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

}  // namespace corvane::testing
