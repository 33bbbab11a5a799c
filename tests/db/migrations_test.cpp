#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "db/connection.h"
#include "db/schema.h"
#include "support/temp_dir.h"

namespace corvane::db {
namespace {

using testing::TempDir;

// A file as an earlier or later program left it: raw SQL run on a connection
// of its own, closed before the test opens it.
void prepare_file(const std::filesystem::path& path, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // The whole script goes through one sqlite3_exec, which runs each semicolon-separated statement
  // in turn and stops at the first error; the message is streamed only when the assertion fails.
  ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  // Closing here leaves no handle open on the file, so the later Database::open finds it exactly
  // as the script left it.
  sqlite3_close(raw);
}

std::string pragma_text(Database& db, const char* pragma) {
  return db.with_connection([&](sqlite3* connection) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection, pragma, -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  });
}

TEST(Migrations, NewFileGetsTheCurrentSchemaInWalModeWithTenSettings) {
  TempDir dir;
  auto db = Database::open(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(pragma_text(**db, "PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(pragma_text(**db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma_text(**db, "PRAGMA foreign_keys"), "1");
  // Ten default settings rows is what a new file holds after every migration has run.
  EXPECT_EQ(pragma_text(**db, "SELECT count(*) FROM settings"), "10");
  // The inner ORDER BY fixes the order group_concat sees, so the expected string is deterministic;
  // the idx_ filter leaves out SQLite's automatic sqlite_autoindex_ entries.
  EXPECT_EQ(pragma_text(**db,
                        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                        "WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name)"),
            "idx_actions_meeting,idx_questions_meeting,idx_segments_meeting,idx_summaries_meeting");
}

// A file as version 1 left it, with values its user changed, and a marker
// table that shows whether migration 1 runs again.
std::string version_one_with_ai_disabled() {
  // Setting user_version = 1 last marks the file as version 1, so open must run migrations 2 and
  // later only. The changed language, the inserted ai_enabled = '0' and the deleted theme row are
  // the traces checked afterwards.
  return std::string("PRAGMA journal_mode = WAL;") + kMigration1 +
         "UPDATE settings SET value = 'pt' WHERE key = 'language';"
         "INSERT INTO settings VALUES ('ai_enabled', '0');"
         "DELETE FROM settings WHERE key = 'theme';"
         "PRAGMA user_version = 1;";
}

TEST(Migrations, VersionOneGetsOnlyTheLaterMigrationsAndKeepsExistingValues) {
  TempDir dir;
  prepare_file(dir / "corvane.db", version_one_with_ai_disabled().c_str());
  auto db = Database::open(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(pragma_text(**db, "PRAGMA user_version"), std::to_string(kSchemaVersion));
  // The file already holds ai_enabled = '0', and it must survive, so the later migrations are
  // expected to add their defaults without overwriting keys that already exist.
  EXPECT_EQ(*(*db)->get_setting("ai_enabled"), "0");
  // onboarding_completed and setup_mode were not in the version-1 file, so their values here come
  // from the later migrations.
  EXPECT_EQ(*(*db)->get_setting("onboarding_completed"), "0");
  EXPECT_EQ(*(*db)->get_setting("setup_mode"), "full_local");
  EXPECT_EQ(*(*db)->get_setting("language"), "pt");
  // Migration 1 did not run again: the setting removed from its defaults stays removed.
  EXPECT_EQ(*(*db)->get_setting("theme"), std::nullopt);
}

TEST(Migrations, CurrentFileIsOpenedWithoutAnyWrite) {
  TempDir dir;
  { ASSERT_TRUE(Database::open(dir / "corvane.db")); }
  std::string before = testing::file_bytes(dir / "corvane.db");
  auto db = Database::open(dir / "corvane.db");
  ASSERT_TRUE(db);
  // sqlite3_total_changes counts rows changed by INSERT, UPDATE and DELETE on this connection
  // since it opened, so 0 means the second open made no data writes.
  EXPECT_EQ((*db)->with_connection([](sqlite3* c) { return sqlite3_total_changes(c); }), 0);
  // Releasing the Database closes its connection before the bytes are compared, so anything
  // written at close time also counts against the test.
  db->reset();
  EXPECT_EQ(testing::file_bytes(dir / "corvane.db"), before);
}

TEST(Migrations, NewerVersionIsRefusedAndLeftUnchanged) {
  TempDir dir;
  prepare_file(dir / "corvane.db",
               ("PRAGMA journal_mode = WAL; CREATE TABLE future (x); INSERT INTO future VALUES (1); "
                "PRAGMA user_version = " +
                std::to_string(kSchemaVersion + 1) + ";")
                   .c_str());
  std::string before = testing::file_bytes(dir / "corvane.db");
  // connect opens without migrating, so migrate() can be called here and its error inspected.
  auto db = Database::connect(dir / "corvane.db");
  ASSERT_TRUE(db);
  auto migrated = (*db)->migrate();
  ASSERT_FALSE(migrated);
  // The refusal is recognised only by the word "newer" appearing in its display text.
  EXPECT_NE(migrated.error().display().find("newer"), std::string::npos);
  EXPECT_EQ(pragma_text(**db, "PRAGMA user_version"), std::to_string(kSchemaVersion + 1));
  // The settings table does not exist, which shows the refusal happens before migration 1 would
  // create it.
  EXPECT_EQ(pragma_text(**db, "SELECT count(*) FROM sqlite_master WHERE name = 'settings'"), "0");
  db->reset();
  EXPECT_EQ(testing::file_bytes(dir / "corvane.db"), before);
}

// The meetings table is rebuilt to let a meeting wait in the queue: every
// row beside it stays (nothing cascades), ids of deleted meetings are not
// handed out again, and search and the cascade still follow the new table.
TEST(Migrations, VersionThreeMeetingsAreRebuiltWithEverythingThatHangsOnThem) {
  TempDir dir;
  // The file is built from the first three migrations' SQL and marked version 3. Meeting 2 is
  // inserted and then deleted so that id 2 has been used once; the new meeting created later must
  // therefore get id 3, not 2.
  prepare_file(
      dir / "corvane.db",
      (std::string("PRAGMA journal_mode = WAL;") + kMigration1 + kMigration2 + kMigration3 +
       "INSERT INTO meetings (id, title, status) VALUES (1, 'Budget review', 'complete'), (2, 'Gone', 'failed');"
       "DELETE FROM meetings WHERE id = 2;"
       "INSERT INTO transcript_segments (meeting_id, start_ms, end_ms, content) VALUES (1, 0, 10, 'hello');"
       "INSERT INTO summaries (meeting_id, summary, provider, model) VALUES (1, 'Numbers', 'ollama', 'm');"
       "INSERT INTO action_items (meeting_id, description) VALUES (1, 'Send the deck');"
       "PRAGMA user_version = 3;")
          .c_str());
  auto db = Database::open(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(pragma_text(**db, "PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(pragma_text(**db, "PRAGMA foreign_keys"), "1");
  // The three counts are joined as text, so "111" means exactly one row in each child table.
  EXPECT_EQ(pragma_text(**db,
                        "SELECT (SELECT count(*) FROM transcript_segments) || (SELECT count(*) FROM summaries) || "
                        "(SELECT count(*) FROM action_items)"),
            "111");
  EXPECT_EQ((*(*db)->get_meeting(1))->title, "Budget review");
  // A summary from before the window and parts were kept reads as unknown.
  EXPECT_EQ(pragma_text(**db, "SELECT count(*) FROM summaries WHERE context_window IS NULL AND parts IS NULL"), "1");
  // Nor which template made it; the built-in templates are there.
  EXPECT_EQ(pragma_text(**db, "SELECT count(*) FROM summaries WHERE template_id IS NULL AND template_name IS NULL"),
            "1");
  EXPECT_EQ(
      pragma_text(**db, "SELECT group_concat(builtin, ',') FROM (SELECT builtin FROM summary_templates ORDER BY id)"),
      "general,one-to-one,stand-up,interview,customer-call,lecture");
  // Setting "queued" must pass the status rule of the rebuilt table, which is the reason for the
  // rebuild.
  ASSERT_TRUE((*db)->update_meeting_status(1, "queued"));
  EXPECT_EQ((*db)->search_meetings("budget", 10)->size(), 1u);
  // Renaming must move the title in search, so "budget" stops matching and "hiring" starts; this
  // shows the search triggers follow the new table.
  ASSERT_TRUE((*db)->update_meeting_title(1, "Hiring plan"));
  EXPECT_EQ((*db)->search_meetings("budget", 10)->size(), 0u);
  EXPECT_EQ((*db)->search_meetings("hiring", 10)->size(), 1u);

  auto next = (*db)->create_meeting();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, 3);
  // Deleting meeting 1 must cascade to all three child tables ("000"), which shows their foreign
  // keys point at the rebuilt meetings table.
  ASSERT_TRUE((*db)->delete_meeting(1));
  EXPECT_EQ(pragma_text(**db,
                        "SELECT (SELECT count(*) FROM transcript_segments) || (SELECT count(*) FROM summaries) || "
                        "(SELECT count(*) FROM action_items)"),
            "000");
}

TEST(Migrations, FailingMigrationRollsBackEverything) {
  TempDir dir;
  // A foreign table named like ours makes migration 1 fail half-way.
  prepare_file(dir / "corvane.db", "PRAGMA journal_mode = WAL; CREATE TABLE summaries (x);");
  auto db = Database::connect(dir / "corvane.db");
  ASSERT_TRUE(db);
  auto migrated = (*db)->migrate();
  ASSERT_FALSE(migrated);
  // The exact SQLite message comes through behind the "Database error: " prefix.
  EXPECT_EQ(migrated.error().display(), "Database error: table summaries already exists");
  // user_version staying 0 and neither meetings nor settings existing show that everything
  // migration 1 did before it failed was rolled back with it.
  EXPECT_EQ(pragma_text(**db, "PRAGMA user_version"), "0");
  EXPECT_EQ(pragma_text(**db, "SELECT count(*) FROM sqlite_master WHERE name IN ('meetings', 'settings')"), "0");
}

}  // namespace
}  // namespace corvane::db
