#include "system/program_output.h"

#include <gtest/gtest.h>

namespace corvane::system {
namespace {

TEST(DecodeUtf8Lossy, KeepsValidTextAndReplacesEachMaximalInvalidPart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\x80\xBF", R + R},                  // lone continuation bytes
      {"\xC0\xAF", R + R},                  // overlong form: neither byte can start anything
      {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xE2\x82"
       "x",
       R + "x"},                             // truncated sequence: one replacement
      {"\xF0\x9F\x8E", R},                   // truncated at the end
      {"\xE2\x82\xC3\xA9", R + "\xC3\xA9"},  // a new lead byte ends the broken sequence
      {"CptHost\xFF", "CptHost" + R},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_utf8_lossy(bytes), text) << bytes;
}

TEST(TrimWhitespace, RemovesUnicodeWhitespaceAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  true\n", "true"},
      {"a b", "a b"},
      {"\xC2\xA0"
       "CptHost\xE3\x80\x80",
       "CptHost"},                         // no-break space, ideographic space
      {"\xE2\x80\x83x\xE2\x80\xA8", "x"},  // em space, line separator
      {"\xC3\xA9", "\xC3\xA9"},            // not whitespace
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // zero-width space is not whitespace
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_whitespace(text), trimmed) << text;
}

TEST(SplitLines, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeOne) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("\n"), Lines{""});
  EXPECT_EQ(split_lines("a\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\rb\r"), (Lines{"a\rb\r"}));
}

}  // namespace
}  // namespace corvane::system
