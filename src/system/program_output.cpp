/*
 * Helpers for text read from other programs: trimming Unicode whitespace from both ends one code
 * point at a time, and splitting text into lines. Both return views into the caller's text, which
 * must outlive them.
 */
#include "system/program_output.h"

#include <utility>

namespace corvane::system {

namespace {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `text[at]` and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  auto character = util::decode_character(text, at);
  return {character.value, character.length};
}

// The start of the last code point of `text`, which is not empty.
std::size_t last_code_point_start(std::string_view text) {
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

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
    // For example, "a\r\nb\n" gives "a" and "b"; a carriage return not followed by a line feed
    // stays in its line.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace corvane::system
