#include "app/utf8.h"

#include <cstdint>

namespace corvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  int length;            // bytes in the whole sequence; 0 for a byte that cannot start one
  std::uint8_t low, high;  // allowed range of the second byte
};

Lead lead_of(std::uint8_t byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Lead lead = lead_of(static_cast<std::uint8_t>(bytes[i]));
    if (lead.length == 1) {
      text.push_back(bytes[i++]);
      continue;
    }
    if (lead.length == 0) {
      text += kReplacement;
      ++i;
      continue;
    }
    // Count how many bytes of the sequence are well formed.
    std::size_t good = 1;
    while (good < static_cast<std::size_t>(lead.length) && i + good < bytes.size()) {
      auto byte = static_cast<std::uint8_t>(bytes[i + good]);
      std::uint8_t low = good == 1 ? lead.low : 0x80;
      std::uint8_t high = good == 1 ? lead.high : 0xBF;
      if (byte < low || byte > high) break;
      ++good;
    }
    if (good == static_cast<std::size_t>(lead.length)) {
      text.append(bytes.substr(i, good));
    } else {
      text += kReplacement;
    }
    i += good;
  }
  return text;
}

}  // namespace corvane
