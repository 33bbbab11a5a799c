/*
 * Writes 16-bit PCM WAV through an 8 KB buffer. create lays down a 44-byte header with zero sizes
 * and flushes it at once. write_f32_samples converts samples into the buffer and flushes whenever
 * it fills. finalize, or the destructor, patches the RIFF and data sizes at offsets 4 and 40 from
 * data_bytes_. flush keeps data_bytes_ equal to what actually reached the file, so the patched
 * sizes never claim bytes that a failed write lost.
 */
#include "audio/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "util/error.h"

namespace corvane::audio {

namespace {

// Little-endian, as RIFF requires; 0x1234 becomes the bytes 34 12.
void put_u16(unsigned char* out, std::uint16_t value) {
  out[0] = static_cast<unsigned char>(value & 0xff);
  out[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

// A chunk's four-letter name, without the string's terminating zero.
void put_tag(unsigned char* out, const char (&tag)[5]) { std::copy_n(tag, 4, out); }

std::expected<void, std::string> write_u32_at(platform::File& file, std::uint64_t offset, std::uint32_t value) {
  unsigned char bytes[4];
  put_u32(bytes, value);
  if (auto written = file.write_at(bytes, offset); !written) return std::unexpected(os_error_text(written.error()));
  return {};
}

}  // namespace

std::int16_t pcm16_from_float(float sample) {
  // NaN passes the clamp untouched and is zeroed after scaling; 0.5 scales to 16383.5, which
  // truncates to 16383.
  float clamped = std::isnan(sample) ? sample : std::clamp(sample, -1.0f, 1.0f);
  float scaled = clamped * 32767.0f;
  std::int32_t value = std::isnan(scaled) ? 0 : static_cast<std::int32_t>(scaled);
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -32768, 32767));
}

std::expected<WavEncoder, std::string> WavEncoder::create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                                          std::uint16_t channels) {
  auto file = platform::File::open(path, platform::File::Access::CreateForWriting);
  if (!file) return std::unexpected("Failed to create WAV file: " + os_error_text(file.error()));
  // Held until the file is closed (or the process dies).
  (void)file->try_lock();

  WavEncoder encoder(std::move(*file), sample_rate, channels);
  unsigned char* header = encoder.buffer_;
  put_tag(header, "RIFF");
  put_u32(header + 4, 0);
  put_tag(header + 8, "WAVE");
  put_tag(header + 12, "fmt ");
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);
  put_u16(header + 22, channels);
  put_u32(header + 24, sample_rate);
  // Byte rate and block align for 16-bit samples: 48000 Hz stereo gives 192000 bytes a second and
  // 4-byte frames.
  put_u32(header + 28, sample_rate * channels * 2u);
  put_u16(header + 32, static_cast<std::uint16_t>(channels * 2u));
  put_u16(header + 34, 16);
  put_tag(header + 36, "data");
  put_u32(header + 40, 0);
  // The header counts as buffered but not as data, so data_bytes_ stays 0.
  encoder.buffered_ = kWavHeaderBytes;
  // On disk at once, so that a recording cut short by a crash is a WAV file
  // from its first moment.
  if (auto flushed = encoder.flush(); !flushed) {
    // A disk that is full leaves an empty file; it is no recording.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::unexpected("Failed to create WAV file: " + flushed.error());
  }
  return encoder;
}

WavEncoder::WavEncoder(WavEncoder&& other) noexcept
    : file_(std::move(other.file_)),
      sample_rate_(other.sample_rate_),
      channels_(other.channels_),
      data_bytes_(other.data_bytes_),
      buffered_(other.buffered_) {
  // Only the buffered bytes are copied; the rest of the buffer holds nothing still needed.
  std::memcpy(buffer_, other.buffer_, buffered_);
}

WavEncoder::~WavEncoder() {
  if (!file_.is_open()) return;
  (void)flush();
  (void)patch_sizes();
  close_file();
}

std::expected<void, std::string> WavEncoder::write_f32_samples(std::span<const float> samples) {
  for (float sample : samples) {
    // A sample takes two bytes, so the buffer is flushed before it would overflow; 8192 bytes hold
    // 4096 samples.
    if (buffered_ + 2 > kBufferBytes) {
      if (auto flushed = flush(); !flushed) return std::unexpected("Failed to write sample: " + flushed.error());
    }
    put_u16(buffer_ + buffered_, static_cast<std::uint16_t>(pcm16_from_float(sample)));
    buffered_ += 2;
    data_bytes_ += 2;
  }
  return {};
}

std::expected<void, std::string> WavEncoder::finalize() {
  if (!file_.is_open()) return std::unexpected(std::string("Failed to finalize WAV: the file is already closed"));
  // Every failure before the close still closes the file, so the destructor does not flush or
  // patch again.
  auto failed = [this](const std::string& reason) -> std::expected<void, std::string> {
    close_file();
    return std::unexpected("Failed to finalize WAV: " + reason);
  };
  if (auto flushed = flush(); !flushed) return failed(flushed.error());
  if (auto patched = patch_sizes(); !patched) return failed(patched.error());
  // Checked after the sizes are patched, so even a rejected file states its real length; with two
  // channels, an odd sample count fails.
  if ((data_bytes_ / 2) % channels_ != 0) return failed("the last frame is unfinished");
  if (auto synced = file_.sync(); !synced) return failed(os_error_text(synced.error()));
  if (auto closed = file_.close(); !closed)
    return std::unexpected("Failed to finalize WAV: " + os_error_text(closed.error()));
  return {};
}

std::expected<void, std::string> WavEncoder::flush() {
  std::size_t unwritten = 0;
  auto written = file_.write_all({buffer_, buffered_}, unwritten);
  // The buffer is emptied even on failure: unwritten bytes are dropped, not retried.
  buffered_ = 0;
  // The sizes patched later must describe the file, not what was meant for it.
  // (The header alone is buffered while data_bytes_ is still 0.)
  data_bytes_ -= std::min<std::uint64_t>(unwritten, data_bytes_);
  if (!written) return std::unexpected(os_error_text(written.error()));
  return {};
}

std::uint32_t declared_data_size(std::uint64_t data_bytes, std::uint16_t channels) {
  const std::uint64_t frame_bytes = std::uint64_t{channels} * 2;
  // The largest whole-frame size that still leaves room for 36 header bytes in the 32-bit RIFF
  // size; for 4-byte stereo frames this is (4294967295 - 36) / 4 * 4 = 4294967256.
  const std::uint64_t largest = (UINT32_MAX - 36) / frame_bytes * frame_bytes;
  return static_cast<std::uint32_t>(std::min(data_bytes, largest));
}

std::expected<void, std::string> WavEncoder::patch_sizes() {
  const std::uint32_t declared = declared_data_size(data_bytes_, channels_);
  // The RIFF size counts everything after its own 8 bytes: the data plus 36 header bytes.
  if (auto riff = write_u32_at(file_, 4, declared + 36); !riff) return riff;
  return write_u32_at(file_, 40, declared);
}

void WavEncoder::close_file() {
  if (file_.is_open()) (void)file_.close();
}

}  // namespace corvane::audio
