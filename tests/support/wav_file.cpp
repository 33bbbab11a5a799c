#include "support/wav_file.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace corvane::testing {

namespace {

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

void write_wav(const std::filesystem::path& path, const WavLayout& layout, std::string_view data,
               std::optional<std::uint32_t> declared_data_size) {
  const bool extensible = layout.format_tag == 0xFFFE;
  std::string format;
  put16(format, layout.format_tag);
  put16(format, layout.channels);
  put32(format, layout.sample_rate);
  std::uint16_t block_align = static_cast<std::uint16_t>(layout.channels * ((layout.bits_per_sample + 7) / 8));
  put32(format, layout.sample_rate * block_align);
  put16(format, block_align);
  put16(format, layout.bits_per_sample);
  if (extensible) {
    put16(format, 22);
    put16(format, layout.bits_per_sample);
    put32(format, 0);
    put16(format, layout.extensible_subformat);
    format += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }

  std::string file = "RIFF";
  std::string body = "WAVE";
  // A chunk the reader has to skip, of odd size (with its pad byte).
  body += "LIST";
  put32(body, 3);
  body += std::string("abc\0", 4);
  body += "fmt ";
  put32(body, static_cast<std::uint32_t>(format.size()));
  body += format;
  body += "data";
  put32(body, declared_data_size.value_or(static_cast<std::uint32_t>(data.size())));
  body += data;
  put32(file, static_cast<std::uint32_t>(body.size()));
  file += body;

  std::ofstream out(path, std::ios::binary);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_wav16(const std::filesystem::path& path, std::uint32_t sample_rate, std::uint16_t channels,
                 std::span<const std::int16_t> interleaved) {
  std::string data;
  for (auto sample : interleaved) put16(data, static_cast<std::uint16_t>(sample));
  write_wav(path, {1, channels, sample_rate, 16}, data);
}

void write_wav_float(const std::filesystem::path& path, std::uint32_t sample_rate, std::uint16_t channels,
                     std::span<const float> interleaved) {
  std::string data;
  for (float sample : interleaved) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    put32(data, bits);
  }
  write_wav(path, {3, channels, sample_rate, 32}, data);
}

}  // namespace corvane::testing
