#include "app/utf8.h"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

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
      {"a\xF0\x9F\x98", false, 3},        // 😀 without its last byte
      {"\xF0\x9F\x98\x80", true, 0},      // 😀
      {"a\xE0\x80", false, 0},            // overlong form: not a start of anything
      {"a\xED\xA0", false, 0},            // surrogate
      {"a\xC0", false, 0},                // never valid
      {"a\x97", false, 0},                // lone continuation byte
      {"\xE6\x97\xA5\xE6", false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(incomplete_tail_length(c.bytes), c.incomplete_tail) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace corvane::app
