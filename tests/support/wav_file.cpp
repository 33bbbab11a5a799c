/*
 * Builds RIFF/WAVE files byte by byte in little-endian order, reads canonical 16-bit recordings
 * back, writes sine tones through the application's WAV encoder, and measures tones by a Goertzel
 * filter and by RMS. write_wav alone lays out a file; write_wav16 and write_wav_float only
 * serialise samples and pick a layout, while read_wav expects fixed 44-byte header offsets rather
 * than walking chunks.
 */
#include "support/wav_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

#include "audio/encoder.h"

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
  // Bytes per frame: 2 channels of 16 bits give 2 × ((16 + 7) / 8) = 4, so the byte rate at 16000
  // Hz is 64000; 24 bits round up to 3 bytes.
  std::uint16_t block_align = static_cast<std::uint16_t>(layout.channels * ((layout.bits_per_sample + 7) / 8));
  put32(format, layout.sample_rate * block_align);
  put16(format, block_align);
  put16(format, layout.bits_per_sample);
  if (extensible) {
    // An extension of 22 bytes: valid bits (2), channel mask 0 (4), then a 16-byte sub-format made
    // of the 2-byte tag and the 14 fixed bytes below.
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
  // An overriding size may disagree with the bytes actually written, while the RIFF size below
  // still counts the real bytes.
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
  // The cast keeps the two's-complement bits, so -1 is stored as 0xFF 0xFF.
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

namespace {
// The top byte is widened to uint32 before the 24-bit shift, so a byte of 0x80 or more never
// shifts into int's sign bit.
std::uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
}  // namespace

std::vector<float> WavFile::channel(std::size_t index) const {
  std::vector<float> out;
  // Takes every channels-th sample starting at index; dividing by 32768 maps -32768 to -1.0 and
  // 32767 to just below 1.
  for (std::size_t i = index; i < samples.size(); i += channels) out.push_back(samples[i] / 32768.0f);
  return out;
}

std::optional<WavFile> read_wav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0 ||
      std::memcmp(bytes.data() + 12, "fmt ", 4) != 0 || std::memcmp(bytes.data() + 36, "data", 4) != 0) {
    return std::nullopt;
  }
  WavFile wav;
  const unsigned char* h = bytes.data();
  wav.riff_size = u32(h + 4);
  wav.format = u16(h + 20);
  wav.channels = u16(h + 22);
  wav.sample_rate = u32(h + 24);
  wav.byte_rate = u32(h + 28);
  wav.block_align = u16(h + 32);
  wav.bits = u16(h + 34);
  wav.data_size = u32(h + 40);
  wav.file_size = bytes.size();
  // Only the samples actually present are read: a header declaring 1000 data bytes over a file
  // with 600 bytes after the header yields 300 samples. Samples are read as 16-bit whatever `bits`
  // says.
  std::size_t available = std::min<std::size_t>(wav.data_size, bytes.size() - 44) / 2;
  wav.samples.resize(available);
  for (std::size_t i = 0; i < available; ++i) {
    wav.samples[i] = static_cast<std::int16_t>(u16(h + 44 + 2 * i));
  }
  return wav;
}

void write_tone(const std::filesystem::path& path, std::uint32_t sample_rate, const std::vector<double>& frequencies,
                double seconds, double amplitude) {
  auto channels = static_cast<std::uint16_t>(frequencies.size());
  auto encoder = audio::WavEncoder::create(path, sample_rate, channels);
  auto frames = static_cast<std::size_t>(seconds * sample_rate);
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < channels; ++c) {
      // The phase comes from the frame index rather than a running sum, so it does not drift over
      // long tones; a frequency of 0 or below writes silence.
      double phase = 2 * std::numbers::pi * frequencies[c] * double(i) / sample_rate;
      samples[i * channels + c] = frequencies[c] > 0 ? static_cast<float>(amplitude * std::sin(phase)) : 0.0f;
    }
  }
  (void)encoder->write_f32_samples(samples);
  (void)encoder->finalize();
}

double tone_amplitude(const std::vector<float>& samples, double frequency, double sample_rate) {
  if (samples.empty()) return 0;
  // Goertzel recurrence s = x + 2cos(ω)·s₁ − s₂; the last two states give the squared magnitude of
  // the DFT at `frequency`. A sine of amplitude A over whole cycles has magnitude A·N/2, so
  // amplitude 0.5 over 1600 samples gives 400, and 2·400/1600 returns 0.5.
  double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sample_rate);
  double previous = 0, before = 0;
  for (float sample : samples) {
    double current = sample + coefficient * previous - before;
    before = previous;
    previous = current;
  }
  double power = previous * previous + before * before - coefficient * previous * before;
  return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

double rms(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  // Summed in double; a sine of amplitude 0.5 gives about 0.354.
  for (float sample : samples) sum += double(sample) * sample;
  return std::sqrt(sum / double(samples.size()));
}

}  // namespace corvane::testing
