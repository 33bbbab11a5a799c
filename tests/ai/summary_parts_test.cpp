// The pieces of a summary in parts: where a transcript is cut, how a line
// carries its time, and how a part's notes are read and written back.
#include <gtest/gtest.h>

#include "ai/part_notes.h"
#include "ai/transcript_parts.h"

namespace corvane::ai {
namespace {

// Each case gives the cost of every line, the budget a part may hold and the overlap asked for;
// the expected parts are half-open [first, end) line ranges. In "one line repeated" every line
// costs 2 and the budget is 4, so a part holds two lines and the next one starts a line back:
// [0,2), [1,3), [2,4). In "overlap as large as a part" the overlap of 5 cannot be honoured, yet
// the second part still starts one line later than the first.
TEST(TranscriptParts, PartsFitTheBudgetOverlapAndCoverEveryLine) {
  struct Case {
    const char* name;
    std::vector<std::size_t> costs;
    std::size_t budget;
    std::size_t overlap;
    // nullopt means the split must fail; an engaged empty vector, as in "no lines", means it
    // succeeds with no parts.
    std::optional<std::vector<std::pair<std::size_t, std::size_t>>> parts;
  };
  const Case cases[] = {
      {"all fits", {1, 2, 3}, 6, 3, {{{0, 3}}}},
      {"no lines", {}, 6, 3, {{}}},
      {"no overlap", {2, 2, 2, 2}, 4, 0, {{{0, 2}, {2, 4}}}},
      {"one line repeated", {2, 2, 2, 2}, 4, 1, {{{0, 2}, {1, 3}, {2, 4}}}},
      {"overlap as large as a part still moves on", {2, 2, 2}, 4, 5, {{{0, 2}, {1, 3}}}},
      // Repeating both lines would leave no room for the next one.
      {"overlap shrinks to leave room", {3, 3, 3, 3}, 7, 2, {{{0, 2}, {1, 3}, {2, 4}}}},
      {"a line over the budget", {1, 9, 1}, 8, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parts = split_into_parts(c.costs, c.budget, c.overlap);
    // The presence check comes first, so the parts are only dereferenced in cases that expect
    // them.
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.name;
    if (!parts) continue;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Only first and end are compared; any other member of a part is not checked here.
    for (const auto& part : *parts) ranges.emplace_back(part.first, part.end);
    EXPECT_EQ(ranges, *c.parts) << c.name;
  }
}

// Milliseconds are truncated, not rounded: 59,999 ms prints 00:59. From one hour up the hour is
// added unpadded: 3,723,000 ms is 1 h 2 min 3 s, so [1:02:03]. A negative time prints as zero.
TEST(TranscriptParts, LinesCarryTheirTime) {
  EXPECT_EQ(timed_line({0, "[You] Hi"}), "[00:00] [You] Hi");
  EXPECT_EQ(timed_line({59'999, "x"}), "[00:59] x");
  EXPECT_EQ(timed_line({3'599'000, "x"}), "[59:59] x");
  EXPECT_EQ(timed_line({3'723'000, "x"}), "[1:02:03] x");
  EXPECT_EQ(timed_line({-5, "x"}), "[00:00] x");
}

TEST(PartNotes, AnswersAreReadStrictly) {
  struct Case {
    const char* name;
    const char* answer;
    // When set, this text must occur somewhere in the error's display; it need not be all of it.
    const char* error;  // nullptr: read
  };
  // A missing summary, a missing time and a null time are all read; what must be present are the
  // three lists and each item's text, and items must be objects.
  const Case cases[] = {
      {"full",
       R"({"summary":"s","key_points":[{"time":"01:02","text":"k"}],"decisions":[],)"
       R"("action_items":[{"time":null,"text":"a","assignee":"Ana"}]})",
       nullptr},
      {"no summary, no times", R"({"key_points":[{"text":"k"}],"decisions":[],"action_items":[]})", nullptr},
      {"missing list", R"({"summary":"s","key_points":[],"decisions":[]})", "missing field `action_items`"},
      {"item without text", R"({"key_points":[{"time":"1"}],"decisions":[],"action_items":[]})",
       "missing field `text`"},
      {"plain strings", R"({"key_points":["k"],"decisions":[],"action_items":[]})", "expected an object"},
      {"repeated key", R"({"key_points":[],"key_points":[],"decisions":[],"action_items":[]})", "Failed to parse"},
      {"text around", R"(Sure! {"key_points":[],"decisions":[],"action_items":[]})", "Failed to parse LLM JSON: "},
  };
  for (const auto& c : cases) {
    auto notes = parse_part_notes(c.answer);
    if (!c.error) {
      EXPECT_TRUE(notes) << c.name << ": " << notes.error().display();
      continue;
    }
    ASSERT_FALSE(notes) << c.name;
    EXPECT_NE(notes.error().display().find(c.error), std::string::npos) << c.name << ": " << notes.error().display();
    // Beside the fault, the display must quote the whole answer after "\nRaw: ", whatever the
    // fault was.
    EXPECT_NE(notes.error().display().find(std::string("\nRaw: ") + c.answer), std::string::npos) << c.name;
  }
}

// The answer carries no part numbers; the test sets them. The empty decisions list gets no
// heading, and the assignee given as the string "null" is left out of the line, while Ana is
// shown.
TEST(PartNotes, NotesAreWrittenWithTheirPartsTimesAndAssignees) {
  auto notes = parse_part_notes(
      R"({"summary":"Budget talk.","key_points":[{"time":"01:02","text":"Costs rise"}],"decisions":[],)"
      R"("action_items":[{"time":"03:04","text":"Send the deck","assignee":"Ana"},)"
      R"({"text":"Book a room","assignee":"null"}]})");
  ASSERT_TRUE(notes);
  notes->first_part = 2;
  notes->last_part = 2;
  EXPECT_EQ(format_notes(*notes),
            "Part 2\nOverview: Budget talk.\nKey points:\n- [01:02] Costs rise\n"
            "Action items:\n- [03:04] Send the deck (assignee: Ana)\n- Book a room\n");
  notes->last_part = 5;
  // With first and last part apart the header becomes the plural "Parts 2-5".
  EXPECT_TRUE(format_notes(*notes).starts_with("Parts 2-5\n"));
}

}  // namespace
}  // namespace corvane::ai
