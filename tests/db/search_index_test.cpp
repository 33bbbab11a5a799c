// The search index and the meeting-level full-text table as the stores and
// the migrations leave them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "db/connection.h"
#include "db/schema.h"
#include "support/temp_dir.h"

namespace corvane::db {
namespace {

using testing::TempDir;

// What a version-2 program stored: two meetings with transcripts (one in two
// batches), one with a summary, one without any transcript.
constexpr const char* kVersionTwoData = R"sql(
INSERT INTO meetings (id, title, status) VALUES (1, 'Budget planning', 'complete'),
                                                (2, 'Café standup', 'complete'),
                                                (3, NULL, 'failed');
INSERT INTO transcript_segments (meeting_id, speaker, start_ms, end_ms, content) VALUES
    (1, 'You', 0, 1000, 'The budget for spring'),
    (1, 'Other', 1000, 2000, 'needs another review'),
    (2, NULL, 0, 900, 'Déjà vu at the café');
INSERT INTO transcript_segments (meeting_id, speaker, start_ms, end_ms, content) VALUES
    (1, 'You', 2000, 3000, 'Agreed, budget it is');
INSERT INTO summaries (meeting_id, summary, key_points, decisions, provider, model) VALUES
    (2, 'A short standup.', '["Coffee machine fixed"]', 'not json', 'ollama', 'llama3.2');
)sql";

// A failing statement is an EXPECT here, so the test goes on after recording it. sqlite3_exec
// fills message only on error, and sqlite3_free on the null it otherwise leaves is a no-op.
void run_sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
  sqlite3_free(message);
  sqlite3_close(raw);
}

// Every (term, meeting, column, position) of the meeting-level table: its
// whole content, read from the index (the table keeps no text of its own).
std::vector<std::string> meeting_table_instances(Database& db) {
  return db.with_connection([](sqlite3* connection) {
    // Creates an fts5vocab table over main.meetings_fts in the temp schema, in "instance" mode,
    // which gives one row per occurrence of each term. IF NOT EXISTS lets the helper run more than
    // once on the same connection.
    sqlite3_exec(connection,
                 "CREATE VIRTUAL TABLE IF NOT EXISTS temp.meeting_terms USING fts5vocab(main, meetings_fts, instance)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    // Ordering by doc, col and offset gives a stable list. Two databases built by different paths
    // therefore compare equal only if they hold the same terms at the same places under the same
    // doc ids.
    sqlite3_prepare_v2(connection,
                       "SELECT term || '/' || doc || '/' || col || '/' || offset FROM temp.meeting_terms "
                       "ORDER BY doc, col, offset",
                       -1, &statement, nullptr);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return rows;
  });
}

// Keeps only the ids of matched meetings, dropping order and hit details, with at most 50 results.
// A failed search records a test failure and yields an empty set.
std::set<std::int64_t> found(Database& db, std::string_view text) {
  auto results = db.search_meetings(text, 50);
  EXPECT_TRUE(results) << results.error().display();
  std::set<std::int64_t> ids;
  if (results) {
    for (const auto& result : *results) ids.insert(result.meeting_id);
  }
  return ids;
}

TEST(SearchIndex, MigratingAVersionTwoFileIndexesWhatItAlreadyHolds) {
  TempDir dir;
  // The version-2 data is inserted before user_version is set to 2, so open must run the later
  // migrations over rows that already exist and is expected to index them.
  run_sql(dir / "corvane.db", std::string("PRAGMA journal_mode = WAL;") + kMigration1 + kMigration2 + kVersionTwoData +
                                  "PRAGMA user_version = 2;");
  auto db = Database::open(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().display();

  EXPECT_EQ(found(**db, "budget"), (std::set<std::int64_t>{1}));
  EXPECT_EQ(found(**db, "deja"), (std::set<std::int64_t>{2}));            // a segment
  EXPECT_EQ(found(**db, "standup"), (std::set<std::int64_t>{2}));         // a title and the summary
  EXPECT_EQ(found(**db, "coffee machine"), (std::set<std::int64_t>{2}));  // a key point
  EXPECT_EQ(found(**db, "json"), (std::set<std::int64_t>{}));             // decisions that are not a list
  auto hits = (*db)->search_meetings("standup", 50);
  ASSERT_TRUE(hits);
  // "standup" occurs in meeting 2's title and in its summary, so its single result carries two
  // hits.
  ASSERT_EQ(hits->front().hits.size(), 2u);

  // From now on the stores keep it current.
  auto added = (*db)->create_meeting();
  ASSERT_TRUE(added);
  // A segment stored after migration must be searchable at once, alongside meeting 1 from the
  // migrated data.
  ASSERT_TRUE((*db)->insert_transcript_segments(added->id, {{"You", 0, 10, "Budget again"}}));
  EXPECT_EQ(found(**db, "budget"), (std::set<std::int64_t>{1, added->id}));
}

TEST(SearchIndex, TheMeetingLevelTableHoldsExactlyWhatThePerSegmentTriggerLeft) {
  TempDir dir;
  // No user_version is set, but the SQL of the first two migrations leaves the version-2 triggers
  // in place, and they fill meetings_fts as the data goes in.
  run_sql(dir / "old.db", std::string("PRAGMA journal_mode = WAL;") + kMigration1 + kMigration2 + kVersionTwoData);
  auto old_db = Database::connect(dir / "old.db");  // left at version 2: read only
  ASSERT_TRUE(old_db);
  auto before = meeting_table_instances(**old_db);
  ASSERT_FALSE(before.empty());

  // new.db is built through the stores in the same order as kVersionTwoData, so doc ids and
  // offsets can line up with old.db.
  auto db = Database::open(dir / "new.db");
  ASSERT_TRUE(db);
  // create_meeting takes no title, so the titles are set afterwards. The third meeting gets none,
  // matching its NULL title in the SQL data.
  for (auto title : {"Budget planning", "Café standup"}) {
    auto meeting = (*db)->create_meeting();
    ASSERT_TRUE(meeting);
    ASSERT_TRUE((*db)->update_meeting_title(meeting->id, title));
  }
  ASSERT_TRUE((*db)->create_meeting());
  ASSERT_TRUE((*db)->insert_transcript_segments(
      1, {{"You", 0, 1000, "The budget for spring"}, {"Other", 1000, 2000, "needs another review"}}));
  ASSERT_TRUE((*db)->insert_transcript_segments(2, {{std::nullopt, 0, 900, "Déjà vu at the café"}}));
  // Meeting 1's second batch goes in after meeting 2's segment, as it did in kVersionTwoData.
  ASSERT_TRUE((*db)->insert_transcript_segments(1, {{"You", 2000, 3000, "Agreed, budget it is"}}));
  // An empty batch for meeting 3 must add nothing, since meeting 3 had no segments in the SQL
  // data.
  ASSERT_TRUE((*db)->insert_transcript_segments(3, {}));

  EXPECT_EQ(meeting_table_instances(**db), before);
}

}  // namespace
}  // namespace corvane::db
