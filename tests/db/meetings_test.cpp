/*
 * Checks the meeting store at two levels. title_from_user must turn typed input into one trimmed
 * line of at most 200 characters, and dish_name_for must pick a default title from the clock's
 * sub-second part. The DatabaseTest cases then check that new meetings start recording with the
 * current language, that lists are newest first, that updates on unknown ids are silent, and that
 * stop sets complete. They also check that the schema refuses unknown statuses and wrongly typed
 * values, and that a delete cascades to segments, summaries, action items and the full-text row.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support/database_fixture.h"

namespace corvane::db {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
using testing::DatabaseTest;

// What the user typed in the title field, and what is stored (or refused).
TEST(TitleFromUser, OneTrimmedLineOfAtMostTwoHundredCharacters) {
  struct Case {
    std::string typed;
    // An empty `stored` marks a case that must be refused with `error`.
    std::string stored;  // empty: refused with `error`
    const char* error;
  };
  // Two hundred two-byte characters make 400 bytes, yet they pass: the limit counts characters,
  // and one more "x" makes 201.
  const std::string two_hundred_umlauts = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "\xC3\xBC";
    return text;
  }();
  const Case cases[] = {
      {"Weekly sync", "Weekly sync", ""},
      {"  Weekly sync \t\n", "Weekly sync", ""},
      {"Plan\nfor\tQ3", "Plan for Q3", ""},
      {"\xE2\x80\xA8Roadmap\xC2\xA0", "Roadmap", ""},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte", ""},
      {two_hundred_umlauts, two_hundred_umlauts, ""},
      {"", "", "A meeting's title cannot be empty"},
      {" \n\t ", "", "A meeting's title cannot be empty"},
      {two_hundred_umlauts + "x", "", "A meeting's title can have at most 200 characters"},
  };
  for (const auto& c : cases) {
    auto title = title_from_user(c.typed);
    if (c.stored.empty()) {
      ASSERT_FALSE(title) << c.typed;
      EXPECT_EQ(title.error().display(), c.error);
    } else {
      ASSERT_TRUE(title) << c.typed << ": " << title.error().display();
      EXPECT_EQ(*title, c.stored);
    }
  }
}

// Worked case: 999'999'999 % 30 is 9, and a remainder of 30 matches a remainder of 0. So +30 ns
// gives the same title as the whole second.
TEST(DishName, ChosenBySubSecondNanosecondsModuloThirty) {
  struct Case {
    system_clock::duration since_epoch;
    const char* title;
  };
  const Case cases[] = {
      {seconds(1'700'000'000), "Ramen"},
      {seconds(1'700'000'000) + nanoseconds(30), "Ramen"},
      {seconds(1'700'000'000) + nanoseconds(29), "Rendang"},
      {seconds(1'700'000'000) + nanoseconds(999'999'999), "Curry"},
      {seconds(1) + nanoseconds(10), "Pad Thai"},
      {-seconds(5) + nanoseconds(7), "Ramen"},  // before 1970
  };
  for (const auto& c : cases) {
    // The duration is turned into a time point, so only its offset from the epoch matters.
    EXPECT_EQ(dish_name_for(system_clock::time_point(c.since_epoch)), c.title) << c.since_epoch.count();
  }
}

class MeetingsStore : public DatabaseTest {};

TEST_F(MeetingsStore, NewMeetingIsRecordingWithDishTitleAndCurrentLanguage) {
  auto meeting = db_->create_meeting();
  ASSERT_TRUE(meeting);
  EXPECT_EQ(meeting->status, "recording");
  EXPECT_TRUE(meeting->title.has_value());
  EXPECT_EQ(meeting->language, "en");
  EXPECT_FALSE(meeting->duration_seconds);
  EXPECT_FALSE(meeting->audio_path);
  // The expected length of 19 matches the shape in the trailing comment.
  EXPECT_EQ(meeting->created_at.size(), 19u);  // YYYY-MM-DD HH:MM:SS

  ASSERT_TRUE(db_->set_setting("language", "pt"));
  // A meeting takes the language setting current at its creation; once the setting is removed it
  // falls back to "en".
  EXPECT_EQ(db_->create_meeting()->language, "pt");
  exec("DELETE FROM settings WHERE key = 'language'");
  EXPECT_EQ(db_->create_meeting()->language, "en");
}

TEST_F(MeetingsStore, ListsNewestFirst) {
  EXPECT_TRUE(db_->list_meetings()->empty());
  // Rows are inserted out of order, so the list must be sorted by created_at, not by insertion.
  exec(
      "INSERT INTO meetings (title, created_at) VALUES ('a', '2026-01-01 10:00:00'), "
      "('c', '2026-01-01 10:00:02'), ('b', '2026-01-01 10:00:01')");
  auto meetings = db_->list_meetings();
  ASSERT_TRUE(meetings);
  ASSERT_EQ(meetings->size(), 3u);
  EXPECT_EQ((*meetings)[0].title, "c");
  EXPECT_EQ((*meetings)[1].title, "b");
  EXPECT_EQ((*meetings)[2].title, "a");
}

TEST_F(MeetingsStore, UpdatesOnMissingIdSucceedAndChangeNothing) {
  auto id = new_meeting();
  // One string of every meeting's title, status and updated_at, so any change to them shows up.
  std::string before = scalar("SELECT group_concat(title || status || updated_at) FROM meetings");
  EXPECT_TRUE(db_->update_meeting_title(id + 100, "x"));
  EXPECT_TRUE(db_->update_meeting_status(id + 100, "failed"));
  EXPECT_TRUE(db_->update_meeting_on_stop(id + 100, "/x.wav", 3));
  EXPECT_TRUE(db_->delete_meeting(id + 100));
  EXPECT_EQ(scalar("SELECT group_concat(title || status || updated_at) FROM meetings"), before);
  EXPECT_FALSE(*db_->get_meeting(id + 100));
}

TEST_F(MeetingsStore, StopSetsCompleteWithPathAndDurationFromAnyStatus) {
  auto id = new_meeting();
  // Starting from failed shows that stop sets complete whatever the earlier status.
  ASSERT_TRUE(db_->update_meeting_status(id, "failed"));
  ASSERT_TRUE(db_->update_meeting_on_stop(id, "/data/recordings/1.wav", 42));
  auto meeting = **db_->get_meeting(id);
  EXPECT_EQ(meeting.status, "complete");
  EXPECT_EQ(meeting.audio_path, "/data/recordings/1.wav");
  EXPECT_EQ(meeting.duration_seconds, 42);
}

TEST_F(MeetingsStore, StatusOutsideTheFiveIsRefusedByTheSchema) {
  auto id = new_meeting();
  auto changed = db_->update_meeting_status(id, "done");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind(), ErrorKind::Db);
  EXPECT_NE(changed.error().display().find("CHECK constraint failed"), std::string::npos) << changed.error().display();
  // The refused update leaves the status at "recording".
  EXPECT_EQ((*db_->get_meeting(id))->status, "recording");
}

TEST_F(MeetingsStore, AValueOfTheWrongTypeFailsTheRead) {
  auto id = new_meeting();
  // A blob survives the column's text affinity, as in a damaged file.
  exec("UPDATE meetings SET created_at = x'41' WHERE id = " + std::to_string(id));
  auto meeting = db_->get_meeting(id);
  ASSERT_FALSE(meeting);
  EXPECT_EQ(meeting.error().kind(), ErrorKind::Db);
}

TEST_F(MeetingsStore, DeleteCascadesToEverythingDerivedIncludingTheFullTextRow) {
  auto with_transcript = new_meeting();
  auto without_transcript = new_meeting();
  ASSERT_TRUE(db_->insert_transcript_segments(
      with_transcript, {{"You", 0, 900, "budget review"}, {"Other", 1000, 1800, "launch date"}}));
  ASSERT_TRUE(db_->insert_summary(with_transcript, "s", "[]", "[]", "ollama", "llama3.2"));
  ASSERT_TRUE(db_->insert_action_items(with_transcript, {{"ship it", "Ana"}}));
  ASSERT_TRUE(db_->insert_summary(without_transcript, "s", "[]", "[]", "ollama", "llama3.2"));

  // Two segments give one full-text row, keyed by the meeting id and matching words from either
  // segment; a meeting with only a summary gets none.
  EXPECT_EQ(scalar("SELECT count(*) FROM meetings_fts"), "1");
  EXPECT_EQ(scalar("SELECT rowid FROM meetings_fts WHERE meetings_fts MATCH 'budget'"),
            std::to_string(with_transcript));
  EXPECT_EQ(scalar("SELECT rowid FROM meetings_fts WHERE meetings_fts MATCH 'launch'"),
            std::to_string(with_transcript));

  ASSERT_TRUE(db_->delete_meeting(with_transcript));
  ASSERT_TRUE(db_->delete_meeting(without_transcript));
  for (const char* table : {"meetings", "transcript_segments", "summaries", "action_items"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // Both the derived rows and the full-text row are gone after the deletes.
  EXPECT_EQ(scalar("SELECT count(*) FROM meetings_fts WHERE meetings_fts MATCH 'budget'"), "0");
}

}  // namespace
}  // namespace corvane::db
