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
#include "support/model_stand_ins.h"
#include "util/json.h"

namespace corvane::ai {
namespace {

using testing::OllamaStandIn;
using testing::ScopedEnv;

// Serves both as the prompt_eval_count expected from a request with no num_ctx and as a model
// window too small for a 60-minute meeting.
constexpr std::size_t kOllamaDefaultWindow = 2048;

// Turns the shared spoken segments into transcript lines prefixed with the speaker in brackets,
// keeping each segment's start time.
std::vector<TranscriptLine> speech(int minutes) {
  std::vector<TranscriptLine> lines;
  for (const auto& segment : testing::speech(minutes)) {
    lines.push_back({segment.start_ms, "[" + segment.speaker + "] " + segment.content});
  }
  return lines;
}

// The same lines joined with a newline after each one, for sending as a raw chat message.
std::string speech_text(int minutes) {
  std::string text;
  for (const auto& line : speech(minutes)) text += line.text + "\n";
  return text;
}

class OllamaWindow : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Settings are cleared so that a value left by another test, such as ai_max_context, cannot
    // change the window chosen.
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
  // Both a short and an hour-long meeting must go in one part. The summary holds all three marker
  // words only if the model saw the start, middle and end of the transcript.
  for (int minutes : {5, 60}) {
    OllamaStandIn ollama(131072);
    auto result = summarize_with(ollama, "sized-" + std::to_string(minutes), minutes);
    ASSERT_TRUE(result) << minutes << ": " << result.error().display();
    EXPECT_EQ(result->response.summary, "opening halfway closing") << minutes;
    EXPECT_EQ(result->parts, 1u);
    auto bodies = ollama.chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The requested window must be a multiple of 1024 and no larger than kDefaultContextCap; the
    // request must also stream and ask for JSON.
    std::size_t window = bodies[0]["options"]["num_ctx"];
    EXPECT_EQ(window % 1024, 0u) << window;
    EXPECT_LE(window, kDefaultContextCap);
    EXPECT_EQ(bodies[0]["stream"], true);
    EXPECT_EQ(bodies[0]["format"], "json");
  }
}

TEST_F(OllamaWindow, TheModelsWindowIsAskedOncePerModel) {
  OllamaStandIn ollama(131072);
  // The second summary with the same model reuses the remembered window, so only one show request
  // is made until a new model name appears. Every summary still sends its own chat.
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
  // A hand-built chat with no options, sent directly, so none of the summarising code's sizing
  // takes part.
  auto request = platform::post_json_request(
      ollama.base_url() + "/api/chat",
      Json{{"model", "m"},
           {"messages",
            {{{"role", "system"}, {"content", "Summarise."}}, {{"role", "user"}, {"content", speech_text(30)}}}}}
          .dump());
  auto response = platform::send_http(request);
  ASSERT_TRUE(response);
  std::string answer;
  Json last;
  std::istringstream lines(*response->read_all());
  // The reply is one JSON object per line: the content pieces are joined, and the last line
  // carries prompt_eval_count.
  for (std::string line; std::getline(lines, line);) {
    last = Json::parse(line);
    answer += last["message"]["content"].get<std::string>();
  }
  // The prompt was cut to the default window, and only the closing survived the cut.
  EXPECT_EQ(last["prompt_eval_count"], kOllamaDefaultWindow);
  EXPECT_EQ(Json::parse(answer)["summary"], "closing");
}

TEST_F(OllamaWindow, AWindowTooSmallForEvenOnePartFailsBeforeAnythingIsSent) {
  // With a 2048-token model window a 60-minute meeting cannot fit even when split, so summarize
  // fails without sending any chat.
  OllamaStandIn ollama(kOllamaDefaultWindow);
  auto result = summarize_with(ollama, "tiny-window", 60);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "The model's context window (2048 tokens) is too small to summarise even one part of this meeting; "
            "choose a model with a larger window or raise the ai_max_context setting");
  EXPECT_TRUE(ollama.chat_bodies().empty());
}

TEST_F(OllamaWindow, APromptCutAnywayIsAFailure) {
  OllamaStandIn ollama(131072);
  // The server is made to report a filled window, which summarize treats as a cut prompt even
  // though the reply itself succeeded.
  ollama.report_full_windows();
  auto result = summarize_with(ollama, "cuts-anyway", 5);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "The model's context window cut the transcript; the summary would miss part of the meeting");
  EXPECT_EQ(ollama.chat_bodies().size(), 1u);
}

TEST_F(OllamaWindow, TheCapSettingLowersTheWindow) {
  std::string transcript;
  for (const auto& line : speech(5)) transcript += (transcript.empty() ? "" : "\n") + line.text;
  // needed is the token bound of the whole 5-minute prompt, built the way summarize builds it.
  // rounded is that bound raised to a multiple of 1024, so 3100 becomes 4096. The assert makes
  // sure the two differ, so a cap equal to needed is visible.
  std::size_t needed = request_token_bound(build_prompt(transcript, "en"));
  std::size_t rounded = (needed + 1023) / 1024 * 1024;
  ASSERT_LT(needed, rounded);
  struct Case {
    std::optional<std::string> cap;     // nullopt: unset
    std::optional<std::size_t> window;  // nullopt: the meeting goes in parts
  };
  // Unset, non-numeric, zero, negative and trailing-garbage caps are ignored and the rounded
  // window is used. A cap equal to needed is used as is, without rounding. One token less forces
  // the meeting into several parts, each within the cap.
  const Case cases[] = {
      {std::nullopt, rounded},
      {"abc", rounded},
      {"0", rounded},
      {"-8192", rounded},
      {"8192x", rounded},
      {std::to_string(needed), needed},
      {std::to_string(needed - 1), std::nullopt},
  };
  int run = 0;
  for (const auto& c : cases) {
    // The cap row is cleared each round so that a previous case's value cannot leak into the unset
    // case.
    exec("DELETE FROM settings WHERE key = 'ai_max_context'");
    if (c.cap) set("ai_max_context", c.cap->c_str());
    std::string name = c.cap.value_or("unset");
    OllamaStandIn ollama(131072);
    // Each case gets a fresh model name, so a window remembered for an earlier case is never
    // reused.
    auto result = summarize_with(ollama, "capped-" + std::to_string(run++), 5);
    ASSERT_TRUE(result) << name << ": " << result.error().display();
    EXPECT_EQ(result->response.summary, "opening halfway closing") << name;
    if (!c.window) {
      EXPECT_GT(result->parts, 1u) << name;
      for (const Json& body : ollama.chat_bodies()) EXPECT_LE(body["options"]["num_ctx"], needed - 1) << name;
      continue;
    }
    EXPECT_EQ(result->parts, 1u) << name;
    EXPECT_EQ(ollama.chat_bodies().at(0)["options"]["num_ctx"], *c.window) << name;
  }
}

}  // namespace
}  // namespace corvane::ai
