/*
 * Tests the strict JSON layer. parse_strict refuses repeated keys at any depth, naming the object
 * by a dotted and indexed path. It reports syntax faults with their line, and refuses nesting
 * beyond 256 levels through nesting_within before any parsing. Node gives typed reads whose errors
 * name the field and its place, and and_then chains such reads, passing an error through
 * unchanged.
 */
#include "util/strict_json.h"

#include <gtest/gtest.h>

namespace corvane::json {
namespace {

TEST(StrictJson, RepeatedKeysAreRefusedWhereverTheyAre) {
  // Paths join keys with dots and array positions in brackets, and an object at the root is called
  // the top-level object. In the last case the repeated inner "k" keys sit in sibling objects, so
  // the fault reported is the repeated root key "a".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"a":1,"a":1})", "duplicate field `a` in the top-level object"},
      {R"({"a":{"b":[1,{"c":1,"d":{},"c":2}]}})", "duplicate field `c` in `a.b[1]`"},
      {R"([{},{"x":null,"y":0,"x":null}])", "duplicate field `x` in `[1]`"},
      {R"({"a":{"k":1},"b":{"k":1},"a":2})", "duplicate field `a` in the top-level object"},
  };
  for (auto [text, fault] : cases) {
    auto parsed = parse_strict(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), fault);
  }
  // The same key in sibling objects is fine, and order is kept.
  auto parsed = parse_strict(R"({"z":{"k":1},"a":{"k":[{"k":2},{"k":3}]}})");
  ASSERT_TRUE(parsed) << parsed.error();
  // The dump keeps the input's key order ("z" before "a"), so parsing does not sort keys.
  EXPECT_EQ(parsed->dump(), R"({"z":{"k":1},"a":{"k":[{"k":2},{"k":3}]}})");
}

TEST(StrictJson, SyntaxFaultsSayWhere) {
  // Empty text, an unclosed object, trailing text, a trailing comma, single quotes, a comment and
  // bad bytes inside a string all fail with a line position.
  for (std::string_view text : {"", "{", "{} x", "[1,]", "{'a':1}", "// c\n{}", "\"\xC3\x28\""}) {
    auto parsed = parse_strict(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("parse error at line ")) << parsed.error();
  }
  // White space around the value is allowed, and the result equals the tree library's own parse.
  EXPECT_EQ(*parse_strict(" \n[1, 2.5, \"\\u00e9\", true, null]\t"), Json::parse(R"([1,2.5,"é",true,null])"));
}

// Depth levels of brackets opened then closed: nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, NestingDepthIsCheckedWithoutParsing) {
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {"", true},
      {nested(256), true},
      {nested(257), false},
      {"{\"a\":" + nested(255) + "}", true},
      {"{\"a\":" + nested(256) + "}", false},
      // Brackets inside strings, escaped quotes included, do not count.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
      // Stray closers do not buy depth for later openers.
      {std::string(500, ']') + nested(257), false},
      {"not json at all {{{", true},
  };
  // An object brace counts as a level, so "a" holding 255 arrays reaches exactly 256. Depth never
  // drops below zero from stray closers. Only depth is judged, so text that is not JSON still
  // passes when it is shallow.
  for (const auto& c : cases) EXPECT_EQ(nesting_within(c.text), c.within) << c.text.substr(0, 40);
}

TEST(StrictJson, DeeplyNestedDocumentsAreRefusedBeforeParsing) {
  // 70000 levels are refused by the depth check with a fixed message instead of being parsed.
  auto parsed = parse_strict("{\"a\":" + nested(70000) + "}");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "JSON nested deeper than 256 levels");
  EXPECT_TRUE(parse_strict(nested(256)));
}

TEST(StrictJson, TypedReadingNamesTheFieldAndPlace) {
  Json document = Json::parse(R"({"a":{"b":[{"c":"x"},{"c":3}]},"n":null})");
  Node root(document);
  // and_then calls the function only on success, so a missing "a" would come through as that
  // error.
  auto b = and_then(root.field("a"), [](const Node& a) { return a.field("b"); });
  ASSERT_TRUE(b);
  auto elements = b->array();
  ASSERT_TRUE(elements);
  EXPECT_EQ(*and_then((*elements)[0].field("c"), &Node::string), "x");
  EXPECT_EQ(and_then((*elements)[1].field("c"), &Node::string).error(),
            "invalid type at `a.b[1].c`: expected a string, found a number");
  EXPECT_EQ((*elements)[1].field("d").error(), "missing field `d` in `a.b[1]`");
  EXPECT_EQ(root.field("zz").error(), "missing field `zz` at the top level");
  // A null field and an absent one both read as an empty optional.
  EXPECT_EQ(*root.optional_field("n"), std::nullopt);
  EXPECT_EQ(*root.optional_field("zz"), std::nullopt);
  EXPECT_EQ(and_then(root.field("a"), &Node::boolean).error(),
            "invalid type at `a`: expected a boolean, found an object");
  EXPECT_EQ(and_then(root.field("n"), &Node::string_array).error(),
            "invalid type at `n`: expected an array, found null");
  // Asking a non-object for a field is a type error at the top level, not a missing field.
  EXPECT_EQ(Node(Json(1)).field("a").error(), "invalid type at the top level: expected an object, found a number");
}

}  // namespace
}  // namespace corvane::json
