#include <gtest/gtest.h>

#include "support/database_fixture.h"

namespace corvane::db {
namespace {

using testing::DatabaseTest;

class DerivedDataStore : public DatabaseTest {};

TEST_F(DerivedDataStore, SegmentsForAMissingMeetingFailAndLeaveNothing) {
  auto inserted = db_->insert_transcript_segments(42, {{"You", 0, 10, "a"}, {"You", 10, 20, "b"}});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().display(), "Database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments"), "0");
}

TEST_F(DerivedDataStore, AFailureHalfwayRollsBackTheWholeBatch) {
  auto id = new_meeting();
  exec("CREATE TRIGGER refuse_bad BEFORE INSERT ON transcript_segments WHEN NEW.content = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto inserted = db_->insert_transcript_segments(id, {{"You", 0, 10, "good"}, {"You", 10, 20, "bad"}});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().display(), "Database error: refused");
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM meetings_fts"), "0");
  // The connection is still usable after the rollback.
  EXPECT_TRUE(db_->insert_transcript_segments(id, {{"You", 0, 10, "good"}}));

  exec("CREATE TRIGGER refuse_item BEFORE INSERT ON action_items WHEN NEW.description = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_FALSE(db_->insert_action_items(id, {{"fine", std::nullopt}, {"bad", std::nullopt}}));
  EXPECT_TRUE(db_->get_action_items(id)->empty());
}

TEST_F(DerivedDataStore, SegmentsReadBackByStartTimeWithNullSpeakers) {
  auto id = new_meeting();
  ASSERT_TRUE(db_->insert_transcript_segments(id, {}));
  ASSERT_TRUE(db_->insert_transcript_segments(
      id, {{"Other", 5000, 6000, "third"}, {std::nullopt, 0, 1000, "first"}, {"You", 2000, 3000, "second"}}));
  auto segments = db_->get_transcript_segments(id);
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 3u);
  EXPECT_EQ((*segments)[0].content, "first");
  EXPECT_FALSE((*segments)[0].speaker);
  EXPECT_EQ((*segments)[1].content, "second");
  EXPECT_EQ((*segments)[2].content, "third");
  EXPECT_EQ((*segments)[2].meeting_id, id);
  EXPECT_TRUE(db_->get_transcript_segments(id + 1)->empty());
}

TEST_F(DerivedDataStore, NewestSummaryWins) {
  auto id = new_meeting();
  EXPECT_FALSE(*db_->get_summary(id));
  exec("INSERT INTO summaries (meeting_id, summary, key_points, decisions, provider, model, created_at) VALUES (" +
       std::to_string(id) + ", 'old', '[]', '[]', 'ollama', 'm', '2026-01-01 10:00:00'), (" + std::to_string(id) +
       ", 'new', '[\"k\"]', '[]', 'openai', 'gpt', '2026-01-01 10:00:05')");
  auto summary = db_->get_summary(id);
  ASSERT_TRUE(summary && *summary);
  EXPECT_EQ((*summary)->summary, "new");
  EXPECT_EQ((*summary)->key_points, "[\"k\"]");
  EXPECT_EQ((*summary)->provider, "openai");
}

TEST_F(DerivedDataStore, OfTwoSummariesStoredInOneSecondTheLaterWins) {
  auto id = new_meeting();
  for (const char* text : {"first", "second"}) {
    exec("INSERT INTO summaries (meeting_id, summary, key_points, decisions, provider, model, created_at) VALUES (" +
         std::to_string(id) + ", '" + text + "', '[]', '[]', 'ollama', 'm', '2026-01-01 10:00:00')");
  }
  auto summary = db_->get_summary(id);
  ASSERT_TRUE(summary && *summary);
  EXPECT_EQ((*summary)->summary, "second");
}

TEST_F(DerivedDataStore, SummaryWithNullKeyPointsFailsInsteadOfReturningPart) {
  auto id = new_meeting();
  exec("INSERT INTO summaries (meeting_id, summary, key_points, decisions, provider, model) VALUES (" +
       std::to_string(id) + ", 's', NULL, '[]', 'ollama', 'm')");
  auto summary = db_->get_summary(id);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), ErrorKind::Db);
}

TEST_F(DerivedDataStore, ActionItemsKeepInsertionOrderAndReadCompletedAsNonZero) {
  auto id = new_meeting();
  ASSERT_TRUE(db_->insert_action_items(id, {{"write notes", std::nullopt}, {"book room", "Ana"}}));
  exec("UPDATE action_items SET completed = 2 WHERE description = 'book room'");
  auto items = db_->get_action_items(id);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].description, "write notes");
  EXPECT_FALSE((*items)[0].assignee);
  EXPECT_FALSE((*items)[0].completed);
  EXPECT_EQ((*items)[1].assignee, "Ana");
  EXPECT_TRUE((*items)[1].completed);
}

TEST_F(DerivedDataStore, ClearingRemovesDerivedRowsButKeepsTheMeeting) {
  auto id = new_meeting();
  auto other = new_meeting();
  ASSERT_TRUE(db_->insert_transcript_segments(id, {{"You", 0, 10, "hello"}}));
  ASSERT_TRUE(db_->insert_transcript_segments(other, {{"You", 0, 10, "keep"}}));
  ASSERT_TRUE(db_->insert_summary(id, "a", "[]", "[]", "ollama", "m"));
  ASSERT_TRUE(db_->insert_summary(id, "b", "[]", "[]", "ollama", "m"));
  ASSERT_TRUE(db_->insert_action_items(id, {{"x", std::nullopt}}));
  auto before = **db_->get_meeting(id);

  ASSERT_TRUE(db_->clear_meeting_generated_data(id));
  EXPECT_TRUE(db_->get_transcript_segments(id)->empty());
  EXPECT_FALSE(*db_->get_summary(id));
  EXPECT_TRUE(db_->get_action_items(id)->empty());
  auto after = **db_->get_meeting(id);
  EXPECT_EQ(after.updated_at, before.updated_at);
  EXPECT_EQ(after.status, before.status);
  EXPECT_EQ(db_->get_transcript_segments(other)->size(), 1u);
}

}  // namespace
}  // namespace corvane::db
