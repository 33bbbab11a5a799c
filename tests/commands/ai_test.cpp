// The summary and Ollama commands as the page reaches them: corvane-console
// with a real data directory, a loopback Ollama and fake programs on PATH.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "support/console_process.h"
#include "support/fake_programs.h"
#include "support/loopback_http_server.h"
#include "support/model_stand_ins.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::CannedResponse;
using testing::CloudStandIn;
using testing::ConsoleProcess;
using testing::FakePrograms;
using testing::LoopbackHttpServer;
using testing::OllamaStandIn;
using testing::TempDir;

// Each test gets an empty data folder, a loopback HTTP server standing in for Ollama, and a folder
// of fake programs that becomes the console's only PATH.
class AiCommands : public ::testing::Test {
 protected:
  // PATH holds only the fake programs, so a program the console runs exists only once
  // programs_.add has registered it.
  std::map<std::string, std::string> env() const {
    return {
        {"XDG_DATA_HOME", data_home_.path().string()}, {"OLLAMA_HOST", ollama_.base_url()}, {"PATH", programs_.path()}};
  }
  // The console's data folder under XDG_DATA_HOME; the database is written here before the console
  // opens it.
  std::filesystem::path data_dir() const { return data_home_ / "app.corvane.desktop"; }

  // A meeting with a transcript, written before the console starts.
  std::int64_t transcribed_meeting() {
    std::filesystem::create_directories(data_dir());
    // The database is opened and written directly, so the console later finds the meeting already
    // transcribed.
    auto db = db::Database::open(data_dir() / "corvane.db");
    EXPECT_TRUE(db);
    auto meeting = (*db)->create_meeting();
    // Each segment is speaker, start and end in milliseconds, and text; these two form the
    // transcript that gets summarized.
    EXPECT_TRUE((*db)->insert_transcript_segments(
        meeting->id, {{"You", 0, 900, "Ship it Friday?"}, {"Other", 1000, 2000, "Yes, Rui writes the notes."}}));
    return meeting->id;
  }

  // Events already received, in order, as "name payload".
  static std::vector<std::string> drain_events(ConsoleProcess& console) {
    std::vector<std::string> events;
    // Reading stops at the first 200 ms without a message, so only events already emitted or
    // following within that gap are collected.
    while (auto message = console.next_message(std::chrono::milliseconds(200))) {
      if (message->contains("event"))
        events.push_back((*message)["event"].get<std::string>() + " " + (*message)["payload"].dump());
    }
    return events;
  }

  TempDir data_home_;
  LoopbackHttpServer ollama_;
  FakePrograms programs_;
};

TEST_F(AiCommands, SummarizeMeetingStoresTheAnswerAndTellsThePage) {
  auto id = transcribed_meeting();
  // The chat reply's content is itself JSON text holding title, summary, key points, decisions and
  // action items, which the console turns into the meeting's records.
  ollama_.on("POST", "/api/chat",
             CannedResponse::json(200, Json{{"model", "llama3.2"},
                                            {"created_at", "2025-06-01T10:00:00Z"},
                                            {"message",
                                             {{"role", "assistant"},
                                              {"content", R"({"title":"Friday release","summary":"Ship Friday.",)"
                                                          R"("key_points":["release"],"decisions":["Friday"],)"
                                                          R"("action_items":[{"description":"Write notes",)"
                                                          R"("assignee":"Rui"}]})"}}},
                                            {"done", true}}
                                           .dump()));
  ConsoleProcess console(env());
  // The reply carries a null result; progress and completion arrive as events.
  EXPECT_EQ(console.call(1, "summarize_meeting", {{"meetingId", id}}),
            Json::parse(R"({"id":1,"ok":true,"result":null})"));
  std::string payload = R"({"meeting_id":)" + std::to_string(id) + "}";
  std::string progress =
      R"({"meeting_id":)" + std::to_string(id) + R"(,"stage":"writing","part":1,"parts":1,"received_chars":0})";
  EXPECT_EQ(drain_events(console),
            (std::vector<std::string>{"summarization-started " + payload, "summary-progress " + progress,
                                      "summarization-complete " + payload}));
  Json detail = console.call(2, "get_meeting_detail", {{"id", id}})["result"];
  EXPECT_EQ(detail["meeting"]["title"], "Friday release");
  EXPECT_EQ(detail["meeting"]["status"], "complete");
  // The stored summary keeps provider and model from the chat reply, plus the context window, the
  // part count and the template used, here id 1 named General.
  EXPECT_EQ(detail["summary"],
            Json::parse(R"({"overview":"Ship Friday.","key_points":["release"],"decisions":["Friday"],)"
                        R"("provider":"ollama","model":"llama3.2","context_window":3072,"parts":1,)"
                        R"("template_id":1,"template_name":"General"})"));
  EXPECT_EQ(detail["action_items"][0]["assignee"], "Rui");

  // The meeting id must be a JSON integer; a numeric string is refused with an error naming the
  // argument and the command.
  EXPECT_EQ(console.call(3, "summarize_meeting", {{"meetingId", "1"}})["error"],
            "invalid args `meetingId` for command `summarize_meeting`: expected an integer, got a string");
  // Closing standard input is expected to make the console exit with status 0.
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

TEST_F(AiCommands, OllamaCommands) {
  ollama_.on("GET", "/api/tags", CannedResponse::json(200, R"({"models":[{"name":"llama3.2:latest","size":1}]})"));
  // The pull answer is newline-separated JSON sent with chunked framing, so the console has to
  // read progress lines as they arrive.
  ollama_.on("POST", "/api/pull",
             CannedResponse::streamed("{\"status\":\"pulling manifest\"}\n{\"status\":\"pulling 74701a8c35f6\","
                                      "\"total\":1000,\"completed\":500}\n{\"status\":\"success\"}\n",
                                      20, CannedResponse::Framing::Chunked));
  programs_.add("xdg-open");
  ConsoleProcess console(env());

  EXPECT_EQ(console.call(1, "check_ollama_status")["result"],
            Json::parse(R"({"available":true,"models":["llama3.2:latest"]})"));

  EXPECT_EQ(console.call(2, "pull_ollama_model", {{"model", "llama3.2"}})["result"], nullptr);
  // Percent is completed over total when both are present: 500 of 1000 gives 50; lines without
  // them report 0, and the console adds a final done event at 100 with status Completed.
  EXPECT_EQ(
      drain_events(console),
      (std::vector<std::string>{
          R"(ollama-pull-progress {"done":false,"model":"llama3.2","percent":0,"status":"pulling manifest"})",
          R"(ollama-pull-progress {"done":false,"model":"llama3.2","percent":50,"status":"pulling 74701a8c35f6"})",
          R"(ollama-pull-progress {"done":false,"model":"llama3.2","percent":0,"status":"success"})",
          R"(ollama-pull-progress {"done":true,"model":"llama3.2","percent":100,"status":"Completed"})"}));
  // The pull request asks Ollama to stream its progress.
  EXPECT_EQ(ollama_.requests().back().body, R"({"model":"llama3.2","stream":true})");

  // No ollama program is on PATH yet, so starting it fails with the operating system's not-found
  // error.
  EXPECT_EQ(console.call(3, "start_ollama")["error"], "Failed to start Ollama: No such file or directory (os error 2)");
  // Without Homebrew the command installs nothing and instead opens the download page through
  // xdg-open, answering requires_manual.
  EXPECT_EQ(console.call(4, "install_ollama")["result"],
            Json::parse(R"({"installed":false,"requires_manual":true,)"
                        R"("message":"Homebrew not found. Opened the Ollama download page."})"));
  EXPECT_TRUE(programs_.wait_for_call("xdg-open https://ollama.com/download/linux"));
  // Registering a fake ollama lets the same command succeed, and the console runs it as `ollama
  // serve`.
  programs_.add("ollama");
  EXPECT_EQ(console.call(5, "start_ollama")["result"], nullptr);
  EXPECT_TRUE(programs_.wait_for_call("ollama serve"));
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

// "Test connection": each provider checked with what the settings hold, the
// answer a sentence, and a key never in the answer nor in the log.
TEST(TestAiConnection, TellsWhetherTheChosenProviderCanBeUsed) {
  OllamaStandIn ollama(8192);
  CloudStandIn openai(CloudStandIn::Kind::OpenAi, 100000);
  CloudStandIn anthropic(CloudStandIn::Kind::Anthropic, 100000);
  const std::string refused_key = "sk-refused-key-7777";
  const std::string accepted_key(CloudStandIn::kAcceptedKey);
  struct Case {
    std::map<std::string, std::string> settings;
    bool ok;
    std::string message;
  };
  // All cases run in order against one console and settings persist between them, so each case
  // sets the provider together with the value it depends on.
  const Case cases[] = {
      {{{"ai_provider", "ollama"}, {"ai_model", "llama3.2"}},
       true,
       "Connected: Ollama answers and llama3.2 is installed."},
      {{{"ai_provider", "ollama"}, {"ai_model", "mistral"}},
       false,
       "Ollama answers, but the model mistral is not installed. Download it below."},
      {{{"ai_provider", "openai"}, {"openai_api_key", accepted_key}},
       true,
       "Connected: OpenAI accepted the saved key."},
      {{{"ai_provider", "openai"}, {"openai_api_key", refused_key}},
       false,
       "OpenAI did not accept the saved key. Check it and save it again."},
      {{{"ai_provider", "anthropic"}, {"anthropic_api_key", ""}}, false, "No Anthropic API key is saved yet."},
      {{{"ai_provider", "anthropic"}, {"anthropic_api_key", refused_key}},
       false,
       "Anthropic did not accept the saved key. Check it and save it again."},
      {{{"ai_provider", "anthropic"}, {"anthropic_api_key", accepted_key}},
       true,
       "Connected: Anthropic accepted the saved key."},
  };
  TempDir data;
  ConsoleProcess console({{"XDG_DATA_HOME", data.path().string()},
                          {"OLLAMA_HOST", ollama.base_url()},
                          {"OPENAI_BASE_URL", openai.base_url()},
                          {"ANTHROPIC_BASE_URL", anthropic.base_url()}});
  int id = 0;
  for (const auto& [settings, ok, message] : cases) {
    SCOPED_TRACE(message);
    for (const auto& [key, value] : settings) {
      // ++id numbers every request across all cases, so no two share an id.
      ASSERT_TRUE(console.call(++id, "set_setting", {{"key", key}, {"value", value}})["ok"].get<bool>());
    }
    // The result is an object with only ok and message.
    EXPECT_EQ(console.call(++id, "test_ai_connection")["result"], (Json{{"ok", ok}, {"message", message}}));
  }
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
  // Neither key, refused or accepted, may appear in the console's error output.
  EXPECT_EQ(console.stderr_text().find(refused_key), std::string::npos);
  EXPECT_EQ(console.stderr_text().find(accepted_key), std::string::npos);
}

TEST(TestAiConnection, AnOllamaThatDoesNotAnswerIsNamed) {
  TempDir data;
  // OLLAMA_HOST names an address where no server is expected, and the message quotes that address
  // back.
  ConsoleProcess console({{"XDG_DATA_HOME", data.path().string()}, {"OLLAMA_HOST", "http://127.0.0.1:9"}});
  EXPECT_EQ(console.call(1, "test_ai_connection")["result"],
            (Json{{"ok", false},
                  {"message", "Ollama does not answer at http://127.0.0.1:9. Start it, or install it below."}}));
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace corvane
