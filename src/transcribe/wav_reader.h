// Reads the samples of a RIFF/WAVE file as floats, a block at a time, so a
// long recording never has to sit in memory in its raw form. Integer samples
// (8 or 16 bits) are scaled so that 16-bit full scale 32767 becomes 1.0;
// 32-bit float samples are taken as stored. Other sample formats open but
// fail to read, as does data cut short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace corvane::transcribe {

enum class SampleFormat { Int, Float };

struct WavHeader {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
  // Samples in the data chunk, all channels together, as the header says.
  std::uint64_t sample_count = 0;
  // As many of those as the file really holds: what memory is sized by, since
  // a header may claim gigabytes that are not there.
  std::uint64_t samples_on_disk = 0;
};

class WavReader {
 public:
  // Fails with the reason when the file is missing, unreadable or not WAV.
  [[nodiscard]] static std::expected<WavReader, std::string> open(const std::filesystem::path& path);

  const WavHeader& header() const { return header_; }
  std::uint64_t samples_left() const { return header_.sample_count - samples_read_; }

  // Moves past the next `frames` frames (a sample of every channel each)
  // without reading them; past the end of the data, to its end.
  [[nodiscard]] std::expected<void, std::string> skip_frames(std::uint64_t frames);

  // Fills `out` with the next interleaved samples (fewer only at the end of
  // the data); returns how many were read, or the reason they cannot be.
  [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<float> out);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::unique_ptr<std::FILE, FileCloser> file_;
  WavHeader header_;
  std::uint64_t samples_read_ = 0;
  std::string raw_;
};

}  // namespace corvane::transcribe
