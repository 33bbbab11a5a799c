// The storage commands through the dispatcher: JSON shapes, key orders and
// the error texts the page sees.
#include <gtest/gtest.h>

#include <future>

#include "app/app.h"
#include "app/dispatcher.h"
#include "commands/meetings.h"
#include "commands/registry.h"
#include "support/database_fixture.h"

namespace corvane::commands {
namespace {

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

class StorageCommands : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    app_.state().manage(db_);
    register_all(dispatcher_);
  }

  app::Reply call(const std::string& name, const Json& args = Json::object()) {
    std::promise<app::Reply> answer;
    EXPECT_TRUE(dispatcher_.dispatch(name, args, [&](app::Reply reply) { answer.set_value(std::move(reply)); }));
    return answer.get_future().get();
  }

  Json ok(const std::string& name, const Json& args = Json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }

  app::App app_{dir_.path()};
  app::Dispatcher dispatcher_{app_};
};

TEST_F(StorageCommands, MeetingJsonHasEightKeysInOrderWithNullsForTheUnfinished) {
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
  EXPECT_TRUE(ok("get_meeting", {{"id", 999}}).is_null());
  auto detail = call("get_meeting_detail", {{"id", 999}});
  EXPECT_FALSE(detail.ok);
  EXPECT_EQ(detail.value, "Meeting not found");
  EXPECT_TRUE(ok("delete_meeting", {{"id", 999}}).is_null());
}

TEST_F(StorageCommands, DetailGathersEverythingInOrder) {
  auto id = new_meeting();
  Json fresh = ok("get_meeting_detail", {{"id", id}});
  EXPECT_EQ(keys(fresh), (std::vector<std::string>{"meeting", "transcript", "summary", "action_items"}));
  EXPECT_EQ(fresh["transcript"], Json::array());
  EXPECT_TRUE(fresh["summary"].is_null());
  EXPECT_EQ(fresh["action_items"], Json::array());

  ASSERT_TRUE(db_->insert_transcript_segments(id, {{std::nullopt, 0, 1200, "hello"}}));
  ASSERT_TRUE(db_->insert_summary(id, "We met.", R"(["a","b"])", R"(["ship"])", "ollama", "llama3.2"));
  ASSERT_TRUE(db_->insert_action_items(id, {{"send notes", std::nullopt}}));
  Json detail = ok("get_meeting_detail", {{"id", id}});
  EXPECT_EQ(keys(detail["transcript"][0]),
            (std::vector<std::string>{"id", "meeting_id", "speaker", "start_ms", "end_ms", "content"}));
  EXPECT_TRUE(detail["transcript"][0]["speaker"].is_null());
  EXPECT_EQ(detail["summary"], Json::parse(R"({"overview":"We met.","key_points":["a","b"],"decisions":["ship"]})"));
  EXPECT_EQ(keys(detail["summary"]), (std::vector<std::string>{"overview", "key_points", "decisions"}));
  EXPECT_EQ(keys(detail["action_items"][0]),
            (std::vector<std::string>{"id", "meeting_id", "description", "assignee", "completed"}));
  EXPECT_EQ(detail["action_items"][0]["completed"], false);
  EXPECT_TRUE(detail["action_items"][0]["assignee"].is_null());
}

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
  for (const auto& c : cases) EXPECT_EQ(meetings::string_array_or_empty(c.stored), c.expected) << c.stored;
}

TEST_F(StorageCommands, SettingsRoundTripAsKeyValueObjects) {
  EXPECT_TRUE(ok("get_setting", {{"key", "openai_api_key"}}).is_null());
  EXPECT_TRUE(ok("set_setting", {{"key", "theme"}, {"value", "dark"}}).is_null());
  EXPECT_EQ(ok("get_setting", {{"key", "theme"}}), "dark");
  Json all = ok("get_settings");
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[7], Json::parse(R"({"key":"theme","value":"dark"})"));
  EXPECT_EQ(keys(all[0]), (std::vector<std::string>{"key", "value"}));
}

TEST_F(StorageCommands, DatabaseFailuresReachThePageWithTheirPrefix) {
  exec("DROP TABLE settings");
  auto reply = call("get_settings");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Database error: no such table: settings");
}

}  // namespace
}  // namespace corvane::commands
