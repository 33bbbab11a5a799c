/*
 * Tests to_valid_utf8: well-formed text, embedded NUL included, is returned unchanged, and each
 * maximal ill-formed part becomes one U+FFFD.
 */
#include "app/utf8.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

// Repeats text n times, for cases with one replacement per byte.
std::string times(int n, std::string_view text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Overlong, surrogate and out-of-range sequences get one replacement per byte, while a truncated
// sequence gets only one; in "\xE2\x82x" the x after the cut survives.
TEST(Utf8, IllFormedSequencesBecomeOneReplacementEachMaximalPart) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"end \xC3", "end " + std::string(R)},               // cut after the first byte
      {"\xE2\x82", std::string(R)},                         // one part, one replacement
      {"\xF0\x9F\x98", std::string(R)},
      {"\xA9 tail", std::string(R) + " tail"},             // a lone continuation byte
      {"\xC0\xAF", times(2, R)},                            // overlong
      {"\xED\xA0\x80", times(3, R)},                        // surrogate
      {"\xF4\x90\x80\x80", times(4, R)},                    // above U+10FFFF
      {"\xE2\x82x", std::string(R) + "x"},
      {"\xFF\xFE", times(2, R)},
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(to_valid_utf8(bytes), text);
}

}  // namespace
}  // namespace corvane
