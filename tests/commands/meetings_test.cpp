// The storage commands through the dispatcher: JSON shapes, key orders and
// the error texts the page sees.
#include "commands/meetings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/app.h"
#include "app/commands.h"
#include "db/json_forms.h"
#include "protocol/dispatcher.h"
#include "support/database_fixture.h"

namespace corvane::commands {
namespace {

// Lists an object's keys in the order it iterates them, which the tests compare with the order the
// page expects.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

// Runs commands through the same registration and dispatcher the app uses, over the fixture's
// database and folder.
class StorageCommands : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    app::register_commands(app_, dispatcher_);
  }

  // The dispatcher answers through a callback, possibly on a pool thread; the promise turns that
  // into a blocking return, and get() waits until the callback has run, so capturing `answer` by
  // reference stays within its lifetime.
  protocol::Reply call(const std::string& name, const Json& args = Json::object()) {
    std::promise<protocol::Reply> answer;
    EXPECT_TRUE(dispatcher_.dispatch(name, args, [&](protocol::Reply reply) { answer.set_value(std::move(reply)); }));
    return answer.get_future().get();
  }

  // Large replies arrive as already written text instead of a tree; parsing that text lets every
  // test compare both kinds as Json.
  Json ok(const std::string& name, const Json& args = Json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.written ? Json::parse(*reply.written) : reply.value;
  }

  // The reply text as the console (UTF-8) and the page bridge (ASCII) send it.
  std::pair<std::string, std::string> texts(const std::string& name, const Json& args = Json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    // Each take_value_text call is given its own reply: the original for the UTF-8 text, the copy
    // for the ASCII one.
    auto copy = reply;
    return {protocol::take_value_text(reply, false), protocol::take_value_text(copy, true)};
  }

  // app_ is built from the fixture's folder and database, which base-class construction has
  // already made; dispatcher_ comes after app_ because it takes app_'s two pools.
  app::App app_{dir_.path(), db_};
  protocol::Dispatcher dispatcher_{app_.async_pool(), app_.long_pool()};
};

TEST_F(StorageCommands, MeetingJsonHasEightKeysInOrderWithNullsForTheUnfinished) {
  // A meeting just created is still recording, so its duration and audio path are null.
  auto id = new_meeting();
  Json meeting = ok("get_meeting", {{"id", id}});
  EXPECT_EQ(keys(meeting), (std::vector<std::string>{"id", "title", "created_at", "updated_at", "duration_seconds",
                                                     "audio_path", "status", "language"}));
  EXPECT_EQ(meeting["status"], "recording");
  EXPECT_TRUE(meeting["duration_seconds"].is_null());
  EXPECT_TRUE(meeting["audio_path"].is_null());
  EXPECT_EQ(ok("list_meetings"), Json::array({meeting}));
}

TEST_F(StorageCommands, MissingMeetingIsNullForGetButAnErrorForDetail) {
  // An unknown id is no error for get_meeting or delete_meeting, which both answer null; only the
  // detail command reports it.
  EXPECT_TRUE(ok("get_meeting", {{"id", 999}}).is_null());
  auto detail = call("get_meeting_detail", {{"id", 999}});
  EXPECT_FALSE(detail.ok);
  EXPECT_EQ(detail.value, "Meeting not found");
  EXPECT_TRUE(ok("delete_meeting", {{"id", 999}}).is_null());
}

// A deleted meeting's recording goes with it; a path that leads outside the
// recordings folder is never removed.
TEST_F(StorageCommands, DeletingAMeetingRemovesItsRecordingOnly) {
  std::filesystem::create_directories(app_.recordings_dir());
  auto recorded = new_meeting();
  auto wav = app_.recordings_dir() / (std::to_string(recorded) + ".wav");
  std::ofstream(wav) << "RIFF";
  // The stored audio path is what deletion later acts on.
  ASSERT_TRUE(db_->update_meeting_on_stop(recorded, wav.string(), 1));
  auto elsewhere = new_meeting();
  auto outside = dir_ / "not-a-recording.wav";
  std::ofstream(outside) << "RIFF";
  // This path's text begins with the recordings folder yet `..` leads out of it, and the file it
  // names must survive deletion.
  ASSERT_TRUE(
      db_->update_meeting_on_stop(elsewhere, (app_.recordings_dir() / ".." / "not-a-recording.wav").string(), 1));

  EXPECT_TRUE(ok("delete_meeting", {{"id", recorded}}).is_null());
  EXPECT_TRUE(ok("delete_meeting", {{"id", elsewhere}}).is_null());
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_TRUE(std::filesystem::exists(outside));
  // Both meetings leave the list even though only one file was removed.
  EXPECT_EQ(ok("list_meetings"), Json::array());
}

TEST_F(StorageCommands, DetailGathersEverythingInOrder) {
  auto id = new_meeting();
  // A meeting with nothing attached still has all four keys: empty arrays and a null summary.
  Json fresh = ok("get_meeting_detail", {{"id", id}});
  EXPECT_EQ(keys(fresh), (std::vector<std::string>{"meeting", "transcript", "summary", "action_items"}));
  EXPECT_EQ(fresh["transcript"], Json::array());
  EXPECT_TRUE(fresh["summary"].is_null());
  EXPECT_EQ(fresh["action_items"], Json::array());

  // A segment with no speaker from 0 to 1200 ms; the missing speaker must reach the page as JSON
  // null.
  ASSERT_TRUE(db_->insert_transcript_segments(id, {{std::nullopt, 0, 1200, "hello"}}));
  // Key points and decisions are stored as JSON array text and come back as real arrays in the
  // detail.
  ASSERT_TRUE(db_->insert_summary(id, "We met.", R"(["a","b"])", R"(["ship"])", "ollama", "llama3.2"));
  ASSERT_TRUE(db_->insert_action_items(id, {{"send notes", std::nullopt}}));
  Json detail = ok("get_meeting_detail", {{"id", id}});
  EXPECT_EQ(keys(detail["transcript"][0]),
            (std::vector<std::string>{"id", "meeting_id", "speaker", "start_ms", "end_ms", "content"}));
  EXPECT_TRUE(detail["transcript"][0]["speaker"].is_null());
  // Stored without how it was made: the window and parts are unknown.
  EXPECT_EQ(detail["summary"],
            Json::parse(R"({"overview":"We met.","key_points":["a","b"],"decisions":["ship"],)"
                        R"("provider":"ollama","model":"llama3.2","context_window":null,"parts":null,)"
                        R"("template_id":null,"template_name":null})"));
  EXPECT_EQ(keys(detail["summary"]),
            (std::vector<std::string>{"overview", "key_points", "decisions", "provider", "model", "context_window",
                                      "parts", "template_id", "template_name"}));
  EXPECT_EQ(keys(detail["action_items"][0]),
            (std::vector<std::string>{"id", "meeting_id", "description", "assignee", "completed"}));
  EXPECT_EQ(detail["action_items"][0]["completed"], false);
  EXPECT_TRUE(detail["action_items"][0]["assignee"].is_null());
}

// Texts that take every path of the string escaping: plain, escaped,
// control characters, DEL, non-ASCII, outside the BMP, and invalid UTF-8
// (stray byte, overlong form, surrogate, cut-off sequence).
const char* const kAwkwardTexts[] = {
    "Standup",       "say \"hi\" \\ bye", "tab\tline\nfeed\r\b\f",
    "\x01\x1f\x7f",  "Grüße, 会議",       "emoji \xF0\x9F\x98\x80",
    "bad \xFF byte", "overlong \xC0\xAF", "surrogate \xED\xA0\x80",
    "cut \xE2\x82",
};

// Big replies are written straight from rows; what the page receives must
// stay exactly what the tree of the same records dumps to.
TEST_F(StorageCommands, WrittenRepliesAreByteForByteTheTreeDump) {
  // Gives the two texts in the order texts() returns them: non-ASCII kept as UTF-8 first, then
  // escaped to ASCII; invalid UTF-8 is replaced instead of making the dump throw.
  auto dump = [](const Json& tree) {
    return std::pair{tree.dump(-1, ' ', false, Json::error_handler_t::replace),
                     tree.dump(-1, ' ', true, Json::error_handler_t::replace)};
  };
  std::int64_t last = 0;
  std::vector<db::NewSegment> segments;
  std::int64_t start = 0;
  // Each text becomes the title of its own meeting and, on the last meeting, one segment with that
  // speaker and one without; starts step by 1000 ms, so the first text spans 0-500 and 500-900,
  // the second 1000-1500 and 1500-1900.
  for (const char* text : kAwkwardTexts) {
    last = new_meeting();
    ASSERT_TRUE(db_->update_meeting_title(last, text));
    segments.push_back({std::optional<std::string>(text), start, start + 500, text});
    segments.push_back({std::nullopt, start + 500, start + 900, std::string("plain ") + text});
    start += 1000;
  }
  // A path with quotes and a space exercises the escaping of audio_path.
  ASSERT_TRUE(db_->update_meeting_on_stop(last, "/tmp/a \"b\".wav", 3600));
  ASSERT_TRUE(db_->insert_transcript_segments(last, segments));
  ASSERT_TRUE(db_->insert_summary(last, "Ovérview", R"(["ä"])", "[]", "ollama", "m"));
  // DEL in the description and a non-ASCII assignee exercise the action-item fields.
  ASSERT_TRUE(db_->insert_action_items(last, {{"send \x7f notes", std::string("Zoë")}}));

  auto all = db_->list_meetings();
  ASSERT_TRUE(all);
  // The list reply must match the tree built from the same rows, in both encodings.
  EXPECT_EQ(texts("list_meetings"), dump(to_json(*all)));

  auto meeting = db_->get_meeting(last);
  auto transcript = db_->get_transcript_segments(last);
  auto items = db_->get_action_items(last);
  ASSERT_TRUE(meeting && *meeting && transcript && items);
  // The summary is spelled out by hand: its stored array texts become arrays, and the fields
  // insert_summary was not given are null.
  Json tree{{"meeting", to_json(**meeting)},
            {"transcript", to_json(*transcript)},
            {"summary",
             {{"overview", "Ovérview"},
              {"key_points", {"ä"}},
              {"decisions", Json::array()},
              {"provider", "ollama"},
              {"model", "m"},
              {"context_window", nullptr},
              {"parts", nullptr},
              {"template_id", nullptr},
              {"template_name", nullptr}}},
            {"action_items", to_json(*items)}};
  EXPECT_EQ(texts("get_meeting_detail", {{"id", last}}), dump(tree));
  // Without a summary row the written reply takes its null-summary path.
  exec("DELETE FROM summaries");
  tree["summary"] = nullptr;
  EXPECT_EQ(texts("get_meeting_detail", {{"id", last}}), dump(tree));
}

// Stored text is kept only when it parses as an array whose elements are all strings; anything
// else, empty or invalid text included, becomes an empty array.
TEST(StoredStringArrays, AnythingButAnArrayOfStringsBecomesEmpty) {
  struct Case {
    const char* stored;
    Json expected;
  };
  const Case cases[] = {
      {R"(["a", "b"])", Json::array({"a", "b"})},
      {"[]", Json::array()},
      {"not json", Json::array()},
      {R"({"a": 1})", Json::array()},
      {R"(["a", 1])", Json::array()},
      {R"("a")", Json::array()},
      {"", Json::array()},
  };
  for (const auto& c : cases) EXPECT_EQ(db::string_array_or_empty(c.stored), c.expected) << c.stored;
}

TEST_F(StorageCommands, RenameStoresTheTitleAndSearchFollowsIt) {
  auto id = new_meeting();
  // Leading spaces and the trailing newline are trimmed before the title is stored, and the reply
  // shows the trimmed title.
  Json renamed = ok("rename_meeting", {{"id", id}, {"title", "  Budget review\n"}});
  EXPECT_EQ(renamed["id"], id);
  EXPECT_EQ(renamed["title"], "Budget review");
  // Counts search hits for `text`, treating a failed search as zero once the failure is recorded.
  auto found = [&](const char* text) {
    auto results = db_->search_meetings(text, 10);
    EXPECT_TRUE(results);
    return results ? results->size() : 0u;
  };
  // Lower-case "budget" finds "Budget review", so the search ignores case here.
  EXPECT_EQ(found("budget"), 1u);
  ok("rename_meeting", {{"id", id}, {"title", "Hiring plan"}});
  // After the second rename the old title no longer matches, so the search data follows the stored
  // title.
  EXPECT_EQ(found("budget"), 0u);
  EXPECT_EQ(found("hiring"), 1u);
}

TEST_F(StorageCommands, RenameRefusesWhatCannotBeATitle) {
  auto id = new_meeting();
  struct Case {
    Json args;
    const char* error;
  };
  // 201 characters is one over the 200 allowed, and an id 1000 past the new meeting exists nowhere
  // in this fresh database.
  const Case cases[] = {
      {{{"id", id}, {"title", "   "}}, "A meeting's title cannot be empty"},
      {{{"id", id}, {"title", std::string(201, 'a')}}, "A meeting's title can have at most 200 characters"},
      {{{"id", id + 1000}, {"title", "Lost"}}, "Meeting not found"},
  };
  for (const auto& c : cases) {
    auto reply = call("rename_meeting", c.args);
    EXPECT_FALSE(reply.ok) << c.args.dump();
    EXPECT_EQ(reply.value, c.error);
  }
  // The refused blank title left the stored title untouched.
  EXPECT_NE(ok("get_meeting", {{"id", id}})["title"], "   ");
}

TEST_F(StorageCommands, TickedActionItemsStayTickedAndExportsShowThem) {
  auto id = new_meeting();
  ASSERT_TRUE(db_->insert_action_items(id, {{"send notes", std::nullopt}, {"book room", std::string("Ana")}}));
  auto items = ok("get_meeting_detail", {{"id", id}})["action_items"];
  // Items come back in insertion order, so index 0 is "send notes".
  std::int64_t notes = items[0]["id"];
  ok("set_action_item_completed", {{"id", notes}, {"completed", true}});
  items = ok("get_meeting_detail", {{"id", id}})["action_items"];
  EXPECT_EQ(items[0]["completed"], true);
  EXPECT_EQ(items[1]["completed"], false);
  // The Markdown export shows ticked items as [x], open ones as [ ] and an assignee in parentheses
  // after the description.
  std::string markdown = ok("export_meeting", {{"id", id}, {"format", "markdown"}})["content"];
  EXPECT_NE(markdown.find("- [x] send notes"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("- [ ] book room (Ana)"), std::string::npos) << markdown;

  ok("set_action_item_completed", {{"id", notes}, {"completed", false}});
  EXPECT_EQ(ok("get_meeting_detail", {{"id", id}})["action_items"][0]["completed"], false);
  // An unknown item id is an error, unlike an unknown meeting for delete_meeting.
  auto unknown = call("set_action_item_completed", {{"id", notes + 100}, {"completed", true}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Action item not found");
}

TEST_F(StorageCommands, SpeakerTimelineComesInTimeOrderTravelsInTheJsonExportAndGoesWithANewTranscript) {
  auto id = new_meeting();
  const std::vector<db::NewSegment> segments = {{std::string("You"), 0, 900, "hello"}};
  // The runs are stored out of order; the timeline reply and the JSON export give them sorted by
  // start_ms.
  const std::vector<db::SpeakerRun> runs = {{1000, 2000, "Other"}, {0, 900, "You"}, {2000, 2400, "Both"}};
  ASSERT_TRUE(db_->replace_transcript(id, segments, "complete", runs));
  const Json expected = Json::parse(R"({"runs": [
      {"start_ms": 0, "end_ms": 900, "speaker": "You"},
      {"start_ms": 1000, "end_ms": 2000, "speaker": "Other"},
      {"start_ms": 2000, "end_ms": 2400, "speaker": "Both"}]})");
  Json timeline = ok("get_speaker_timeline", {{"id", id}});
  EXPECT_EQ(timeline, expected);
  EXPECT_EQ(keys(timeline["runs"][0]), (std::vector<std::string>{"start_ms", "end_ms", "speaker"}));

  // The export's content is JSON text whose speaker_timeline holds the same object the timeline
  // command returns.
  std::string exported = ok("export_meeting", {{"id", id}, {"format", "json"}})["content"];
  EXPECT_EQ(Json::parse(exported)["speaker_timeline"], expected);

  // A one-channel recording transcribed again has no timeline.
  ASSERT_TRUE(db_->replace_transcript(id, segments, "complete"));
  EXPECT_EQ(ok("get_speaker_timeline", {{"id", id}}), Json::parse(R"({"runs": []})"));

  // An unknown meeting is an error for the timeline, whereas a known meeting without runs gives an
  // empty list.
  auto unknown = call("get_speaker_timeline", {{"id", id + 100}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Meeting not found");
}

class MeetingDeletion : public StorageCommands {
 protected:
  // A finished meeting with a transcript, a summary, an action item and a
  // recording file at `file`.
  std::int64_t recorded_meeting(const std::filesystem::path& file) {
    // The parent folder is created so the cases below can place files in folders that do not exist
    // yet.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "RIFF";
    auto id = new_meeting();
    EXPECT_TRUE(db_->update_meeting_on_stop(id, file.string(), 4));
    EXPECT_TRUE(db_->insert_transcript_segments(id, {{std::string("You"), 0, 900, "quarterly numbers"}}));
    EXPECT_TRUE(db_->insert_summary(id, "Numbers.", "[]", "[]", "ollama", "m"));
    EXPECT_TRUE(db_->insert_action_items(id, {{"send numbers", std::nullopt}}));
    return id;
  }
  // Joins four counts with SQLite's || operator, for meetings, segments, summaries and action
  // items: "1111" means one row of each and "0000" none; it reads this way only while each count
  // stays below 10.
  std::string rows_of(std::int64_t id) {
    auto text = std::to_string(id);
    return scalar("SELECT (SELECT count(*) FROM meetings WHERE id = " + text +
                  ") || (SELECT count(*) FROM transcript_segments WHERE meeting_id = " + text +
                  ") || (SELECT count(*) FROM summaries WHERE meeting_id = " + text +
                  ") || (SELECT count(*) FROM action_items WHERE meeting_id = " + text + ")");
  }
  // The deletion tests expect files directly in this folder to be removed, so it has to be the
  // folder the app treats as its recordings.
  std::filesystem::path recordings() const { return dir_ / "recordings"; }
};

TEST_F(MeetingDeletion, TakesTheRowsTheSearchEntriesAndTheRecordingFile) {
  auto file = recordings() / "1.wav";
  auto id = recorded_meeting(file);
  auto kept = recorded_meeting(recordings() / "2.wav");
  // recorded_meeting puts one row in each of the four tables.
  ASSERT_EQ(rows_of(id), "1111");
  ok("delete_meeting", {{"id", id}});
  EXPECT_EQ(rows_of(id), "0000");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(recordings() / "2.wav"));
  EXPECT_EQ(rows_of(kept), "1111");
  // Only the kept meeting's transcript is still found, so deletion also took the search entries.
  auto results = db_->search_meetings("quarterly", 10);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ(results->front().meeting_id, kept);
}

TEST_F(MeetingDeletion, NeverRemovesAFileOutsideTheRecordingsFolder) {
  // A file in another folder, one in a subfolder of the recordings folder and one reached through
  // `..`: none is removed, yet every meeting's rows still go.
  const std::filesystem::path outside[] = {dir_ / "elsewhere" / "3.wav", recordings() / "sub" / "4.wav",
                                           recordings() / ".." / "5.wav"};
  for (const auto& file : outside) {
    auto id = recorded_meeting(file);
    ok("delete_meeting", {{"id", id}});
    EXPECT_EQ(rows_of(id), "0000") << file;
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
}

TEST_F(MeetingDeletion, AMeetingBeingRecordedIsKept) {
  // A new meeting is in the recording state, which deletion refuses.
  auto id = new_meeting();
  auto reply = call("delete_meeting", {{"id", id}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Stop the recording before deleting this meeting");
  EXPECT_EQ(scalar("SELECT count(*) FROM meetings"), "1");
}

TEST_F(StorageCommands, SettingsRoundTripAsKeyValueObjects) {
  // A setting never stored reads as null.
  EXPECT_TRUE(ok("get_setting", {{"key", "openai_api_key"}}).is_null());
  EXPECT_TRUE(ok("set_setting", {{"key", "theme"}, {"value", "dark"}}).is_null());
  EXPECT_EQ(ok("get_setting", {{"key", "theme"}}), "dark");
  Json all = ok("get_settings");
  // The ten entries include keys never set here; theme sits at index 7, and each entry is a
  // key-value object.
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[7], Json::parse(R"({"key":"theme","value":"dark"})"));
  EXPECT_EQ(keys(all[0]), (std::vector<std::string>{"key", "value"}));
}

TEST_F(StorageCommands, DatabaseFailuresReachThePageWithTheirPrefix) {
  // Dropping the table makes the next read fail inside SQLite; the page sees SQLite's message
  // after the "Database error: " prefix.
  exec("DROP TABLE settings");
  auto reply = call("get_settings");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Database error: no such table: settings");
}

}  // namespace
}  // namespace corvane::commands
