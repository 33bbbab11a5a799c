#include "util/utf8.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/session.h"

namespace corvane::util {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

std::string times(int n, std::string_view text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(Utf8, IllFormedSequencesBecomeOneReplacementEachMaximalPart) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"end \xC3", "end " + std::string(R)},  // cut after the first byte
      {"\xE2\x82", std::string(R)},           // one part, one replacement
      {"\xF0\x9F\x98", std::string(R)},
      {"\xA9 tail", std::string(R) + " tail"},  // a lone continuation byte
      {"\xC0\xAF", times(2, R)},                // overlong
      {"\xED\xA0\x80", times(3, R)},            // surrogate
      {"\xF4\x90\x80\x80", times(4, R)},        // above U+10FFFF
      {"\xE2\x82x", std::string(R) + "x"},
      {"\xFF\xFE", times(2, R)},
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decode_utf8_lossy(bytes), text) << ::testing::PrintToString(bytes);
    // A recording's path is stored as text by the same rule.
    EXPECT_EQ(audio::path_text(std::filesystem::path(std::string(bytes))), text) << ::testing::PrintToString(bytes);
  }
}

TEST(Utf8, EachStepDecodesOneCharacterOrOneMaximalSubpart) {
  struct Case {
    std::string_view bytes;
    char32_t value;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x82\xAC", U'\u20AC', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\xE2\x82x", kReplacementCharacter, 2, false},     // a start, cut by an ASCII byte
      {"\xF0\x9F\x98", kReplacementCharacter, 3, false},  // a start, cut by the end
      {"\xE0\x80\x80", kReplacementCharacter, 1, false},  // overlong: no start at all
      {"\xED\xA0\x80", kReplacementCharacter, 1, false},  // surrogate
      {"\x80", kReplacementCharacter, 1, false},
      {"\xF8\x88\x80\x80\x80", kReplacementCharacter, 1, false},
  };
  for (const auto& c : cases) {
    auto character = decode_character(c.bytes, 0);
    EXPECT_EQ(character.value, c.value) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(character.length, c.length) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(character.valid, c.valid) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, ValidityAndIncompleteTails) {
  struct Case {
    std::string bytes;
    bool valid;
    std::size_t incomplete_tail;
  };
  const Case cases[] = {
      {"", true, 0},
      {"plain", true, 0},
      {"日本", true, 0},
      {"a\xE6", false, 1},
      {"a\xE6\x97", false, 2},
      {"a\xF0\x9F\x98", false, 3},    // 😀 without its last byte
      {"\xF0\x9F\x98\x80", true, 0},  // 😀
      {"a\xE0\x80", false, 0},        // overlong form: not a start of anything
      {"a\xED\xA0", false, 0},        // surrogate
      {"a\xC0", false, 0},            // never valid
      {"a\x97", false, 0},            // lone continuation byte
      {"\xE6\x97\xA5\xE6", false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(incomplete_tail_length(c.bytes), c.incomplete_tail) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace corvane::util
