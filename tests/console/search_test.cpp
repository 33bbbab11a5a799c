// search_meetings through corvane-console, on a data folder whose meetings
// went in through the stores, as recordings and summaries put them there.
#include <gtest/gtest.h>

#include <set>

#include "db/connection.h"
#include "support/console_process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::ConsoleProcess;
using testing::TempDir;

// UTF-16, as the page indexes the snippet.
std::u16string utf16(const std::string& utf8) {
  // Decodes UTF-8 by its lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
  // four. The lead byte keeps the bits under 0x7F >> length, and each continuation byte adds six.
  // For example, C3 BC gives 0x03, then (0x03 << 6) | 0x3C = 0xFC. It expects well-formed input.
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    // Code points from 0x10000 up become a surrogate pair; 0x10000 itself gives 0xD800 then
    // 0xDC00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Each range is a start-inclusive, end-exclusive UTF-16 offset into the snippet. Units above ASCII
// are shown as '?', so "Zürich" reads "Z?rich" and the expected words stay plain ASCII.
std::vector<std::string> marked_words(const Json& hit) {
  std::u16string snippet = utf16(hit["snippet"].get<std::string>());
  std::vector<std::string> words;
  for (const auto& range : hit["ranges"]) {
    auto start = range["start"].get<std::size_t>();
    auto end = range["end"].get<std::size_t>();
    std::u16string word = snippet.substr(start, end - start);
    std::string narrow;
    for (char16_t c : word) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    words.push_back(narrow);
  }
  return words;
}

class SearchThroughConsole : public ::testing::Test {
 protected:
  // Fills four meetings through the store before any console starts, so searches see what the
  // store's own writes indexed.
  void SetUp() override {
    std::filesystem::create_directories(data_dir() / "recordings");
    auto opened = db::Database::open(data_dir() / "corvane.db");
    ASSERT_TRUE(opened) << opened.error().display();
    auto& db = **opened;
    // The phrase sits in a long segment; the scattered words in a short one
    // that says "budget" twice, which bm25 alone would rank first.
    phrase_ = add(db, "Finance weekly",
                  {{"You", 1000, 4000,
                    "We need to finish the budget review before Friday, then we can get on with planning the rest."},
                   {"Other", 5000, 9000, "Le résumé est prêt pour la réunion."}});
    scattered_ = add(db, "Hiring sync", {{"Other", 2000, 6000, "Budget, budget, and the review."}});
    // "forecast" appears only in this summary's key points, which
    // TitlesAndTheNewestSummaryAreSearchedToo relies on.
    ASSERT_TRUE(db.insert_summary(scattered_, "Hiring plans for spring.", R"(["Quarterly forecast agreed"])",
                                  R"(["Hire two engineers"])", "ollama", "llama3.2"));
    unicode_ = add(db, "Zürich offsite",
                   {{std::nullopt, 0, 3000, "🎉 Willkommen in Zürich — 日本語のテキスト and ÜBER naïve cafés"}});
    // Sixty words, then "needle", then sixty more, so a snippet must be cut on both sides.
    std::string long_text;
    for (int i = 0; i < 60; ++i) long_text += "word" + std::to_string(i) + " ";
    long_text += "needle ";
    for (int i = 60; i < 120; ++i) long_text += "word" + std::to_string(i) + " ";
    long_ = add(db, "Long monologue", {{"You", 60'000, 120'000, long_text}});
  }

  // Uses EXPECT rather than ASSERT because ASSERT_* cannot return from a function that returns a
  // value.
  std::int64_t add(db::Database& db, const std::string& title, const std::vector<db::NewSegment>& segments) {
    auto meeting = db.create_meeting();
    EXPECT_TRUE(meeting);
    EXPECT_TRUE(db.update_meeting_title(meeting->id, title));
    EXPECT_TRUE(db.insert_transcript_segments(meeting->id, segments));
    return meeting->id;
  }

  std::map<std::string, std::string> env() const { return {{"XDG_DATA_HOME", home_.path().string()}}; }
  std::filesystem::path data_dir() const { return home_ / "app.corvane.desktop"; }

  // Request ids count up across every call in a test, whether made here or directly; each reply
  // must be ok.
  Json search(ConsoleProcess& console, const Json& args) {
    Json reply = console.call(++request_, "search_meetings", args);
    EXPECT_TRUE(reply["ok"]) << args.dump() << " -> " << reply.dump();
    return reply["result"];
  }

  // Keeps the order of results, so callers can check ranking.
  static std::vector<std::int64_t> ids(const Json& results) {
    std::vector<std::int64_t> found;
    for (const auto& result : results) found.push_back(result["id"]);
    return found;
  }

  TempDir home_;
  int request_ = 0;
  std::int64_t phrase_ = 0, scattered_ = 0, unicode_ = 0, long_ = 0;
};

// Each query must come back as an array. The expected meetings are compared as sets, so order does
// not matter here.
TEST_F(SearchThroughConsole, AnyTextGivesResultsOrAnEmptyListNeverAnError) {
  ConsoleProcess console(env());
  struct Case {
    std::string query;
    std::set<std::int64_t> meetings;
  };
  const std::vector<Case> cases = {
      {"\"", {}},
      {"\"\"", {}},
      {"", {}},
      {"   \t ", {}},
      {"*", {}},
      {"(", {}},
      {")", {}},
      {"^", {}},
      {":", {}},
      {"-", {}},
      {"{}", {}},
      {"🎉", {}},
      {"budget\"", {phrase_, scattered_}},
      {"\"budget", {phrase_, scattered_}},
      {"(budget", {phrase_, scattered_}},
      {"budget)", {phrase_, scattered_}},
      {"budget*", {phrase_, scattered_}},
      {"budg", {phrase_, scattered_}},
      {"body:budget", {}},           // "body" is a word here, not a column filter
      {"budget AND", {scattered_}},  // "and" is a plain word here
      {"AND budget", {scattered_}},
      {"budget OR", {}},
      {"NOT budget", {}},
      {"NEAR(budget review)", {}},
      {"NEAR(", {}},
      {"budget NEAR(", {}},
      {"-budget", {phrase_, scattered_}},
      {"+budget", {phrase_, scattered_}},
      {"^budget", {phrase_, scattered_}},
      {"budget -- review", {phrase_, scattered_}},
      {"a\"b\"c", {}},
      {std::string("budget\0review", 13), {phrase_}},  // one word of two terms: a phrase
      {std::string(5000, 'x'), {}},
      {std::string(3000, '"'), {}},
      {"review; DROP TABLE meetings; --", {}},
  };
  for (const auto& c : cases) {
    Json results = search(console, {{"query", c.query}});
    ASSERT_TRUE(results.is_array()) << c.query;
    auto found = ids(results);
    EXPECT_EQ(std::set<std::int64_t>(found.begin(), found.end()), c.meetings) << c.query;
  }
  // Still intact after all that.
  EXPECT_EQ(console.call(++request_, "list_meetings")["result"].size(), 4u);
}

TEST_F(SearchThroughConsole, CaseAndDiacriticsAreFoldedBothWays) {
  ConsoleProcess console(env());
  // Accented and plain, upper and lower case queries all reach the same folded text.
  for (const char* query : {"resume", "RÉSUMÉ", "Résumé", "reunion", "pret"}) {
    EXPECT_EQ(ids(search(console, {{"query", query}})), std::vector<std::int64_t>{phrase_}) << query;
  }
  for (const char* query : {"zurich", "ZÜRICH", "uber", "naive", "cafe"}) {
    EXPECT_EQ(ids(search(console, {{"query", query}})), std::vector<std::int64_t>{unicode_}) << query;
  }
}

TEST_F(SearchThroughConsole, ThePhraseRanksAboveScatteredWordsAndHitsCarryTheirMoment) {
  ConsoleProcess console(env());
  Json results = search(console, {{"query", "budget review"}});
  // phrase_ must rank above scattered_ even though scattered_ says "budget" twice.
  ASSERT_EQ(ids(results), (std::vector<std::int64_t>{phrase_, scattered_}));
  const Json& best = results[0];
  EXPECT_EQ(best["title"], "Finance weekly");
  EXPECT_TRUE(best.contains("created_at"));
  EXPECT_TRUE(best.contains("duration_seconds"));
  ASSERT_EQ(best["hits"].size(), 1u);
  const Json& hit = best["hits"][0];
  EXPECT_EQ(hit["kind"], "segment");
  EXPECT_EQ(hit["start_ms"], 1000);
  EXPECT_EQ(hit["speaker"], "You");
  EXPECT_TRUE(hit["segment_id"].is_number_integer());
  // The segment is short enough that the snippet is the whole text.
  EXPECT_EQ(hit["snippet"],
            "We need to finish the budget review before Friday, then we can get on with planning the rest.");
  EXPECT_EQ(marked_words(hit), (std::vector<std::string>{"budget", "review"}));

  // The limit counts meetings.
  EXPECT_EQ(ids(search(console, {{"query", "budget review"}, {"limit", 1}})), std::vector<std::int64_t>{phrase_});
  // A limit of 0 is refused instead of returning an empty list.
  EXPECT_FALSE(console.call(++request_, "search_meetings", {{"query", "budget"}, {"limit", 0}})["ok"]);
}

TEST_F(SearchThroughConsole, TitlesAndTheNewestSummaryAreSearchedToo) {
  ConsoleProcess console(env());
  Json by_summary = search(console, {{"query", "forecast"}});
  ASSERT_EQ(ids(by_summary), std::vector<std::int64_t>{scattered_});
  EXPECT_EQ(by_summary[0]["hits"][0]["kind"], "summary");
  // A summary hit belongs to no segment, so its segment_id is null.
  EXPECT_EQ(by_summary[0]["hits"][0]["segment_id"], nullptr);
  EXPECT_EQ(marked_words(by_summary[0]["hits"][0]), std::vector<std::string>{"forecast"});

  Json by_title = search(console, {{"query", "offsite"}});
  ASSERT_EQ(ids(by_title), std::vector<std::int64_t>{unicode_});
  EXPECT_EQ(by_title[0]["hits"][0]["kind"], "title");
  // A title hit's snippet is the whole title.
  EXPECT_EQ(by_title[0]["hits"][0]["snippet"], "Zürich offsite");
}

TEST_F(SearchThroughConsole, RangesPointAtTheMatchedCharactersOfMultiByteText) {
  ConsoleProcess console(env());
  struct Case {
    const char* query;
    std::vector<std::string> marked;
  };
  // An emoji (two UTF-16 units) and CJK text (three UTF-8 bytes each) come first.
  for (const auto& c :
       std::vector<Case>{{"zurich", {"Z?rich"}}, {"cafe", {"caf?s"}}, {"uber naive", {"?BER", "na?ve"}}}) {
    Json results = search(console, {{"query", c.query}});
    ASSERT_EQ(results.size(), 1u) << c.query;
    EXPECT_EQ(marked_words(results[0]["hits"][0]), c.marked) << c.query;
  }
  Json results = search(console, {{"query", "zurich"}});
  std::u16string snippet = utf16(results[0]["hits"][0]["snippet"]);
  // "ü" is a single UTF-16 unit, so six units from the range's start spell "Zürich".
  EXPECT_EQ(snippet.substr(results[0]["hits"][0]["ranges"][0]["start"].get<std::size_t>(), 6), u"Zürich");
}

TEST_F(SearchThroughConsole, ALongSegmentGivesAboutTwentyWordsAroundTheMatch) {
  ConsoleProcess console(env());
  Json results = search(console, {{"query", "needle"}});
  ASSERT_EQ(ids(results), std::vector<std::int64_t>{long_});
  std::string snippet = results[0]["hits"][0]["snippet"];
  // Four words before the match, "needle", and fifteen after (word60 to word74) make twenty words,
  // with an ellipsis on each cut side.
  EXPECT_TRUE(snippet.starts_with("…word56 ")) << snippet;
  EXPECT_TRUE(snippet.ends_with("word74…")) << snippet;
  EXPECT_EQ(marked_words(results[0]["hits"][0]), std::vector<std::string>{"needle"});
}

TEST_F(SearchThroughConsole, ChangesToMeetingsReachTheIndex) {
  {
    auto db = db::Database::open(data_dir() / "corvane.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->update_meeting_title(unicode_, "Geneva retreat"));
    // Clears the scattered meeting's summary, so "forecast" finds nothing, while its title still
    // matches "hiring".
    ASSERT_TRUE((*db)->clear_meeting_generated_data(scattered_));
    // Only a meeting whose recording has ended can be deleted.
    ASSERT_TRUE((*db)->update_meeting_status(phrase_, "complete"));
  }
  ConsoleProcess console(env());
  EXPECT_TRUE(search(console, {{"query", "offsite"}}).empty());
  EXPECT_EQ(ids(search(console, {{"query", "geneva"}})), std::vector<std::int64_t>{unicode_});
  EXPECT_TRUE(search(console, {{"query", "forecast"}}).empty());
  EXPECT_EQ(ids(search(console, {{"query", "budget"}})), std::vector<std::int64_t>{phrase_});
  EXPECT_EQ(ids(search(console, {{"query", "hiring"}})), std::vector<std::int64_t>{scattered_});  // its title

  Json deleted = console.call(++request_, "delete_meeting", {{"id", phrase_}});
  EXPECT_TRUE(deleted["ok"]) << deleted;
  // Deleting the meeting removes both of its segments from the index, the English one and the
  // French one.
  EXPECT_TRUE(search(console, {{"query", "budget"}}).empty());
  EXPECT_TRUE(search(console, {{"query", "resume"}}).empty());
}

}  // namespace
}  // namespace corvane
