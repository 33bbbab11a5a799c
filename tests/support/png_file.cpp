/*
 * Encodes a pixel buffer as a minimal PNG file. Each pixel is packed with alpha in the top byte,
 * then red, green and blue. Each row becomes a filter byte followed by straight RGBA samples, and
 * the whole buffer is deflated in one zlib call. The result is framed as an IHDR chunk, one IDAT
 * chunk and an IEND chunk, each carrying its length and CRC. screenshot_dir picks the folder that
 * tests write these files into.
 */
#include "support/png_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace corvane::testing {

namespace {

// Writes the most significant byte first, as PNG lengths, sizes and CRCs require; e.g. 0x00000140
// gives the bytes 00 00 01 40.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// The length counts only the data, but the CRC covers the four type letters plus the data, so body
// is built first and hashed whole.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  // Chunks are far below 4 GiB, zlib's length limit.
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// Undoes premultiplication with rounding: channel 64 at alpha 128 gives (64*255+64)/128 = 128.
// Alpha 0 yields 0 because the colour is lost, and min keeps a channel larger than its alpha
// within 255.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

bool write_png(const std::filesystem::path& path, const Pixels& pixels) {
  // An empty image is refused, since PNG allows no zero width or height.
  if (pixels.width == 0 || pixels.height == 0) return false;
  std::string raw;
  // Each row is one filter byte plus four bytes a pixel, so a 10x2 image reserves 2*(1+40) = 82
  // bytes.
  raw.reserve(static_cast<std::size_t>(pixels.height) * (1 + 4 * pixels.width));
  for (int y = 0; y < pixels.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < pixels.width; ++x) {
      std::uint32_t p = pixels.at(x, y);
      std::uint32_t a = p >> 24;
      raw.push_back(static_cast<char>(unpremultiply((p >> 16) & 0xff, a)));
      raw.push_back(static_cast<char>(unpremultiply((p >> 8) & 0xff, a)));
      raw.push_back(static_cast<char>(unpremultiply(p & 0xff, a)));
      raw.push_back(static_cast<char>(a));
    }
  }
  // compress needs a buffer of compressBound size up front and sets size to the bytes actually
  // written, hence the resize afterwards.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
               raw.size()) != Z_OK) {
    return false;
  }
  packed.resize(size);

  std::string header;
  put_u32(header, static_cast<std::uint32_t>(pixels.width));
  put_u32(header, static_cast<std::uint32_t>(pixels.height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string file("\x89PNG\r\n\x1a\n", 8);
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", "");
  std::ofstream out(path, std::ios::binary);
  out << file;
  // False when the file could not be opened or written.
  return static_cast<bool>(out);
}

std::filesystem::path screenshot_dir() {
  const char* configured = std::getenv("CORVANE_SCREENSHOTS");
  // An empty CORVANE_SCREENSHOTS counts as unset.
  std::filesystem::path dir = configured && *configured ? configured : CORVANE_BINARY_DIR "/screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace corvane::testing
