// The search's own ranking scores as FTS5's bm25() does when it is given each
// word's true number of rows, and a common word's number of rows is estimated
// from the newest rows alone.
#include "db/search_rank.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/connection.h"
#include "db/sqlite.h"
#include "support/temp_dir.h"

namespace corvane::db {
namespace {

using testing::TempDir;

// Each test gets a freshly opened, migrated database in its own temporary directory.
class SearchRank : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir_ / "corvane.db");
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = std::move(*opened);
  }
  void add_meeting(const std::vector<std::string>& lines) {
    auto meeting = db_->create_meeting();
    ASSERT_TRUE(meeting);
    std::vector<NewSegment> segments;
    std::int64_t at = 0;
    // at is read as the start and then advanced by 1000 for the end (braced initializers evaluate
    // left to right), so the lines span 0–1000, 1000–2000 and so on, each spoken by You.
    for (const auto& line : lines) segments.push_back({"You", at, at += 1000, line});
    ASSERT_TRUE(db_->insert_transcript_segments(meeting->id, segments));
  }

  TempDir dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(SearchRank, WithTheTrueNumbersOfRowsItScoresAsBm25) {
  add_meeting({"we planned the budget", "the budget the budget again", "a call about the plan", "nothing to see here",
               "budget call budget call", "we call it a day"});
  add_meeting({"plans change", "the call dropped", "budget review next week"});
  struct Case {
    const char* match;
    std::vector<const char*> phrases;
  };
  // Each case lists the MATCH expression's phrases one by one in the same order, because
  // corvane_rank takes one row count per phrase after the table argument.
  const Case cases[] = {
      {R"("budget")", {R"("budget")"}},
      {R"("the" "budget")", {R"("the")", R"("budget")"}},
      {R"("call" "pla"*)", {R"("call")", R"("pla"*)"}},
  };
  db_->with_connection([&](sqlite3* connection) {
    ASSERT_TRUE(register_search_rank(connection));
    for (const auto& c : cases) {
      // %.17g prints both scores at full double precision, so turning them into text does not blur
      // the comparison.
      std::string sql = "SELECT printf('%.17g', bm25(search_index)), printf('%.17g', corvane_rank(search_index";
      for (std::size_t i = 0; i < c.phrases.size(); ++i) sql += ", ?" + std::to_string(i + 2);
      sql += ")) FROM search_index WHERE search_index MATCH ?1";
      auto statement = Statement::prepare(connection, sql);
      ASSERT_TRUE(statement);
      statement->bind(1, std::string_view(c.match));
      for (std::size_t i = 0; i < c.phrases.size(); ++i) {
        // phrase_rows gives the number of rows matching the phrase; the counts are bound as ?2, ?3
        // and so on in phrase order.
        auto rows = phrase_rows(connection, c.phrases[i]);
        ASSERT_TRUE(rows) << rows.error().display();
        statement->bind(static_cast<int>(i) + 2, *rows);
      }
      int rows = 0;
      while (*statement->step()) {
        ++rows;
        double bm25 = std::stod(*statement->text(0));
        double ours = std::stod(*statement->text(1));
        // The tolerance is relative (1e-9), plus a tiny absolute term for scores near zero.
        EXPECT_NEAR(ours, bm25, 1e-9 * std::abs(bm25) + 1e-12) << c.match;
      }
      // At least one row must match each case; otherwise the loop would have checked nothing.
      EXPECT_GT(rows, 0) << c.match;
    }
  });
}

TEST_F(SearchRank, ACommonWordIsCountedOverTheNewestRows) {
  // 60,000 segments, "we" in the older half of them only and "team" in one
  // in four throughout: "we" is counted as often as the newest 50,000 show.
  std::vector<std::string> lines;
  // One line in four carries "team": 75 per 300-line meeting, so 15,000 over 200 meetings.
  for (int i = 0; i < 300; ++i) lines.push_back(i % 4 == 0 ? "the team met" : "the others met");
  for (int meeting = 0; meeting < 200; ++meeting) {
    // Only the first 100 meetings' lines start with "we", giving 30,000 of the 60,000 rows.
    if (meeting < 100) {
      std::vector<std::string> older = lines;
      for (auto& line : older) line = "we " + line;
      add_meeting(older);
    } else {
      add_meeting(lines);
    }
  }
  db_->with_connection([&](sqlite3* connection) {
    auto team = phrase_rows(connection, R"("team")");
    ASSERT_TRUE(team);
    EXPECT_NEAR(*team, 15'000, 150);
    auto we = phrase_rows(connection, R"("we")");
    ASSERT_TRUE(we);
    // The newest 50,000 rows are the 30,000 from the later meetings without "we" plus the last
    // 20,000 older rows, which all have it. Scaling 20,000/50,000 up to 60,000 gives 24,000, not
    // the true 30,000.
    EXPECT_NEAR(*we, 20'000.0 / 50'000.0 * 60'000, 150);
    auto rare = phrase_rows(connection, R"("xylophone")");
    ASSERT_TRUE(rare);
    // A word found in no row gives exactly 0.
    EXPECT_EQ(*rare, 0.0);
  });
}

}  // namespace
}  // namespace corvane::db
