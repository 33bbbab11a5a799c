/*
 * Tests parse_llm_response, which reads a model's JSON answer into a typed response, and
 * compact_json_array, which writes a list of strings back as JSON. Reading is strict: the four
 * lists and the summary are required with exact types, duplicate keys fail, and no text, fence or
 * comment may surround the single document. Every failure is a General error whose display is
 * "Failed to parse LLM JSON: ", then the fault with its path, then "\nRaw: " and the whole answer.
 * Keys the reader does not know, such as participants and due, are skipped, and title is optional.
 */
#include "ai/types.h"

#include <gtest/gtest.h>

namespace corvane::ai {
namespace {

// The answer mixes an escaped quote and a non-ASCII character, a JSON null assignee, the string
// "null" as assignee, an absent assignee and an empty description, next to keys the reader skips.
constexpr std::string_view kFullAnswer = R"(
  {"title": "Budget review",
   "summary": "We looked at Q3.",
   "key_points": ["costs up", "café \"bar\""],
   "decisions": [],
   "participants": ["Ana", "Rui"],
   "action_items": [
     {"description": "Send report", "assignee": "Ana", "due": "Friday"},
     {"description": "Book room", "assignee": null},
     {"description": "Call back", "assignee": "null"},
     {"description": ""}
   ]}
)";

TEST(LlmAnswer, AFullAnswerIsReadExactlyWithUnknownKeysIgnored) {
  auto response = parse_llm_response(kFullAnswer);
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->title, "Budget review");
  EXPECT_EQ(response->summary, "We looked at Q3.");
  EXPECT_EQ(response->key_points, (std::vector<std::string>{"costs up", "café \"bar\""}));
  EXPECT_TRUE(response->decisions.empty());
  ASSERT_EQ(response->action_items.size(), 4u);
  EXPECT_EQ(response->action_items[0].description, "Send report");
  EXPECT_EQ(response->action_items[0].assignee, "Ana");
  // JSON null becomes nullopt, but the string "null" is kept as written, as is an empty
  // description.
  EXPECT_EQ(response->action_items[1].assignee, std::nullopt);
  EXPECT_EQ(response->action_items[2].assignee, "null");
  EXPECT_EQ(response->action_items[3].description, "");
  EXPECT_EQ(response->action_items[3].assignee, std::nullopt);
}

// A missing title and a null title both give nullopt; an empty title stays empty and spaces are
// not trimmed. The last case puts title after the other keys, so its position does not matter.
TEST(LlmAnswer, TitleMayBeMissingNullOrEmpty) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"summary":"s","key_points":[],"decisions":[],"action_items":[]})", std::nullopt},
      {R"({"title":null,"summary":"s","key_points":[],"decisions":[],"action_items":[]})", std::nullopt},
      {R"({"title":"","summary":"s","key_points":[],"decisions":[],"action_items":[]})", ""},
      {R"({"summary":"s","key_points":[],"decisions":[],"action_items":[],"title":" Spaced "})", " Spaced "},
  };
  for (const auto& [answer, title] : cases) {
    auto response = parse_llm_response(answer);
    ASSERT_TRUE(response) << answer;
    EXPECT_EQ(response->title, title) << answer;
  }
}

TEST(LlmAnswer, InvalidAnswersNameTheFaultAndCarryTheWholeAnswer) {
  struct Case {
    std::string_view answer;
    std::string_view fault;
  };
  // Type faults name the path with indexes and dots, as `action_items[0].assignee`; missing and
  // duplicate fields name the object they sit in, or "the top level".
  const Case cases[] = {
      {R"({"summary":"s","key_points":[],"action_items":[]})", "missing field `decisions` at the top level"},
      {R"({"summary":"s","key_points":["a",2],"decisions":[],"action_items":[]})",
       "invalid type at `key_points[1]`: expected a string, found a number"},
      {R"({"summary":"s","key_points":"a","decisions":[],"action_items":[]})",
       "invalid type at `key_points`: expected an array, found a string"},
      {R"({"summary":null,"key_points":[],"decisions":[],"action_items":[]})",
       "invalid type at `summary`: expected a string, found null"},
      {R"({"title":7,"summary":"s","key_points":[],"decisions":[],"action_items":[]})",
       "invalid type at `title`: expected a string, found a number"},
      {R"({"summary":"s","key_points":[],"decisions":[],"action_items":[{"assignee":"Ana"}]})",
       "missing field `description` in `action_items[0]`"},
      {R"({"summary":"s","key_points":[],"decisions":[],"action_items":[{"description":"a","assignee":1}]})",
       "invalid type at `action_items[0].assignee`: expected a string, found a number"},
      {R"({"summary":"s","key_points":[],"decisions":[],"action_items":["a"]})",
       "invalid type at `action_items[0]`: expected an object, found a string"},
      {R"({"summary":"s","summary":"t","key_points":[],"decisions":[],"action_items":[]})",
       "duplicate field `summary` in the top-level object"},
      {R"({"summary":"s","key_points":[],"decisions":[],"action_items":[{"description":"a","x":1,"x":2}]})",
       "duplicate field `x` in `action_items[0]`"},
      {R"(["summary"])", "invalid type at the top level: expected an object, found an array"},
  };
  for (const auto& c : cases) {
    auto response = parse_llm_response(c.answer);
    ASSERT_FALSE(response) << c.answer;
    EXPECT_EQ(response.error().kind(), ErrorKind::General);
    EXPECT_EQ(response.error().display(),
              "Failed to parse LLM JSON: " + std::string(c.fault) + "\nRaw: " + std::string(c.answer));
  }
}

// Each answer would be valid JSON once cleaned, by removing a fence, the prose around it, the
// second copy, the trailing comma or the comment, yet all fail, as do empty and blank answers.
TEST(LlmAnswer, NothingIsStrippedOrRepaired) {
  const std::string valid = R"({"summary":"s","key_points":[],"decisions":[],"action_items":[]})";
  const std::string answers[] = {
      "```json\n" + valid + "\n```",
      "Here is the summary: " + valid,
      valid + " Hope this helps!",
      valid + valid,
      "",
      "   ",
      R"({"summary":"s","key_points":[],"decisions":[],"action_items":[],})",
      "/* note */ " + valid,
  };
  for (const auto& answer : answers) {
    auto response = parse_llm_response(answer);
    ASSERT_FALSE(response) << answer;
    const std::string& text = response.error().display();
    EXPECT_TRUE(text.starts_with("Failed to parse LLM JSON: ")) << text;
    EXPECT_TRUE(text.ends_with("\nRaw: " + answer)) << text;
  }
  // A long answer is quoted whole.
  std::string long_answer = "x" + std::string(100000, 'y');
  // The answer here is 100,001 characters and its end must still appear in the display.
  EXPECT_TRUE(parse_llm_response(long_answer).error().display().ends_with(long_answer));
  // Whitespace around the one document is fine.
  EXPECT_TRUE(parse_llm_response("\n\t " + valid + " \r\n"));
}

// Output has no spaces; é and ☕ stay as raw UTF-8 while quote, backslash and newline are escaped.
// The lone "\xC3" starts a two-byte sequence that never ends, and the whole list is then written
// as "[]", not just that item.
TEST(LlmAnswer, ListsAreWrittenAsCompactUtf8Json) {
  const std::pair<std::vector<std::string>, std::string_view> cases[] = {
      {{"a", "b"}, R"(["a","b"])"},
      {{}, "[]"},
      {{"café ☕", "quote \" and \\ and\nline"}, R"(["café ☕","quote \" and \\ and\nline"])"},
      {{"", ""}, R"(["",""])"},
      {{"ok", "\xC3"}, "[]"},
  };
  for (const auto& [items, text] : cases) EXPECT_EQ(compact_json_array(items), text);
  // ["a","b"] is 9 bytes: two brackets, four quotes, two letters and one comma.
  EXPECT_EQ(compact_json_array({"a", "b"}).size(), 9u);
}

}  // namespace
}  // namespace corvane::ai
