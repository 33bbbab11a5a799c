/*
 * Parses the RIFF/WAVE header by walking its chunks to the data chunk, taking the sample layout
 * from the fmt chunk on the way, and leaves the file positioned at the first sample. read and
 * skip_frames then move through the data in order. samples_read_ counts what they have passed, so
 * samples_left, taken from the header's count, bounds both of them. Sample widths that open
 * accepts but cannot convert are refused on each read.
 */
#include "transcribe/wav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/error.h"

namespace corvane::transcribe {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Little-endian fields are assembled byte by byte, so the result does not depend on the host's
// byte order.
std::uint16_t le16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

std::uint32_t le32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A short fread means either an I/O error, reported with errno's text, or the end of the file.
std::string read_error(std::FILE* file) {
  return std::ferror(file) ? os_error_text(errno) : std::string("unexpected end of file");
}

bool read_exact(std::FILE* file, unsigned char* into, std::size_t size) {
  return std::fread(into, 1, size, file) == size;
}

bool skip(std::FILE* file, std::uint64_t size) { return std::fseek(file, static_cast<long>(size), SEEK_CUR) == 0; }

// How many bytes the file holds from the current position on (0 when that
// cannot be told); the position is kept.
std::uint64_t bytes_after(std::FILE* file) {
  // E.g. at offset 44 of a 1044-byte file this gives 1000 and seeks back to 44.
  long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file);
  if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return 0;
  return static_cast<std::uint64_t>(end - here);
}

}  // namespace

std::expected<WavReader, std::string> WavReader::open(const std::filesystem::path& path) {
  WavReader reader;
  reader.file_.reset(std::fopen(path.c_str(), "rbe"));
  if (!reader.file_) return std::unexpected(os_error_text(errno));
  std::FILE* file = reader.file_.get();
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);

  unsigned char riff[12];
  if (!read_exact(file, riff, sizeof riff)) return std::unexpected(read_error(file));
  if (std::memcmp(riff, "RIFF", 4) != 0) return std::unexpected(std::string("no RIFF tag found"));
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return std::unexpected(std::string("no WAVE tag found"));

  bool have_format = false;
  std::uint16_t block_align = 0;
  while (true) {
    unsigned char chunk[8];
    // Running out of file between chunks means that no data chunk came; any other short read is an
    // I/O error.
    if (!read_exact(file, chunk, sizeof chunk)) {
      return std::unexpected(std::feof(file) ? std::string("no data chunk found") : read_error(file));
    }
    std::uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return std::unexpected(std::string("fmt chunk too short"));
      unsigned char format[40] = {};
      // At most 40 bytes are kept, enough for the extensible layout. The rest of a longer chunk is
      // skipped, plus the pad byte that follows an odd-sized chunk.
      std::size_t wanted = std::min<std::size_t>(size, sizeof format);
      if (!read_exact(file, format, wanted)) return std::unexpected(read_error(file));
      if (!skip(file, size - wanted + (size & 1))) return std::unexpected(read_error(file));
      std::uint16_t tag = le16(format);
      // An extensible chunk carries the real format code in its sub-format, which starts 24 bytes
      // into the chunk.
      if (tag == kFormatExtensible) {
        if (size < 40) return std::unexpected(std::string("extensible fmt chunk too short"));
        tag = le16(format + 24);  // the first two bytes of the sub-format GUID
      }
      if (tag != kFormatPcm && tag != kFormatFloat) {
        return std::unexpected("unsupported format tag " + std::to_string(tag));
      }
      reader.header_.format = tag == kFormatPcm ? SampleFormat::Int : SampleFormat::Float;
      reader.header_.channels = le16(format + 2);
      reader.header_.sample_rate = le32(format + 4);
      block_align = le16(format + 12);
      reader.header_.bits_per_sample = le16(format + 14);
      if (reader.header_.bits_per_sample == 0 || reader.header_.bits_per_sample > 64) {
        return std::unexpected("invalid bits per sample " + std::to_string(reader.header_.bits_per_sample));
      }
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Samples cannot be counted before their width is known, so a data chunk that comes first is
      // refused.
      if (!have_format) return std::unexpected(std::string("data chunk before fmt chunk"));
      std::uint32_t bytes_per_sample = (reader.header_.bits_per_sample + 7u) / 8u;
      // E.g. two channels of 16 bits need a block align of 4. A zero block align or a zero channel
      // count is let through.
      if (reader.header_.channels > 0 && block_align != 0 &&
          block_align != reader.header_.channels * bytes_per_sample) {
        return std::unexpected(std::string("block align does not match the sample format"));
      }
      // Counts cover all channels together: 1000 bytes of 16-bit data give 500. Reading is bounded
      // by sample_count; samples_on_disk is capped by what the file really holds after this point.
      reader.header_.sample_count = size / bytes_per_sample;
      reader.header_.samples_on_disk = std::min<std::uint64_t>(size, bytes_after(file)) / bytes_per_sample;
      return reader;
    } else if (!skip(file, static_cast<std::uint64_t>(size) + (size & 1))) {
      return std::unexpected(read_error(file));
    }
  }
}

std::expected<void, std::string> WavReader::skip_frames(std::uint64_t frames) {
  // E.g. with two channels and 10 samples left, skipping 3 frames moves 6 samples, while skipping
  // 8 frames (more than the 5 left) moves all 10. A channel count of 0 counts as 1 in the
  // comparison.
  const std::uint64_t wanted = frames > samples_left() / std::max<std::uint16_t>(header_.channels, 1)
                                   ? samples_left()
                                   : frames * header_.channels;
  const std::uint64_t width = (header_.bits_per_sample + 7u) / 8u;
  if (!skip(file_.get(), wanted * width)) return std::unexpected(os_error_text(errno));
  samples_read_ += wanted;
  return {};
}

std::expected<std::size_t, std::string> WavReader::read(std::span<float> out) {
  const auto bits = header_.bits_per_sample;
  const bool is_int = header_.format == SampleFormat::Int;
  if (is_int && bits > 16) {
    return std::unexpected("integer samples of " + std::to_string(bits) + " bits are too wide for 16 bits");
  }
  if (!is_int && bits != 32) {
    return std::unexpected("float samples of " + std::to_string(bits) + " bits are not supported, only 32");
  }
  if (is_int && bits != 8 && bits != 16) {
    return std::unexpected("integer samples of " + std::to_string(bits) + " bits are not supported");
  }

  // The count is bounded by the header's sample count. Data cut short therefore fails the exact
  // read instead of returning fewer samples, and samples_read_ does not move.
  std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), samples_left()));
  std::size_t width = bits / 8;
  raw_.resize(count * width);
  if (!read_exact(file_.get(), reinterpret_cast<unsigned char*>(raw_.data()), raw_.size())) {
    return std::unexpected(read_error(file_.get()));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw_.data());
  if (!is_int) {
    for (std::size_t i = 0; i < count; ++i) {
      // The bytes are put in host order as a 32-bit word, and its bits are copied into the float
      // unchanged.
      std::uint32_t word = le32(bytes + 4 * i);
      std::memcpy(&out[i], &word, sizeof word);
    }
  } else if (bits == 16) {
    for (std::size_t i = 0; i < count; ++i) {
      // Dividing by 32767 maps 32767 to 1.0 and −32768 to slightly below −1.0 (about −1.00003).
      out[i] = static_cast<float>(static_cast<std::int16_t>(le16(bytes + 2 * i))) / 32767.0f;
    }
  } else {
    // 8-bit WAV samples are unsigned around 128; they are scaled up to the
    // 16-bit range so that both widths reach the same full scale.
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<float>((static_cast<int>(bytes[i]) - 128) * 256) / 32767.0f;
    }
  }
  samples_read_ += count;
  return count;
}

}  // namespace corvane::transcribe
