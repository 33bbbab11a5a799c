#include "system/program_output.h"

#include <utility>

namespace corvane::system {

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

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `text[at]` and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (0x7F >> length);
  for (int i = 1; i < length && at + i < text.size(); ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return {value, static_cast<std::size_t>(length)};
}

// The start of the last code point of `text`, which is not empty.
std::size_t last_code_point_start(std::string_view text) {
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto lead = classify(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 1) {
      text += bytes[at++];
      continue;
    }
    if (lead.length == 0) {
      text.append(kReplacement);
      ++at;
      continue;
    }
    // How many bytes from `at` form the valid start of a sequence.
    std::size_t valid = 1;
    while (valid < static_cast<std::size_t>(lead.length) && at + valid < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[at + valid]);
      bool fits = valid == 1 ? next >= lead.second_low && next <= lead.second_high : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      ++valid;
    }
    if (valid == static_cast<std::size_t>(lead.length)) {
      text.append(bytes.substr(at, valid));
      at += valid;
    } else {
      text.append(kReplacement);
      at += valid;
    }
  }
  return text;
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty()) {
    auto [c, length] = code_point_at(text, 0);
    if (!is_unicode_whitespace(c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = last_code_point_start(text);
    if (!is_unicode_whitespace(code_point_at(text, start).first)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace corvane::system
