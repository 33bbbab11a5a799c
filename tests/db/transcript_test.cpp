/*
 * Tests the stores for data derived from a meeting (transcript segments, speaker runs, summaries
 * and action items) on a database from the DatabaseTest fixture, using its db_, new_meeting, exec
 * and scalar helpers. Several tests add a SQL trigger that raises ABORT on one chosen value,
 * making a store fail part-way. They then check that every table the store touches, including the
 * search index and the meeting's status, is left as it was. The other tests fix the read order
 * (segments by start time, the newest summary first, items in insertion order), how NULLs read
 * back, and which rows go when a meeting is cleared or deleted.
 */
#include <gtest/gtest.h>

#include "support/database_fixture.h"

namespace corvane::db {
namespace {

using testing::DatabaseTest;

class DerivedDataStore : public DatabaseTest {};

TEST_F(DerivedDataStore, SegmentsForAMissingMeetingFailAndLeaveNothing) {
  // No meeting 42 has been made, so the first segment already fails the foreign key; a count of 0
  // shows nothing from the batch was kept.
  auto inserted = db_->insert_transcript_segments(42, {{"You", 0, 10, "a"}, {"You", 10, 20, "b"}});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().display(), "Database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments"), "0");
}

TEST_F(DerivedDataStore, AFailureHalfwayRollsBackTheWholeBatch) {
  auto id = new_meeting();
  // The trigger passes "good" and refuses "bad", so the batch fails on its second segment, after
  // the first went in.
  exec(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON transcript_segments WHEN NEW.content = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto inserted = db_->insert_transcript_segments(id, {{"You", 0, 10, "good"}, {"You", 10, 20, "bad"}});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().display(), "Database error: refused");
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments"), "0");
  // meetings_fts staying empty shows the search rows added for "good" were rolled back with the
  // segment.
  EXPECT_EQ(scalar("SELECT count(*) FROM meetings_fts"), "0");
  // The connection is still usable after the rollback.
  EXPECT_TRUE(db_->insert_transcript_segments(id, {{"You", 0, 10, "good"}}));

  exec(
      "CREATE TRIGGER refuse_item BEFORE INSERT ON action_items WHEN NEW.description = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The same check for action items: the first item would pass, the second is refused, and none
  // may remain.
  ASSERT_FALSE(db_->insert_action_items(id, {{"fine", std::nullopt}, {"bad", std::nullopt}}));
  EXPECT_TRUE(db_->get_action_items(id)->empty());
}

TEST_F(DerivedDataStore, SpeakerRunsAreReplacedWithTheTranscriptInOneStepAndGoWithTheMeeting) {
  auto id = new_meeting();
  const std::vector<NewSegment> segments = {{"You", 0, 900, "hello"}};
  // The first store leaves one segment and one run, both by You, to compare against after the
  // refused call.
  ASSERT_TRUE(db_->replace_transcript(id, segments, "complete", std::vector<SpeakerRun>{{0, 900, "You"}}));
  // A run no side names fails the whole store: the old transcript and runs stay.
  auto refused = db_->replace_transcript(id, {{"Other", 0, 500, "new"}}, "complete",
                                         std::vector<SpeakerRun>{{0, 500, "Other"}, {600, 700, "Nobody"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Database error: CHECK constraint failed: speaker IN ('You', 'Other', 'Both')");
  // The reading "You0" means only the first store's single run, starting at 0, remains.
  EXPECT_EQ(scalar("SELECT group_concat(speaker || start_ms) FROM speaker_runs"), "You0");
  EXPECT_EQ(scalar("SELECT group_concat(content) FROM transcript_segments"), "hello");

  ASSERT_TRUE(db_->delete_meeting(id));
  // Deleting the meeting must take its speaker runs with it.
  EXPECT_EQ(scalar("SELECT count(*) FROM speaker_runs"), "0");
}

TEST_F(DerivedDataStore, SegmentsReadBackByStartTimeWithNullSpeakers) {
  auto id = new_meeting();
  // An empty batch is accepted and adds nothing.
  ASSERT_TRUE(db_->insert_transcript_segments(id, {}));
  // The segments go in out of order and must come back sorted by start_ms; the one without a
  // speaker reads back as an empty optional.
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
  // A meeting id that has nothing stored reads as an empty list, not an error.
  EXPECT_TRUE(db_->get_transcript_segments(id + 1)->empty());
}

TEST_F(DerivedDataStore, NewestSummaryWins) {
  auto id = new_meeting();
  // get_summary returns a result holding an optional: no summary is an empty optional, not an
  // error.
  EXPECT_FALSE(*db_->get_summary(id));
  // Both rows are written directly with created_at values five seconds apart, so the read must
  // pick by created_at.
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
    // Both rows get the same created_at, so the tie must go to the row inserted second.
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
  // A NULL key_points column must fail the whole read with ErrorKind::Db rather than return a
  // summary with a field missing.
  auto summary = db_->get_summary(id);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), ErrorKind::Db);
}

TEST_F(DerivedDataStore, ActionItemsKeepInsertionOrderAndReadCompletedAsNonZero) {
  auto id = new_meeting();
  ASSERT_TRUE(db_->insert_action_items(id, {{"write notes", std::nullopt}, {"book room", "Ana"}}));
  // Writing completed = 2 directly shows the read treats any non-zero value as completed, not only
  // 1.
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

  // Clearing must remove segments, both summaries and the items of this meeting only, without
  // touching the meeting row itself.
  ASSERT_TRUE(db_->clear_meeting_generated_data(id));
  EXPECT_TRUE(db_->get_transcript_segments(id)->empty());
  EXPECT_FALSE(*db_->get_summary(id));
  EXPECT_TRUE(db_->get_action_items(id)->empty());
  auto after = **db_->get_meeting(id);
  // updated_at and status are unchanged, so the clear does not write to the meeting row.
  EXPECT_EQ(after.updated_at, before.updated_at);
  EXPECT_EQ(after.status, before.status);
  EXPECT_EQ(db_->get_transcript_segments(other)->size(), 1u);
}

// A replacement is whole or nothing: the transcript, the search index and
// the status move together, and a failure leaves all three as they were.
TEST_F(DerivedDataStore, ReplacingATranscriptIsWholeOrNothing) {
  auto id = new_meeting();
  auto search = [&](const char* word) { return db_->search_meetings(word, 10)->size(); };
  // Drops whichever trigger the previous case left behind and stores a known transcript with
  // status "complete", so every case starts from "earlier budget".
  auto reset = [&] {
    exec("DROP TRIGGER IF EXISTS refuse_bad; DROP TRIGGER IF EXISTS refuse_status");
    ASSERT_TRUE(db_->replace_transcript(id, {{"You", 0, 10, "earlier budget"}}, "complete"));
  };
  struct Case {
    const char* name;
    const char* refusal;  // a trigger that makes the replacement fail, or none
    std::vector<NewSegment> segments;
    std::string contents;
    std::string status;
  };
  // contents is the stored segment text joined by spaces, and status is the meeting status after
  // the call; both refused cases expect the state reset() left.
  const Case cases[] = {
      {"replaced", nullptr, {{"You", 0, 10, "later"}, {"Other", 10, 20, "hiring"}}, "later hiring", "summarizing"},
      {"emptied", nullptr, {}, "", "summarizing"},
      {"a segment refused",
       "CREATE TRIGGER refuse_bad BEFORE INSERT ON transcript_segments WHEN NEW.content = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {{"You", 0, 10, "later"}, {"You", 10, 20, "bad"}},
       "earlier budget",
       "complete"},
      {"the status refused",
       "CREATE TRIGGER refuse_status BEFORE UPDATE OF status ON meetings "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {{"You", 0, 10, "later"}},
       "earlier budget",
       "complete"},
  };
  for (const auto& c : cases) {
    reset();
    if (c.refusal) exec(c.refusal);
    // Every case asks for "summarizing", so the status changes only when the whole replacement
    // succeeds.
    auto replaced = db_->replace_transcript(id, c.segments, "summarizing");
    EXPECT_EQ(replaced.has_value(), c.refusal == nullptr) << c.name;
    // coalesce turns the NULL that group_concat gives for no rows into an empty string, so the
    // emptied case can compare with "".
    EXPECT_EQ(scalar("SELECT coalesce(group_concat(content, ' '), '') FROM transcript_segments"), c.contents) << c.name;
    EXPECT_EQ((*db_->get_meeting(id))->status, c.status) << c.name;
    // "budget" is found only while "earlier budget" is stored, showing the search index follows
    // the transcript through both replacement and rollback.
    EXPECT_EQ(search("budget"), c.contents.find("budget") != std::string::npos ? 1u : 0u) << c.name;
    // has_transcript must agree with whether any segment is left.
    EXPECT_EQ(*db_->has_transcript(id), !c.contents.empty()) << c.name;
  }
}

TEST_F(DerivedDataStore, ReplacingASummaryIsWholeOrNothing) {
  auto id = new_meeting();
  exec("UPDATE meetings SET title = 'Old title'");
  ASSERT_TRUE(db_->insert_summary(id, "earlier", "[]", "[]", "ollama", "m"));
  ASSERT_TRUE(db_->insert_summary(id, "earliest", "[]", "[]", "ollama", "m"));
  ASSERT_TRUE(db_->insert_action_items(id, {{"old", std::nullopt}}));
  // The first field is the title (summary.title below), followed by the summary text, key points,
  // decisions, two strings stored as the provider and model, and the action items.
  NewSummary summary{"Roadmap", "later", R"(["a"])", "[]", "openai", "gpt", {{"send", "Ana"}, {"book", std::nullopt}}};
  auto state = [&] {
    return scalar("SELECT title FROM meetings") + "|" + scalar("SELECT group_concat(summary) FROM summaries") + "|" +
           scalar("SELECT group_concat(description) FROM action_items") + "|" + scalar("SELECT status FROM meetings");
  };

  exec(
      "CREATE TRIGGER refuse_items BEFORE INSERT ON action_items WHEN NEW.description = 'book' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The second new item is refused, so the old title, both old summaries, the old item and the
  // status "recording" left by new_meeting must all survive.
  EXPECT_FALSE(db_->replace_summary(id, summary, "complete"));
  EXPECT_EQ(state(), "Old title|earlier,earliest|old|recording");

  exec("DROP TRIGGER refuse_items");
  // Once it succeeds, the title, the whole set of summaries (both old ones), the items and the
  // status are all replaced.
  ASSERT_TRUE(db_->replace_summary(id, summary, "complete"));
  EXPECT_EQ(state(), "Roadmap|later|send,book|complete");
  // Search no longer finds the old summary text and finds the new one, so the index was replaced
  // with the summaries.
  EXPECT_EQ(db_->search_meetings("earlier", 10)->size(), 0u);
  EXPECT_EQ(db_->search_meetings("later", 10)->size(), 1u);

  // With no title given, the stored title "Roadmap" is kept rather than cleared.
  summary.title.reset();
  ASSERT_TRUE(db_->replace_summary(id, summary, "complete"));
  EXPECT_EQ(state(), "Roadmap|later|send,book|complete");
}

}  // namespace
}  // namespace corvane::db
