// Summaries of short and long meetings against a loopback server that treats
// the context window as Ollama does: without num_ctx it uses 2,048 tokens,
// and a longer prompt loses its beginning while the reply is still 200 OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ai/context_window.h"
#include "ai/prompts.h"
#include "ai/provider_choice.h"
#include "platform/http.h"
#include "support/database_fixture.h"
#include "support/loopback_http_server.h"
#include "util/json.h"

namespace corvane::ai {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::ScopedEnv;

constexpr std::size_t kOllamaDefaultWindow = 2048;
constexpr std::string_view kTranscriptHeader = "Meeting transcript:";

std::vector<std::string> words_of(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Counts a token per word and answers with a summary naming the first and
// last transcript words that were kept (speaker labels aside), so a test sees what reached the model.
class OllamaStandIn {
 public:
  explicit OllamaStandIn(std::size_t model_window) {
    Json info{{"general.architecture", "llama"}, {"llama.context_length", model_window}};
    server_.on("POST", "/api/show", CannedResponse::json(200, Json{{"model_info", info}}.dump()));
    server_.on("POST", "/api/chat", [this](const RecordedRequest& request) { return chat(request); });
  }

  // Reports a full window whatever it kept, as a server that cut would.
  void report_full_windows() { report_full_ = true; }

  std::string base_url() const { return server_.base_url(); }
  std::size_t show_requests() const {
    return static_cast<std::size_t>(std::ranges::count(server_.requests(), "/api/show", &RecordedRequest::path));
  }
  std::vector<Json> chat_bodies() const {
    std::vector<Json> bodies;
    for (const auto& request : server_.requests()) {
      if (request.path == "/api/chat") bodies.push_back(Json::parse(request.body));
    }
    return bodies;
  }

 private:
  CannedResponse chat(const RecordedRequest& request) const {
    Json body = Json::parse(request.body);
    std::size_t window = body.contains("options") ? body["options"].value("num_ctx", kOllamaDefaultWindow)
                                                  : kOllamaDefaultWindow;
    auto system = words_of(body["messages"][0]["content"].get<std::string>());
    auto user = words_of(body["messages"][1]["content"].get<std::string>());
    std::size_t prompt = system.size() + user.size();
    std::size_t kept = std::min(prompt, window);
    std::size_t user_kept = std::min(user.size(), kept);
    std::vector<std::string> seen(user.end() - static_cast<std::ptrdiff_t>(user_kept), user.end());
    std::size_t header_words = words_of(kTranscriptHeader).size();
    if (user_kept == user.size()) seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(header_words));
    std::erase_if(seen, [](const std::string& word) { return word.starts_with('['); });  // speaker labels
    Json answer{{"title", "Stand-in"},
                {"summary", seen.empty() ? "" : seen.front() + " " + seen.back()},
                {"key_points", Json::array()},
                {"decisions", Json::array()},
                {"action_items", Json::array()}};
    return CannedResponse::json(200, Json{{"model", body["model"]},
                                          {"message", {{"role", "assistant"}, {"content", answer.dump()}}},
                                          {"done", true},
                                          {"prompt_eval_count", report_full_ ? window - 1 : kept},
                                          {"eval_count", 40}}
                                         .dump());
  }

  LoopbackHttpServer server_;
  bool report_full_ = false;
};

// About 150 words a minute of speech, turns of two speakers, with "opening",
// "halfway" and "closing" as the first, middle and last words.
std::string speech(int minutes) {
  static const char* const kWords[] = {"so",   "we",   "need", "to",      "check", "the",  "numbers", "for",
                                       "next", "week", "and",  "then",    "talk",  "with", "the",     "team",
                                       "about", "it",  "okay", "sounds",  "good",  "yes"};
  std::size_t total = static_cast<std::size_t>(minutes) * 150;
  std::string text;
  for (std::size_t i = 0; i < total; ++i) {
    if (i % 15 == 0) text += i == 0 ? "[You] " : (i / 15) % 2 ? "\n[Other] " : "\n[You] ";
    if (i == 0) {
      text += "opening";
    } else if (i == total / 2) {
      text += "halfway";
    } else if (i == total - 1) {
      text += "closing";
    } else {
      text += kWords[i % std::size(kWords)];
    }
    text += ' ';
  }
  return text;
}

class OllamaWindow : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    exec("DELETE FROM settings");
  }
  void set(const char* key, const char* value) { ASSERT_TRUE(db_->set_setting(key, value)); }
  // Each case its own model name: the windows are remembered per model for the run.
  Result<SummaryResult> summarize_with(OllamaStandIn& ollama, const std::string& model, int minutes) {
    ScopedEnv host("OLLAMA_HOST", ollama.base_url().c_str());
    EXPECT_TRUE(db_->set_setting("ai_model", model));
    return summarize(settings_, speech(minutes), "en");
  }

  db::SettingsStore settings_{db_, nullptr};
};

TEST_F(OllamaWindow, TheWindowIsSizedSoTheWholeMeetingReachesTheModel) {
  for (int minutes : {5, 60}) {
    OllamaStandIn ollama(131072);
    auto result = summarize_with(ollama, "sized-" + std::to_string(minutes), minutes);
    ASSERT_TRUE(result) << minutes << ": " << result.error().display();
    EXPECT_EQ(result->response.summary, "opening closing") << minutes;
    auto bodies = ollama.chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    std::size_t window = bodies[0]["options"]["num_ctx"];
    EXPECT_EQ(window % 1024, 0u) << window;
    EXPECT_LE(window, kDefaultContextCap);
    EXPECT_EQ(bodies[0]["stream"], false);
    EXPECT_EQ(bodies[0]["format"], "json");
  }
}

TEST_F(OllamaWindow, TheModelsWindowIsAskedOncePerModel) {
  OllamaStandIn ollama(131072);
  ASSERT_TRUE(summarize_with(ollama, "asked-once", 5));
  ASSERT_TRUE(summarize_with(ollama, "asked-once", 5));
  EXPECT_EQ(ollama.show_requests(), 1u);
  ASSERT_TRUE(summarize_with(ollama, "asked-once-too", 5));
  EXPECT_EQ(ollama.show_requests(), 2u);
  EXPECT_EQ(ollama.chat_bodies().size(), 3u);
}

TEST_F(OllamaWindow, WithoutASizeTheStandInKeepsOnlyTheEnd) {
  // What the server does to a request that names no window: the check that
  // the stand-in cuts as Ollama does.
  OllamaStandIn ollama(131072);
  auto request = platform::post_json_request(
      ollama.base_url() + "/api/chat",
      Json{{"model", "m"},
           {"messages", {{{"role", "system"}, {"content", "Summarise."}}, {{"role", "user"}, {"content", speech(30)}}}}}
          .dump());
  auto response = platform::send_http(request);
  ASSERT_TRUE(response);
  auto reply = Json::parse(*response->read_all());
  EXPECT_EQ(reply["prompt_eval_count"], kOllamaDefaultWindow);
  std::string summary = Json::parse(reply["message"]["content"].get<std::string>())["summary"];
  EXPECT_FALSE(summary.starts_with("opening")) << summary;
  EXPECT_TRUE(summary.ends_with("closing")) << summary;
}

TEST_F(OllamaWindow, AMeetingLongerThanTheModelsWindowFailsBeforeAnythingIsSent) {
  OllamaStandIn ollama(8192);
  auto result = summarize_with(ollama, "small-window", 60);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().display().starts_with("This meeting is too long for the model's context window (about "))
      << result.error().display();
  EXPECT_NE(result.error().display().find(" tokens needed, 8192 available); "), std::string::npos)
      << result.error().display();
  EXPECT_TRUE(ollama.chat_bodies().empty());
}

TEST_F(OllamaWindow, APromptCutAnywayIsAFailure) {
  OllamaStandIn ollama(131072);
  ollama.report_full_windows();
  auto result = summarize_with(ollama, "cuts-anyway", 5);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "The model's context window cut the transcript; the summary would miss part of the meeting");
  EXPECT_EQ(ollama.chat_bodies().size(), 1u);
}

TEST_F(OllamaWindow, TheCapSettingLowersTheWindow) {
  std::size_t needed = request_token_bound(build_prompt(speech(5), "en"));
  std::size_t rounded = (needed + 1023) / 1024 * 1024;
  ASSERT_LT(needed, rounded);
  struct Case {
    std::optional<std::string> cap;  // nullopt: unset
    std::optional<std::size_t> window;  // nullopt: too long
  };
  const Case cases[] = {
      {std::nullopt, rounded},   {"abc", rounded},         {"0", rounded},
      {"-8192", rounded},        {"8192x", rounded},       {std::to_string(needed), needed},
      {std::to_string(needed - 1), std::nullopt},
  };
  int run = 0;
  for (const auto& c : cases) {
    exec("DELETE FROM settings WHERE key = 'ai_max_context'");
    if (c.cap) set("ai_max_context", c.cap->c_str());
    std::string name = c.cap.value_or("unset");
    OllamaStandIn ollama(131072);
    auto result = summarize_with(ollama, "capped-" + std::to_string(run++), 5);
    if (!c.window) {
      ASSERT_FALSE(result) << name;
      EXPECT_NE(result.error().display().find(" available); "), std::string::npos) << result.error().display();
      EXPECT_TRUE(ollama.chat_bodies().empty()) << name;
      continue;
    }
    ASSERT_TRUE(result) << name << ": " << result.error().display();
    EXPECT_EQ(result->response.summary, "opening closing") << name;
    EXPECT_EQ(ollama.chat_bodies().at(0)["options"]["num_ctx"], *c.window) << name;
  }
}

}  // namespace
}  // namespace corvane::ai
