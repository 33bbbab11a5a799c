// Summaries of meetings of any length through the three providers' loopback
// stand-ins: what each model read must cover the beginning, the middle and
// the end of the meeting, in one request or in parts.
#include <gtest/gtest.h>

#include <algorithm>

#include "ai/context_window.h"
#include "ai/provider_choice.h"
#include "ai/summary_in_parts.h"
#include "support/database_fixture.h"
#include "support/model_stand_ins.h"

namespace corvane::ai {
namespace {

using testing::CloudStandIn;
using testing::OllamaStandIn;
using testing::ScopedEnv;

const std::vector<std::string> kAllMarkers = {"opening", "halfway", "closing"};

// Flattens the shared speech fixture into transcript lines of the form "[speaker] content",
// keeping each segment's start time in milliseconds.
std::vector<TranscriptLine> speech(int minutes) {
  std::vector<TranscriptLine> lines;
  for (const auto& segment : testing::speech(minutes)) {
    lines.push_back({segment.start_ms, "[" + segment.speaker + "] " + segment.content});
  }
  return lines;
}

// Collects every progress callback of one summary run, in order.
struct Heard {
  std::vector<SummaryProgress> progress;
  // The stage, part and parts of each request, in order.
  std::vector<std::tuple<SummaryProgress::Stage, std::size_t, std::size_t>> requests() const {
    std::vector<std::tuple<SummaryProgress::Stage, std::size_t, std::size_t>> starts;
    for (const auto& step : progress) {
      // A step with zero received characters opens a request. Later steps of that request report
      // the growing size of its answer.
      if (step.received_chars == 0) starts.emplace_back(step.stage, step.part, step.parts);
    }
    return starts;
  }
};

class LongMeetings : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Each test starts with no stored settings, so provider, model, key and cap come only from
    // what the test sets.
    exec("DELETE FROM settings");
  }
  void set(const std::string& key, const std::string& value) { ASSERT_TRUE(db_->set_setting(key, value)); }
  // Runs the whole summary path for English speech of the given length and records each progress
  // step into heard.
  Result<SummaryResult> summarize_speech(int minutes, Heard& heard) {
    return summarize(settings_, speech(minutes), "en",
                     [&](const SummaryProgress& progress) { heard.progress.push_back(progress); });
  }

  db::SettingsStore settings_{db_, nullptr};
};

// The requests of a run: each part's, then the summary; and the answer of
// each growing as it streams.
void expect_told_in_order(const Heard& heard, std::size_t parts, const std::string& name) {
  // With one part there is a single Writing request. With n parts there are n Part requests
  // numbered 1 to n, then one Writing request carrying (n, n).
  auto requests = heard.requests();
  ASSERT_EQ(requests.size(), parts == 1 ? 1u : parts + 1) << name;
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
    EXPECT_EQ(requests[i], std::make_tuple(SummaryProgress::Stage::Part, i + 1, parts)) << name;
  }
  EXPECT_EQ(requests.back(), std::make_tuple(SummaryProgress::Stage::Writing, parts, parts)) << name;
  // received_chars must rise strictly within each request and return to zero at the next one. A
  // positive final value shows that the last answer streamed something.
  std::size_t last = 0;
  for (const auto& step : heard.progress) {
    if (step.received_chars != 0) {
      EXPECT_GT(step.received_chars, last) << name;
    }
    last = step.received_chars;
  }
  EXPECT_GT(last, 0u) << name;
}

TEST_F(LongMeetings, EveryProviderSummarisesTheWholeMeetingInOneRequestOrInParts) {
  struct Case {
    const char* provider;
    int minutes;
    bool in_parts;
  };
  // Ollama's model holds 131,072 tokens, under the default cap of 32,768;
  // the cloud models are capped at 8,192 here.
  const Case cases[] = {
      {"ollama", 5, false},    {"ollama", 60, false},   {"ollama", 180, true},
      {"openai", 5, false},    {"openai", 60, true},    {"openai", 180, true},
      {"anthropic", 5, false}, {"anthropic", 60, true}, {"anthropic", 180, true},
  };
  // A fresh model name for each Ollama case keeps a window learned in one case from applying to
  // the next.
  int run = 0;
  for (const auto& c : cases) {
    std::string name = std::string(c.provider) + " " + std::to_string(c.minutes) + " min";
    // Clearing settings per case drops the previous case's provider, model, key and cap.
    exec("DELETE FROM settings");
    set("ai_provider", c.provider);
    OllamaStandIn ollama(131072);
    CloudStandIn openai(CloudStandIn::Kind::OpenAi, 8192);
    CloudStandIn anthropic(CloudStandIn::Kind::Anthropic, 8192);
    ScopedEnv ollama_host("OLLAMA_HOST", ollama.base_url().c_str());
    ScopedEnv openai_host("OPENAI_BASE_URL", openai.base_url().c_str());
    ScopedEnv anthropic_host("ANTHROPIC_BASE_URL", anthropic.base_url().c_str());
    if (std::string_view(c.provider) == "ollama") {
      set("ai_model", "long-" + std::to_string(run++));  // windows are remembered per model
    } else {
      set("ai_max_context", "8192");
      set(std::string(c.provider) + "_api_key", "sk-test");
    }

    Heard heard;
    auto result = summarize_speech(c.minutes, heard);
    ASSERT_TRUE(result) << name << ": " << result.error().display();
    EXPECT_EQ(result->response.key_points, kAllMarkers) << name;
    // in_parts is checked against parts > 1, so a case that fits must use exactly one part.
    EXPECT_EQ(result->parts > 1, c.in_parts) << name << ": " << result->parts << " parts";
    EXPECT_GT(result->context_tokens, 0u) << name;
    expect_told_in_order(heard, result->parts, name);
  }
}

TEST_F(LongMeetings, PartsOverlapAndCarryTheTimesOfTheirLines) {
  CloudStandIn openai(CloudStandIn::Kind::OpenAi, 8192);
  ScopedEnv host("OPENAI_BASE_URL", openai.base_url().c_str());
  set("ai_provider", "openai");
  set("openai_api_key", "sk-test");
  set("ai_max_context", "8192");
  Heard heard;
  auto result = summarize_speech(90, heard);
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_GT(result->parts, 2u);

  auto bodies = openai.bodies();
  ASSERT_EQ(bodies.size(), result->parts + 1);
  // Returns the lines of request i's user message that follow its first blank line, which
  // separates a heading from the transcript.
  auto user_lines = [&](std::size_t i) {
    std::string text = bodies[i]["messages"][1]["content"];
    std::vector<std::string> lines;
    for (std::size_t start = text.find("\n\n") + 2, end; start < text.size(); start = end + 1) {
      // find returns npos for a last line without a newline, so min clamps end to the size of the
      // text.
      end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  };
  // Each line is sent with its start time before the speaker, and the first begins at [00:00].
  EXPECT_EQ(user_lines(0).front().substr(0, 14), "[00:00] [You] ");
  // Only part requests are compared pairwise. bodies[parts] is the summary request and is never
  // read as transcript.
  for (std::size_t i = 1; i < result->parts; ++i) {
    auto before = user_lines(i - 1);
    auto part = user_lines(i);
    // The part starts with the last lines of the one before.
    std::vector<std::string> tail(before.end() - static_cast<std::ptrdiff_t>(kOverlapLines), before.end());
    std::vector<std::string> head(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(kOverlapLines));
    EXPECT_EQ(head, tail) << "part " << i + 1;
  }
  // The last line of the last part starts at 1:29:54. That shows times past an hour gain an hour
  // field and that the final segment of the 90 minutes was sent.
  EXPECT_EQ(user_lines(result->parts - 1).back().substr(0, 10), "[1:29:54] ");
}

// A model of our own that answers notes long enough that all of them cannot
// go in one request: they are combined first, as many rounds as it takes.
class VerboseModel final : public ChatModel {
 public:
  // A 6144-token window, together with 3000-character notes for every part, keeps the notes of a
  // 120-minute meeting from fitting in one request.
  std::size_t window() const override { return 6144; }
  Result<ChatAnswer> complete(const LlmRequest& request, const OnReceived& on_received) const override {
    // complete is const, so the recorded requests live in a mutable member.
    requests.push_back(request);
    std::vector<std::string> seen;
    // Each answer lists only the markers found in its own input. A marker therefore reaches the
    // final key points only if every stage passed it on.
    for (const auto& marker : kAllMarkers) {
      if (request.user_message.find(marker) != std::string::npos) seen.push_back(marker);
    }
    Json answer;
    // Part and combine requests get notes: a long summary plus timed key points. Any other request
    // is taken as the final write and gets the summary form, with the markers as plain strings.
    if (request.user_message.starts_with("Meeting transcript, part") ||
        request.system_prompt.find("Combine them") != std::string::npos) {
      Json points = Json::array();
      for (const auto& marker : seen) points.push_back({{"time", "00:00"}, {"text", marker}});
      answer = {{"summary", std::string(3000, 'x')},
                {"key_points", points},
                {"decisions", Json::array()},
                {"action_items", Json::array()}};
    } else {
      answer = {{"title", "t"},
                {"summary", "s"},
                {"key_points", seen},
                {"decisions", Json::array()},
                {"action_items", Json::array()}};
    }
    std::string text = answer.dump();
    // The whole answer is reported in a single callback carrying its full size.
    on_received(text.size(), text);
    return ChatAnswer{text, window()};
  }
  mutable std::vector<LlmRequest> requests;
};

// Beyond the markers surviving, at least one Combining request must occur and the last request
// must be the Writing one. The token bound of every request the model received must also fit
// within its window.
TEST_F(LongMeetings, NotesTooLongForOneRequestAreCombinedFirst) {
  VerboseModel model;
  Heard heard;
  auto result = summarize_transcript(model, speech(120), "en",
                                     [&](const SummaryProgress& progress) { heard.progress.push_back(progress); });
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->response.key_points, kAllMarkers);
  auto requests = heard.requests();
  // The projection takes the stage element of each tuple, so only stages are counted.
  auto combining = std::ranges::count(requests, SummaryProgress::Stage::Combining,
                                      [](const auto& request) { return std::get<0>(request); });
  EXPECT_GT(combining, 0);
  EXPECT_EQ(std::get<0>(requests.back()), SummaryProgress::Stage::Writing);
  for (const LlmRequest& request : model.requests) {
    EXPECT_LE(request_token_bound(request), model.window());
  }
}

}  // namespace
}  // namespace corvane::ai
