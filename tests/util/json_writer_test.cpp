// The writer must give exactly the bytes the JSON tree dumps to, in both of
// the forms replies travel in (UTF-8 to the console, ASCII to the page).
#include "util/json_writer.h"

#include <gtest/gtest.h>

namespace corvane::util {
namespace {

// The expected bytes come from the tree's own dump: no indentation, the chosen ASCII mode, and
// invalid UTF-8 replaced rather than thrown on.
std::string dumped(const Json& value, bool ascii) { return value.dump(-1, ' ', ascii, Json::error_handler_t::replace); }

TEST(JsonWriter, StringsAreEscapedAsTheTreeEscapesThem) {
  // The inputs cover escapes, control and delete bytes, an embedded NUL, multi-byte and astral
  // characters, and invalid, overlong, surrogate and cut-short sequences. The explicit length 24
  // keeps the text after the NUL.
  const std::string texts[] = {
      "",
      "plain words",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      std::string("nul \0 one \x01 unit \x1f del \x7f", 24),
      "Grüße, 会議, ½",
      "astral \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
      "stray \xFF\xFE bytes",
      "overlong \xC0\xAF and \xE0\x80\x80",
      "surrogate \xED\xA0\x80",
      "cut short \xE2\x82",
      "\xF0\x9F\x98",
      "Zoë said \"ship it\"\n— then left",
      "escaped \t first, then a stray \xFF byte",
      "\"\"\\\n",
  };
  for (const auto& text : texts) {
    std::string written;
    append_json_string(written, text);
    EXPECT_EQ(written, dumped(Json(text), false)) << text;
    // ascii_escaped turns the UTF-8 output into the ASCII form; it must match the tree's ASCII
    // dump of the same text.
    EXPECT_EQ(ascii_escaped(written), dumped(Json(text), true)) << text;
  }
}

TEST(JsonWriter, NestedValuesMatchTheTree) {
  JsonWriter out;
  out.begin_object();
  out.key("empty").begin_array().end_array();
  // The extremes of int64 must print exactly as the tree prints them.
  out.key("numbers").begin_array().integer(INT64_MIN).integer(0).integer(INT64_MAX).end_array();
  out.key("flags").begin_array().boolean(true).boolean(false).null().end_array();
  // An empty optional writes null, matching the nullptr entries in the tree.
  out.key("optional").begin_array().optional_text(std::nullopt).optional_text("x").optional_integer(7).end_array();
  out.key("rows").begin_array();
  for (int i = 0; i < 2; ++i)
    out.begin_object().key("i").integer(i).key("tree").value(Json{{"a", {1, "b"}}}).end_object();
  out.end_array();
  out.key("nothing").begin_object().end_object();
  out.end_object();

  Json tree{{"empty", Json::array()},
            {"numbers", {INT64_MIN, 0, INT64_MAX}},
            {"flags", {true, false, nullptr}},
            {"optional", {nullptr, "x", 7}},
            {"rows", {{{"i", 0}, {"tree", {{"a", {1, "b"}}}}}, {{"i", 1}, {"tree", {{"a", {1, "b"}}}}}}},
            {"nothing", Json::object()}};
  // take hands back everything written so far, compared byte for byte with the tree's dump.
  EXPECT_EQ(out.take(), dumped(tree, false));
}

}  // namespace
}  // namespace corvane::util
