/*
 * Tests `parse_range` on Range header values against a file size. A single range that fits comes
 * back clamped inside the file. Multiple ranges or another unit give no range and are not
 * unsatisfiable. A malformed range, or one lying beyond the file, is unsatisfiable.
 */
#include "platform/byte_range.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(ParseRange, ReadsOneByteRangeAndRefusesWhatDoesNotReadAsOne) {
  using Range = std::optional<std::pair<std::int64_t, std::int64_t>>;
  struct Case {
    const char* header;
    std::int64_t total;
    Range range;
    bool unsatisfiable;
  };
  // Worked values: "bytes=-10" on 1000 bytes is the last ten, 990..999. "bytes=990-5000" has its
  // end clamped to 999. "bytes=1000-" starts past the last byte, so it is unsatisfiable. A start
  // too large for int64 is unsatisfiable too.
  const Case cases[] = {
      {"bytes=0-99", 1000, std::pair{0, 99}, false},
      {"bytes=900-", 1000, std::pair{900, 999}, false},
      {"bytes=990-5000", 1000, std::pair{990, 999}, false},
      {"bytes=-10", 1000, std::pair{990, 999}, false},
      {"bytes=-5000", 1000, std::pair{0, 999}, false},
      {"bytes=0-1,5-6", 1000, std::nullopt, false},
      {"items=0-1", 1000, std::nullopt, false},
      {"bytes=-0", 1000, std::nullopt, true},
      {"bytes=-1", 0, std::nullopt, true},
      {"bytes=1000-", 1000, std::nullopt, true},
      {"bytes= 0-1", 1000, std::nullopt, true},
      {"bytes=+1-2", 1000, std::nullopt, true},
      {"bytes=5-2", 1000, std::nullopt, true},
      {"bytes=-", 1000, std::nullopt, true},
      {"bytes=x", 1000, std::nullopt, true},
      {"bytes=9999999999999999999-", 1000, std::nullopt, true},
  };
  for (const auto& c : cases) {
    AskedRange asked = parse_range(c.header, c.total);
    EXPECT_EQ(asked.range, c.range) << c.header;
    EXPECT_EQ(asked.unsatisfiable, c.unsatisfiable) << c.header;
  }
}

}  // namespace
}  // namespace corvane::platform
