#include "util/utf8.h"

#include <algorithm>

namespace corvane::util {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The range the second byte of a sequence must fall in, which depends on the
// lead byte (this rules out overlong forms, surrogates and values past
// U+10FFFF); later continuation bytes are always 0x80..0xBF.
struct LeadByte {
  int length;
  unsigned char second_low;
  unsigned char second_high;
};

LeadByte classify(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `at` form the valid start of the sequence led there.
std::size_t valid_prefix_length(std::string_view bytes, std::size_t at, LeadByte lead) {
  std::size_t valid = 1;
  while (valid < static_cast<std::size_t>(lead.length) && at + valid < bytes.size()) {
    auto next = static_cast<unsigned char>(bytes[at + valid]);
    bool fits = valid == 1 ? next >= lead.second_low && next <= lead.second_high : next >= 0x80 && next <= 0xBF;
    if (!fits) break;
    ++valid;
  }
  return valid;
}

}  // namespace

DecodedCharacter decode_character(std::string_view bytes, std::size_t at) {
  auto lead = classify(static_cast<unsigned char>(bytes[at]));
  if (lead.length == 1) return {static_cast<unsigned char>(bytes[at]), 1, true};
  if (lead.length == 0) return {kReplacementCharacter, 1, false};
  std::size_t valid = valid_prefix_length(bytes, at, lead);
  if (valid != static_cast<std::size_t>(lead.length)) return {kReplacementCharacter, valid, false};
  // The lead keeps 7 - length bits, each continuation byte 6.
  char32_t value = static_cast<unsigned char>(bytes[at]) & (0x7Fu >> lead.length);
  for (std::size_t i = 1; i < valid; ++i) value = (value << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3Fu);
  return {value, valid, true};
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto character = decode_character(bytes, at);
    if (character.valid) {
      text.append(bytes.substr(at, character.length));
    } else {
      text.append(kReplacement);
    }
    at += character.length;
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto character = decode_character(bytes, at);
    if (!character.valid) return false;
    at += character.length;
  }
  return true;
}

std::size_t incomplete_tail_length(std::string_view bytes) {
  // A character is at most four bytes, so its lead is among the last three.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    std::size_t at = bytes.size() - back;
    auto lead = classify(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 0) continue;  // a continuation byte: look further back
    if (lead.length == 1) return 0;
    bool incomplete = static_cast<std::size_t>(lead.length) > back;
    return incomplete && valid_prefix_length(bytes, at, lead) == back ? back : 0;
  }
  return 0;
}

std::size_t count_characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace corvane::util
