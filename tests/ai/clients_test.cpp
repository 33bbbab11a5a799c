// summarize and the three clients against servers on the loopback interface
// that answer as Ollama, OpenAI and Anthropic do.
#include <gtest/gtest.h>

#include "ai/context_window.h"
#include "ai/prompts.h"
#include "ai/provider_choice.h"
#include "support/database_fixture.h"
#include "support/loopback_http_server.h"
#include "support/model_stand_ins.h"
#include "util/json.h"

namespace corvane::ai {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ScopedEnv;

constexpr std::string_view kAnswer =
    R"({"title":"Launch plan","summary":"We planned.","key_points":["a"],"decisions":[],"action_items":[]})";

std::string ollama_reply(std::string_view content) {
  return Json{{"model", "llama3.2"},
              {"created_at", "2025-06-01T10:00:00.000000Z"},
              {"message", {{"role", "assistant"}, {"content", content}}},
              {"done_reason", "stop"},
              {"done", true},
              {"total_duration", 4883583458},
              {"load_duration", 1334875},
              {"prompt_eval_count", 640},
              {"eval_count", 290}}
      .dump();
}

std::string openai_reply(std::vector<std::string_view> contents) {
  Json choices = Json::array();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    choices.push_back({{"index", i},
                       {"message", {{"role", "assistant"}, {"content", contents[i]}, {"refusal", nullptr}}},
                       {"logprobs", nullptr},
                       {"finish_reason", "stop"}});
  }
  return Json{{"id", "chatcmpl-B9MHDbslfkBeAs8l4bebGdFOJ6PeG"},
              {"object", "chat.completion"},
              {"created", 1741570283},
              {"model", "gpt-4o-mini-2024-07-18"},
              {"choices", choices},
              {"usage", {{"prompt_tokens", 1117}, {"completion_tokens", 46}, {"total_tokens", 1163}}}}
      .dump();
}

std::string anthropic_reply(Json content) {
  return Json{{"id", "msg_013Zva2CMHLNnXjNJJKqJ2EF"},
              {"type", "message"},
              {"role", "assistant"},
              {"model", "claude-haiku-4-5-20251001"},
              {"content", std::move(content)},
              {"stop_reason", "end_turn"},
              {"stop_sequence", nullptr},
              {"usage", {{"input_tokens", 2095}, {"output_tokens", 503}}}}
      .dump();
}

// A transcript of one line.
std::vector<TranscriptLine> lines(std::string_view text) { return {{0, std::string(text)}}; }

class Summarize : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    exec("DELETE FROM settings");
  }
  void set(const char* key, const char* value) { ASSERT_TRUE(db_->set_setting(key, value)); }
  // The requests to Ollama's chat; the server is asked for the model's window first.
  std::vector<testing::RecordedRequest> chat_requests() const {
    std::vector<testing::RecordedRequest> chats;
    for (auto& request : server_.requests()) {
      if (request.path == "/api/chat") chats.push_back(request);
    }
    return chats;
  }

  // Without a keyring, as on a machine without one: the keys are in the table.
  db::SettingsStore settings_{db_, nullptr};
  LoopbackHttpServer server_;
  ScopedEnv ollama_{"OLLAMA_HOST", server_.base_url().c_str()};
  ScopedEnv openai_{"OPENAI_BASE_URL", server_.base_url().c_str()};
  ScopedEnv anthropic_{"ANTHROPIC_BASE_URL", server_.base_url().c_str()};
};

TEST_F(Summarize, WithNoSettingsItAsksTheLocalOllamaForLlama32) {
  server_.on("POST", "/api/chat", CannedResponse::json(200, ollama_reply(kAnswer)));
  auto result = summarize(settings_, lines("[You] Hi"), "pt-BR");
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->provider, "ollama");
  EXPECT_EQ(result->model, "llama3.2");
  EXPECT_EQ(result->response.title, "Launch plan");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/show");
  EXPECT_EQ(requests[0].body, R"({"model":"llama3.2"})");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/api/chat");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  // The server that does not say its window gets the smallest one assumed.
  auto window = context_size_for(request_token_bound(build_prompt("[You] Hi", "pt-BR")), kFallbackContextWindow,
                                 kDefaultContextCap);
  ASSERT_TRUE(window);
  Json expected{{"model", "llama3.2"},
                {"messages",
                 {{{"role", "system"}, {"content", kPortuguesePrompt}},
                  {{"role", "user"}, {"content", "Meeting transcript:\n\n[You] Hi"}}}},
                {"stream", true},
                {"format", "json"},
                {"options", {{"num_ctx", *window}}}};
  EXPECT_EQ(requests[1].body, expected.dump());
}

TEST_F(Summarize, SettingsAreReadAfreshAndUsedEvenWhenEmpty) {
  server_.on("POST", "/api/chat", CannedResponse::json(200, ollama_reply(kAnswer)));
  set("ai_model", "qwen2.5:0.5b");
  ASSERT_TRUE(summarize(settings_, lines("t"), "en"));
  set("ai_model", "");
  auto second = summarize(settings_, lines("t"), "en");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->model, "");
  auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].body.starts_with(R"({"model":"qwen2.5:0.5b","messages":)"));
  EXPECT_TRUE(requests[1].body.starts_with(R"({"model":"","messages":)"));
}

TEST_F(Summarize, OllamaFailuresCarryTheirOwnTexts) {
  struct Case {
    const char* name;
    CannedResponse reply;
    std::string error;
  };
  auto cut = CannedResponse::json(200, ollama_reply(kAnswer));
  cut.cut_short = true;
  const Case cases[] = {
      {"unknown model", CannedResponse::json(404, R"({"error":"model \"llama3.2\" not found, try pulling it first"})"),
       R"(Ollama returned 404 Not Found: {"error":"model \"llama3.2\" not found, try pulling it first"})"},
      {"server error with an empty body", CannedResponse::text(500, ""), "Ollama returned 500 Internal Server Error: "},
      {"not a chat reply", CannedResponse::json(200, R"({"done":true})"),
       "Failed to parse Ollama response: missing field `message` at the top level"},
      {"fenced answer", CannedResponse::json(200, ollama_reply("```json\n{}\n```")),
       "Failed to parse LLM JSON: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '`'\nRaw: ```json\n{}\n```"},
  };
  for (const auto& c : cases) {
    server_.on("POST", "/api/chat", c.reply);
    auto result = summarize(settings_, lines("t"), "en");
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().display(), c.error) << c.name;
  }
  server_.on("POST", "/api/chat", cut);
  auto broken = summarize(settings_, lines("t"), "en");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("Ollama request failed: ")) << broken.error().display();

  ScopedEnv down("OLLAMA_HOST", "127.0.0.1:1");
  auto unreachable = summarize(settings_, lines("t"), "en");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().display().starts_with("Ollama request failed: ")) << unreachable.error().display();
}

TEST_F(Summarize, OpenAiGetsTheBearerKeyAndItsFirstChoiceIsUsed) {
  set("ai_provider", "openai");
  set("openai_api_key", "sk-test-123");
  server_.on("POST", "/v1/chat/completions",
             CannedResponse::json(200, openai_reply({kAnswer, R"({"summary":"second"})"})));
  auto result = summarize(settings_, lines("[Other] Olá"), "en");
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->provider, "openai");
  EXPECT_EQ(result->model, "gpt-4o-mini");
  EXPECT_EQ(result->response.summary, "We planned.");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-123");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  Json expected{{"model", "gpt-4o-mini"},
                {"messages",
                 {{{"role", "system"}, {"content", kEnglishPrompt}},
                  {{"role", "user"}, {"content", "Meeting transcript:\n\n[Other] Olá"}}}},
                {"response_format", {{"type", "json_object"}}},
                {"stream", true}};
  EXPECT_EQ(requests[0].body, expected.dump());
}

TEST_F(Summarize, OpenAiFailures) {
  set("ai_provider", "openai");
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(), "OpenAI API key not configured");
  EXPECT_TRUE(server_.requests().empty());

  set("openai_api_key", "sk-wrong");
  const std::string refusal =
      R"({"error":{"message":"Incorrect API key provided: sk-wrong. You can find your API key at )"
      R"(https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,)"
      R"("code":"invalid_api_key"}})";
  server_.on("POST", "/v1/chat/completions", CannedResponse::json(401, refusal));
  // The refused key is quoted back; it is masked before the text goes anywhere.
  std::string masked = refusal;
  masked.replace(masked.find("sk-wrong"), 8, "****");
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(), "OpenAI returned 401 Unauthorized: " + masked);

  server_.on("POST", "/v1/chat/completions", CannedResponse::json(200, openai_reply({})));
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(), "OpenAI returned no choices");

  server_.on("POST", "/v1/chat/completions",
             CannedResponse::json(200, R"({"choices":[{"message":{"role":"assistant","content":null}}]})"));
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(),
            "Failed to parse OpenAI response: invalid type at `choices[0].message.content`: expected a string, "
            "found null");

  // A key that would break the header line is never sent.
  std::size_t sent = server_.requests().size();
  set("openai_api_key", "sk-a\r\nX-Injected: 1");
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(),
            "OpenAI request failed: the Authorization header contains a line break");
  EXPECT_EQ(server_.requests().size(), sent);
}

TEST_F(Summarize, AnthropicGetsItsHeadersAndOnlyTheFirstBlockCounts) {
  set("ai_provider", "anthropic");
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(), "Anthropic API key not configured");

  set("anthropic_api_key", "sk-ant-test");
  set("ai_model", "claude-sonnet-4-5");
  server_.on("POST", "/v1/messages",
             CannedResponse::json(200, anthropic_reply({{{"type", "text"}, {"text", kAnswer}}})));
  auto result = summarize(settings_, lines("[You] Hi"), "pt");
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->provider, "anthropic");
  EXPECT_EQ(result->model, "claude-sonnet-4-5");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-test");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  Json expected{{"model", "claude-sonnet-4-5"},
                {"max_tokens", 4096},
                {"system", kPortuguesePrompt},
                {"messages", {{{"role", "user"}, {"content", "Meeting transcript:\n\n[You] Hi"}}}},
                {"stream", true}};
  EXPECT_EQ(requests[0].body, expected.dump());

  server_.on("POST", "/v1/messages",
             CannedResponse::json(200, anthropic_reply({{{"type", "tool_use"}, {"id", "toolu_01"}, {"name", "x"}},
                                                        {{"type", "text"}, {"text", kAnswer}}})));
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(), "Anthropic returned no text content");
  server_.on("POST", "/v1/messages", CannedResponse::json(200, anthropic_reply(Json::array())));
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(), "Anthropic returned no text content");

  const std::string refusal =
      R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
  server_.on("POST", "/v1/messages", CannedResponse::json(401, refusal));
  EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(),
            "Anthropic returned 401 Unauthorized: " + refusal);
  exec("DELETE FROM settings WHERE key = 'ai_model'");
  server_.on("POST", "/v1/messages",
             CannedResponse::json(200, anthropic_reply({{{"type", "text"}, {"text", kAnswer}}})));
  EXPECT_EQ(summarize(settings_, lines("t"), "en")->model, "claude-haiku-4-5-20251001");
}

// A redirect may point anywhere; the API key goes only where it was meant to.
TEST_F(Summarize, AnApiKeyIsNeverCarriedToAnotherSiteByARedirect) {
  LoopbackHttpServer elsewhere;
  struct Case {
    const char* provider;
    const char* key_setting;
    const char* path;
    const char* error_start;
  };
  const Case cases[] = {
      {"openai", "openai_api_key", "/v1/chat/completions", "OpenAI request failed: "},
      {"anthropic", "anthropic_api_key", "/v1/messages", "Anthropic request failed: "},
  };
  for (const auto& c : cases) {
    set("ai_provider", c.provider);
    set(c.key_setting, "sk-secret-key");
    server_.on("POST", c.path, CannedResponse::redirect(307, elsewhere.base_url() + c.path));
    elsewhere.on("POST", c.path, CannedResponse::json(401, "{}"));
    auto result = summarize(settings_, lines("t"), "en");
    ASSERT_FALSE(result) << c.provider;
    EXPECT_TRUE(result.error().display().starts_with(c.error_start)) << result.error().display();
    EXPECT_EQ(result.error().display().find("sk-secret-key"), std::string::npos) << result.error().display();
    for (const auto& request : elsewhere.requests()) {
      for (const auto& [name, value] : request.headers) {
        EXPECT_EQ(value.find("sk-secret-key"), std::string::npos) << c.provider << " sent " << name;
      }
    }
  }
}

TEST_F(Summarize, AnUnknownProviderFailsBeforeAnythingIsSent) {
  for (const char* provider : {"OpenAI", "Ollama", " ollama", ""}) {
    set("ai_provider", provider);
    EXPECT_EQ(summarize(settings_, lines("t"), "en").error().display(),
              std::string("Unknown AI provider: ") + provider);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Summarize, ASettingsReadFailureIsPassedOnUnchanged) {
  exec("DROP TABLE settings");
  auto result = summarize(settings_, lines("t"), "en");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Db);
  EXPECT_TRUE(server_.requests().empty());
}

std::string ollama_line(std::string_view content, bool done = false) {
  Json line{{"model", "llama3.2"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", done}};
  if (done) line["prompt_eval_count"] = 600;
  return line.dump() + "\n";
}

std::string openai_event(std::string_view content) {
  return "data: " + Json{{"choices", {{{"index", 0}, {"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

std::string anthropic_event(std::string_view name, const Json& data) {
  return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

Json text_delta(std::string_view text, int index = 0) {
  return {{"type", "content_block_delta"}, {"index", index}, {"delta", {{"type", "text_delta"}, {"text", text}}}};
}

Json block_start(std::string_view type, int index = 0) {
  Json block{{"type", type}};
  if (type == "text") block["text"] = "";
  return {{"type", "content_block_start"}, {"index", index}, {"content_block", block}};
}

TEST_F(Summarize, StreamedAnswersAreReadWholeAndTheirFailuresAreTold) {
  std::string_view answer = kAnswer;
  std::string head(answer.substr(0, 20)), tail(answer.substr(20));
  struct Case {
    const char* name;
    const char* provider;
    const char* path;
    CannedResponse reply;
    std::string error;  // empty: the answer is read
  };
  const Json stop{{"type", "message_stop"}};
  const Case cases[] = {
      {"ollama lines", "ollama", "/api/chat",
       testing::streamed_answer(
           {ollama_line(head).substr(0, 9), ollama_line(head).substr(9) + ollama_line(tail), ollama_line("", true)},
           "application/x-ndjson"),
       ""},
      {"ollama error line", "ollama", "/api/chat",
       testing::streamed_answer({ollama_line(head), R"({"error":"model runner has unexpectedly stopped"})"
                                                    "\n"},
                                "application/x-ndjson"),
       "Ollama returned an error: model runner has unexpectedly stopped"},
      {"ollama stream ends early", "ollama", "/api/chat",
       testing::streamed_answer({ollama_line(head)}, "application/x-ndjson"),
       "Ollama request failed: the answer ended before it was complete"},
      {"openai events", "openai", "/v1/chat/completions",
       testing::streamed_answer({openai_event(head), ": keep-alive\n\n", openai_event(tail), "data: [DONE]\n\n"},
                                "text/event-stream"),
       ""},
      {"openai error event", "openai", "/v1/chat/completions",
       testing::streamed_answer({openai_event(head), R"(data: {"error":{"message":"The server is overloaded"}})"
                                                     "\n\n"},
                                "text/event-stream"),
       "OpenAI returned an error: The server is overloaded"},
      {"openai stream ends early", "openai", "/v1/chat/completions",
       testing::streamed_answer({openai_event(head)}, "text/event-stream"),
       "OpenAI request failed: the answer ended before it was complete"},
      {"anthropic events", "anthropic", "/v1/messages",
       testing::streamed_answer(
           {anthropic_event("content_block_start", block_start("text")),
            anthropic_event("content_block_delta", text_delta(head)), anthropic_event("ping", {{"type", "ping"}}),
            anthropic_event("content_block_delta", text_delta(tail)), anthropic_event("message_stop", stop)},
           "text/event-stream"),
       ""},
      {"anthropic error event", "anthropic", "/v1/messages",
       testing::streamed_answer(
           {anthropic_event("content_block_start", block_start("text")),
            anthropic_event("error",
                            {{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}})},
           "text/event-stream"),
       "Anthropic returned an error: Overloaded"},
      {"anthropic text only in a later block", "anthropic", "/v1/messages",
       testing::streamed_answer(
           {anthropic_event("content_block_start", block_start("tool_use")),
            anthropic_event("content_block_start", block_start("text", 1)),
            anthropic_event("content_block_delta", text_delta(answer, 1)), anthropic_event("message_stop", stop)},
           "text/event-stream"),
       "Anthropic returned no text content"},
  };
  set("openai_api_key", "sk-test");
  set("anthropic_api_key", "sk-ant-test");
  for (const auto& c : cases) {
    set("ai_provider", c.provider);
    server_.on("POST", c.path, c.reply);
    std::vector<std::size_t> received;
    auto result = summarize(settings_, lines("t"), "en", [&](const SummaryProgress& progress) {
      if (progress.received_chars > 0) received.push_back(progress.received_chars);
    });
    if (!c.error.empty()) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().display(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error().display();
    EXPECT_EQ(result->response.title, "Launch plan") << c.name;
    EXPECT_EQ(received, (std::vector<std::size_t>{head.size(), answer.size()})) << c.name;
  }
}

}  // namespace
}  // namespace corvane::ai
