// corvane-console as a user's script would drive it: a real process, a real
// data directory, one JSON object per line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>

#include "app/identity.h"
#include "db/connection.h"
#include "db/json_forms.h"
#include "support/child_process.h"
#include "support/console_process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::ConsoleProcess;
using testing::TempDir;

// Each test gets its own XDG_DATA_HOME, and data_dir is the folder the console keeps beneath it.
class ConsoleTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const { return {{"XDG_DATA_HOME", data_home_.path().string()}}; }
  std::filesystem::path data_dir() const { return data_home_ / "app.corvane.desktop"; }
  TempDir data_home_;
};

TEST_F(ConsoleTest, AnswersEachRequestLineAndSurvivesBadOnes) {
  ConsoleProcess console(env());
  // On a fresh data folder whisper_model answers its default, base.
  EXPECT_EQ(console.call(1, "get_setting", {{"key", "whisper_model"}}),
            Json::parse(R"({"id":1,"ok":true,"result":"base"})"));
  EXPECT_EQ(console.call(2, "set_setting", {{"key", "theme"}, {"value", "dark"}}),
            Json::parse(R"({"id":2,"ok":true,"result":null})"));
  Json settings = console.call(3, "get_settings")["result"];
  // get_settings answers an array of key/value objects, so theme is looked up by key.
  auto theme = std::ranges::find_if(settings, [](const Json& setting) { return setting["key"] == "theme"; });
  ASSERT_NE(theme, settings.end());
  EXPECT_EQ(*theme, Json::parse(R"({"key":"theme","value":"dark"})"));
  // A well-formed request for a meeting that does not exist gets an error reply carrying the same
  // id.
  EXPECT_EQ(console.call(4, "get_meeting_detail", {{"id", 5}}),
            Json::parse(R"({"id":4,"ok":false,"error":"Meeting not found"})"));
  // Command names match case-sensitively, so this differently cased name is unknown.
  EXPECT_EQ(console.call(5, "Get_Settings")["error"], "Command Get_Settings not found");
  // The string "5" is refused, not converted, and the error names both the argument and the
  // command.
  EXPECT_EQ(console.call(6, "get_meeting", {{"id", "5"}})["error"],
            "invalid args `id` for command `get_meeting`: expected an integer, got a string");

  console.send("this is not json");
  // Nothing could be parsed, so the reply's id is null.
  EXPECT_EQ(*console.next_message(), Json::parse(R"({"id":null,"ok":false,"error":"Request is not valid JSON"})"));
  console.send(R"({"cmd":"get_settings"})");
  // A request with no id is still answered, with a null id.
  EXPECT_EQ((*console.next_message())["id"], nullptr);
  console.send(R"({"id":"a","cmd":"list_meetings"})");  // args may be omitted
  EXPECT_EQ(*console.next_message(), Json::parse(R"({"id":"a","ok":true,"result":[]})"));
  // Nesting that would overflow the JSON library's recursion is refused unread.
  console.send(R"({"id":7,"cmd":"get_setting","args":{"key":)" + std::string(70000, '[') + std::string(70000, ']') +
               "}}");
  // The line is refused before it is parsed, so the reply's id is null even though the line
  // carries 7; 70000 levels is far past the 256 limit.
  EXPECT_EQ(*console.next_message(),
            Json::parse(R"({"id":null,"ok":false,"error":"Request refused: JSON nested deeper than 256 levels"})"));
  // The console still answers afterwards, and the setting stored earlier in the run is still
  // there.
  EXPECT_EQ(console.call(8, "get_setting", {{"key", "theme"}})["result"], "dark");

  // Closing stdin is how the console is told to finish; it must then exit with status 0.
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

// Each reply is one line: the envelope around exactly the bytes the tree of
// the same records dumps to, also for a reply larger than the pipe holds.
TEST_F(ConsoleTest, BigRepliesAreTheTreeDumpByteForByte) {
  ConsoleProcess console(env());
  // The first call makes the console create its data folder, so the test can then open the same
  // database beside it.
  ASSERT_TRUE(console.call(1, "list_meetings")["ok"]);  // the data folder exists from here on
  auto db = db::Database::open(data_dir() / "corvane.db");
  ASSERT_TRUE(db);
  // A first, untitled meeting makes list_meetings return more than one record.
  ASSERT_TRUE((*db)->create_meeting());
  auto meeting = (*db)->create_meeting();
  // The title mixes non-ASCII letters, a quote, a newline and a control byte, so both dumps must
  // escape them the same way.
  ASSERT_TRUE(meeting && (*db)->update_meeting_title(meeting->id, "Grüße, \"team\"\n\x01"));
  std::vector<db::NewSegment> segments;
  for (int i = 0; i < 4000; ++i) {
    // Every third segment has no speaker: i = 3 gives null, i = 4 gives Speaker 1, i = 5 gives
    // Speaker 2.
    auto speaker = i % 3 ? std::optional<std::string>("Speaker " + std::to_string(i % 3)) : std::nullopt;
    segments.push_back({speaker, i * 1000, i * 1000 + 900, std::string(300, 'w') + " \t会議 \\ " + std::to_string(i)});
  }
  ASSERT_TRUE((*db)->insert_transcript_segments(meeting->id, segments));

  // No indentation, no ASCII escaping and replacement of invalid UTF-8: the exact form each
  // reply's result is expected to take.
  auto dump = [](const Json& tree) { return tree.dump(-1, ' ', false, Json::error_handler_t::replace); };
  auto detail = db::meeting_detail(**db, meeting->id);
  auto meetings = (*db)->list_meetings();
  ASSERT_TRUE(detail && meetings);
  std::string detail_line = console.reply_line(2, "get_meeting_detail", {{"id", meeting->id}});
  // 1u << 20 is 1,048,576 bytes, so the reply is larger than the pipe holds and must be read in
  // pieces yet arrive as one line.
  EXPECT_GT(detail_line.size(), 1u << 20);
  // Compares the whole line, so a reordered key, an extra space or a differently escaped byte all
  // fail.
  EXPECT_EQ(detail_line, R"({"id":2,"ok":true,"result":)" + dump(*detail) + "}");
  EXPECT_EQ(console.reply_line(3, "list_meetings"),
            R"({"id":3,"ok":true,"result":)" + dump(db::to_json(*meetings)) + "}");
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

TEST_F(ConsoleTest, FirstStartCreatesTheDataDirectoryAndASecondStartKeepsIt) {
  {
    // The inner scope lets the first process exit before the folder is inspected and a second
    // process starts.
    ConsoleProcess console(env());
    EXPECT_TRUE(console.call(1, "set_setting", {{"key", "language"}, {"value", "pt"}})["ok"]);
    console.close_input();
    ASSERT_EQ(console.wait_exit(), 0);
  }
  // The first start has created both the recordings folder and the database.
  EXPECT_TRUE(std::filesystem::is_directory(data_dir() / "recordings"));
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir() / "corvane.db"));

  ConsoleProcess again(env());
  // A second start opens the existing data instead of starting over, so the stored language reads
  // back.
  EXPECT_EQ(again.call(1, "get_setting", {{"key", "language"}})["result"], "pt");
  again.close_input();
  EXPECT_EQ(again.wait_exit(), 0);
}

TEST_F(ConsoleTest, CommandLineOptionsAnswerWithoutTouchingTheDataDirectory) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output_starts_with;
  };
  const Case cases[] = {
      {{"--version"}, 0, "corvane-console " + std::string(app::version_text()) + "\n"},
      {{"--help"}, 0, "Usage: corvane-console [--help] [--version]\n"},
      {{"--record"}, 2, "corvane-console: unknown option '--record'\n"},
      {{"--help", "--version"}, 2, "corvane-console: too many arguments\n"},
  };
  for (const auto& c : cases) {
    // Each run gets options and no requests; its status and the start of its output show the
    // option was answered before any data folder work.
    testing::ChildProcess console(CORVANE_CONSOLE_PATH, c.arguments, {.env = env()});
    EXPECT_EQ(console.wait_exit(std::chrono::seconds(10)), c.status) << c.arguments[0];
    EXPECT_TRUE(console.output().starts_with(c.output_starts_with)) << console.output();
  }
  // None of the four runs, including those that failed, created the data folder.
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(ConsoleTest, SigtermEndsTheConsoleWithStatusZero) {
  ConsoleProcess console(env());
  console.call(1, "list_meetings");
  // SIGTERM is sent while the console is idle; status 0 shows it ends as an orderly exit.
  console.signal(SIGTERM);
  EXPECT_EQ(console.wait_exit(), 0);
}

TEST_F(ConsoleTest, StartUpFailuresAreFatalWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    const char* message;
  };
  const Case cases[] = {
      {"recordings is a file",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_directories(dir);
         // A regular file named recordings stands where the console must create its recordings
         // folder.
         std::ofstream(dir / "recordings") << "x";
       },
       "failed to create recordings directory"},
      {"database from a newer version",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_directories(dir / "recordings");
         sqlite3* raw = nullptr;
         sqlite3_open((dir / "corvane.db").c_str(), &raw);
         // WAL journalling plus a user_version above any migration this build knows makes the
         // database look as if a newer release wrote it.
         sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA user_version = 99;", nullptr, nullptr, nullptr);
         sqlite3_close(raw);
       },
       "failed to run database migrations"},
      {"database is not a database",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_directories(dir / "recordings");
         // 4096 bytes of x carry no SQLite header, so opening the file fails.
         std::ofstream(dir / "corvane.db") << std::string(4096, 'x');
       },
       "failed to initialize database"},
  };
  for (const auto& c : cases) {
    TempDir home;
    auto dir = home / "app.corvane.desktop";
    c.prepare(dir);
    ConsoleProcess console({{"XDG_DATA_HOME", home.path().string()}});
    // Every start-up failure ends with status 101 and its message at the start of stderr.
    EXPECT_EQ(console.wait_exit(), 101) << c.name;
    EXPECT_TRUE(console.stderr_text().starts_with(c.message)) << c.name << ": " << console.stderr_text();
  }
}

// One data folder has one owner: a second process stops with a clear error
// before it touches anything, so start-up recovery cannot fail the first
// one's transcription.
TEST_F(ConsoleTest, ASecondProcessOnTheSameDataFolderStopsBeforeTouchingIt) {
  ConsoleProcess owner(env());
  // The owner's first reply shows it holds the data folder before the test writes into it.
  ASSERT_TRUE(owner.call(1, "list_meetings")["ok"]);
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((data_dir() / "corvane.db").c_str(), &raw), SQLITE_OK);
    // The row is inserted directly with status transcribing, as if a transcription were running in
    // the owner.
    EXPECT_EQ(sqlite3_exec(raw, "INSERT INTO meetings (title, status, language) VALUES ('Live', 'transcribing', 'en');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  auto status_of_live_meeting = [&] {
    Json meetings = owner.call(2, "list_meetings")["result"];
    return meetings.at(0)["status"].get<std::string>();
  };

  ConsoleProcess second(env());
  // The second process exits 101 with exactly this message, naming the folder.
  EXPECT_EQ(second.wait_exit(), 101);
  EXPECT_EQ(second.stderr_text(),
            "failed to take the app data directory: another Corvane process is using the data folder " +
                data_dir().string() + "\n");
  // The meeting is still transcribing, so the second process ran no start-up recovery on it.
  EXPECT_EQ(status_of_live_meeting(), "transcribing");

  owner.close_input();
  ASSERT_EQ(owner.wait_exit(), 0);
  ConsoleProcess next(env());
  // Once the owner has gone, the next start recovers the stranded meeting and marks it failed.
  EXPECT_EQ(next.call(1, "list_meetings")["result"].at(0)["status"], "failed");
}

// With no D-Bus session at all there is no Secret Service: an API key cannot
// be saved, and it is not kept in the clear instead.
TEST_F(ConsoleTest, ApiKeyWithoutSecretServiceFailsClearly) {
  auto environment = env();
  // Empty bus address and display leave the console no session bus to reach the Secret Service
  // through.
  environment["DBUS_SESSION_BUS_ADDRESS"] = "";
  environment["DISPLAY"] = "";
  ConsoleProcess console(environment);
  Json reply = console.call(1, "set_setting", {{"key", "openai_api_key"}, {"value", "sk-secret"}});
  EXPECT_EQ(reply["ok"], false);
  std::string error = reply["error"];
  EXPECT_TRUE(error.starts_with("Failed to save openai_api_key in the system keyring: ")) << error;
  // The error never echoes the key it failed to save.
  EXPECT_EQ(error.find("sk-secret"), std::string::npos);
  // Nothing was kept in the clear instead, so reading the key back gives null.
  EXPECT_TRUE(console.call(2, "get_setting", {{"key", "openai_api_key"}})["result"].is_null());
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace corvane
