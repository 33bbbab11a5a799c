// Request bodies and reply reading of the three providers, without a network.
#include <gtest/gtest.h>

#include "ai/anthropic.h"
#include "ai/endpoints.h"
#include "ai/json_forms.h"
#include "ai/openai.h"
#include "support/temp_dir.h"

namespace corvane::ai {
namespace {

// The system text holds a newline and quotes and the user text a non-ASCII character, so each body
// shows how they are escaped.
const LlmRequest kRequest{"Be brief.\n\"JSON\"", "Meeting transcript:\n\n[You] Olá"};

// Bodies are compared as exact strings, so key order and the absence of spaces matter. Ollama gets
// the third argument as options.num_ctx and format "json"; OpenAI asks for a json_object response;
// Anthropic takes the system text as a top-level field with max_tokens 4096, leaving only the user
// message in messages. All three ask for streaming.
TEST(ProviderWire, RequestBodiesAreCompactWithKeysInOrder) {
  EXPECT_EQ(ollama_chat_body("llama3.2", kRequest, 3072),
            R"({"model":"llama3.2","messages":[{"role":"system","content":"Be brief.\n\"JSON\""},)"
            R"({"role":"user","content":"Meeting transcript:\n\n[You] Olá"}],"stream":true,"format":"json",)"
            R"("options":{"num_ctx":3072}})");
  EXPECT_EQ(openai_chat_body("gpt-4o-mini", kRequest),
            R"({"model":"gpt-4o-mini","messages":[{"role":"system","content":"Be brief.\n\"JSON\""},)"
            R"({"role":"user","content":"Meeting transcript:\n\n[You] Olá"}],"response_format":{"type":"json_object"},)"
            R"("stream":true})");
  EXPECT_EQ(anthropic_messages_body("claude-haiku-4-5-20251001", kRequest),
            R"({"model":"claude-haiku-4-5-20251001","max_tokens":4096,"system":"Be brief.\n\"JSON\"",)"
            R"("messages":[{"role":"user","content":"Meeting transcript:\n\n[You] Olá"}],"stream":true})");
  // An empty model name is sent as it is.
  EXPECT_TRUE(ollama_chat_body("", kRequest, 3072).starts_with(R"({"model":"",)"));
}

// Fields the reader does not use, such as durations and counts, are skipped. A line holding only
// "error" is read and its text returned, while any other line must have message.content. A done
// that is not a boolean fails, and text that is not JSON fails with the parser's "parse error"
// text.
TEST(ProviderWire, OllamaRepliesAreReadStrictly) {
  auto line = read_ollama_chat_line(
      R"({"model":"llama3.2","created_at":"2025-01-01T00:00:00Z","message":{"role":"assistant","content":"{\"a\":1}"},)"
      R"("done_reason":"stop","done":true,"total_duration":5,"eval_count":3})");
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->content, R"({"a":1})");
  EXPECT_TRUE(line->done);
  auto piece = read_ollama_chat_line(R"({"message":{"role":"assistant","content":"{\"a"},"done":false})");
  ASSERT_TRUE(piece);
  EXPECT_FALSE(piece->done);
  EXPECT_EQ(read_ollama_chat_line(R"({"error":"out of memory"})")->error, "out of memory");
  EXPECT_EQ(read_ollama_chat_line(R"({"done":true})").error(), "missing field `message` at the top level");
  EXPECT_EQ(read_ollama_chat_line(R"({"message":{"role":"assistant"}})").error(),
            "missing field `content` in `message`");
  EXPECT_EQ(read_ollama_chat_line(R"({"message":{"content":"a","content":"b"}})").error(),
            "duplicate field `content` in `message`");
  EXPECT_FALSE(read_ollama_chat_line(R"({"message":{"content":"a"},"done":"yes"})"));
  EXPECT_TRUE(read_ollama_chat_line("<html>").error().starts_with("parse error"));

  // Names come back in order; extra fields of an entry are skipped. A missing or null models list
  // gives an empty result, but an entry without name, or a top level that is not an object, fails.
  auto names = read_ollama_tags(
      R"({"models":[{"name":"llama3.2:latest","model":"llama3.2:latest","size":2019393189,"digest":"a80c",)"
      R"("details":{"family":"llama"}},{"name":"qwen2.5:0.5b"}]})");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"llama3.2:latest", "qwen2.5:0.5b"}));
  EXPECT_EQ(*read_ollama_tags("{}"), std::vector<std::string>{});
  EXPECT_EQ(*read_ollama_tags(R"({"models":null})"), std::vector<std::string>{});
  EXPECT_FALSE(read_ollama_tags(R"({"models":[{"model":"x"}]})"));
  EXPECT_FALSE(read_ollama_tags("[]"));
  EXPECT_EQ(to_json(OllamaStatus{true, {"a"}}).dump(), R"({"available":true,"models":["a"]})");
}

// The count is kept only when it is a non-negative integer; a string or a negative number gives
// nullopt without failing the line.
TEST(ProviderWire, OllamaCountsAndWindowsAreReadWhenPresent) {
  auto count = [](const char* tail) {
    return read_ollama_chat_line(std::string(R"({"message":{"content":""},"done":true)") + tail)->prompt_eval_count;
  };
  EXPECT_EQ(count(R"(,"prompt_eval_count":812})"), 812u);
  EXPECT_EQ(count("}"), std::nullopt);
  EXPECT_EQ(count(R"(,"prompt_eval_count":"812"})"), std::nullopt);
  EXPECT_EQ(count(R"(,"prompt_eval_count":-3})"), std::nullopt);

  // The window is read from the key that begins with general.architecture's value, so
  // clip.vision.context_length (577) is passed over for gemma3's 32768. Without an architecture,
  // the one qwen2 key is still found. A missing or empty model_info, a value that is not a number,
  // or text that is not JSON all give nullopt rather than an error.
  EXPECT_EQ(read_ollama_context_length(
                R"({"license":"…","model_info":{"general.architecture":"llama","general.parameter_count":3212749888,)"
                R"("llama.context_length":131072,"llama.embedding_length":3072}})"),
            131072u);
  // A vision part's window is not the chat's.
  EXPECT_EQ(read_ollama_context_length(R"({"model_info":{"clip.vision.context_length":577,)"
                                       R"("general.architecture":"gemma3","gemma3.context_length":32768}})"),
            32768u);
  EXPECT_EQ(read_ollama_context_length(R"({"model_info":{"qwen2.context_length":32768}})"), 32768u);
  EXPECT_EQ(read_ollama_context_length(R"({"model_info":{}})"), std::nullopt);
  EXPECT_EQ(read_ollama_context_length(R"({"model_info":{"llama.context_length":"big"}})"), std::nullopt);
  EXPECT_EQ(read_ollama_context_length(R"({"modelfile":"FROM x"})"), std::nullopt);
  EXPECT_EQ(read_ollama_context_length("<html>"), std::nullopt);
}

// OpenAI replies give every choice's content in order, and an empty choices list is read as an
// empty result; a null content fails. Anthropic replies give one entry for each content block,
// nullopt for one that is not text, such as tool_use; content must be an array.
TEST(ProviderWire, OpenAiAndAnthropicRepliesAreReadStrictly) {
  auto choices = read_openai_chat_reply(
      R"({"id":"chatcmpl-1","object":"chat.completion","choices":[)"
      R"({"index":0,"message":{"role":"assistant","content":"first"},"finish_reason":"stop"},)"
      R"({"index":1,"message":{"role":"assistant","content":"second"}}],"usage":{"total_tokens":9}})");
  ASSERT_TRUE(choices);
  EXPECT_EQ(*choices, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(read_openai_chat_reply(R"({"choices":[]})")->empty());
  EXPECT_EQ(read_openai_chat_reply(R"({"choices":[{"message":{"content":null}}]})").error(),
            "invalid type at `choices[0].message.content`: expected a string, found null");
  EXPECT_EQ(read_openai_chat_reply(R"({"object":"list"})").error(), "missing field `choices` at the top level");

  auto blocks = read_anthropic_reply(
      R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"tool_use","id":"t"},)"
      R"({"type":"text","text":"later"}],"stop_reason":"end_turn","usage":{"input_tokens":1}})");
  ASSERT_TRUE(blocks);
  EXPECT_EQ(*blocks, (std::vector<std::optional<std::string>>{std::nullopt, "later"}));
  EXPECT_EQ(read_anthropic_reply(R"({"content":[{"text":5}]})").error(),
            "invalid type at `content[0].text`: expected a string, found a number");
  EXPECT_FALSE(read_anthropic_reply(R"({"content":{}})"));
}

// OpenAI chunks yield the delta of the choice with index 0 and ignore the others. A delta without
// content reads as empty text, an empty choices list sets has_choice false, an error object gives
// its message, and a content of the wrong type or a broken "[DONE" fails.
TEST(ProviderWire, StreamedEventsAreReadStrictly) {
  auto delta = read_openai_stream_event(
      R"({"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"Hi"}},)"
      R"({"index":1,"delta":{"content":"other"}}]})");
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->content, "Hi");
  EXPECT_TRUE(delta->has_choice);
  EXPECT_EQ(read_openai_stream_event(R"({"choices":[{"index":0,"delta":{"role":"assistant"}}]})")->content, "");
  EXPECT_FALSE(read_openai_stream_event(R"({"choices":[],"usage":{"total_tokens":3}})")->has_choice);
  EXPECT_EQ(read_openai_stream_event(R"({"error":{"message":"slow down"}})")->error, "slow down");
  EXPECT_FALSE(read_openai_stream_event(R"({"choices":[{"delta":{"content":7}}]})"));
  EXPECT_FALSE(read_openai_stream_event("[DONE"));

  using Kind = AnthropicEvent::Kind;
  // Anthropic events are told apart by their event name first: ping data is not read at all, and
  // message_stop with empty data is Stop. A content_block_start at index 0 is FirstBlockStart with
  // its text, text deltas at index 0 give text, deltas at another index or of another type are
  // Other, an error event gives its message as text, and a delta without index fails.
  auto kind = [](std::string_view event, std::string_view data) {
    return read_anthropic_stream_event(event, data)->kind;
  };
  EXPECT_EQ(kind("message_start", R"({"type":"message_start","message":{}})"), Kind::Other);
  EXPECT_EQ(kind("ping", "not even JSON"), Kind::Other);
  EXPECT_EQ(kind("message_stop", ""), Kind::Stop);
  auto start = read_anthropic_stream_event(
      "content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"A"}})");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->kind, Kind::FirstBlockStart);
  EXPECT_TRUE(start->is_text);
  EXPECT_EQ(start->text, "A");
  EXPECT_EQ(kind("content_block_delta", R"({"index":1,"delta":{"type":"text_delta","text":"x"}})"), Kind::Other);
  EXPECT_EQ(kind("content_block_delta", R"({"index":0,"delta":{"type":"input_json_delta","partial_json":"{"}})"),
            Kind::Other);
  EXPECT_EQ(
      read_anthropic_stream_event("content_block_delta", R"({"index":0,"delta":{"type":"text_delta","text":"x"}})")
          ->text,
      "x");
  EXPECT_EQ(read_anthropic_stream_event("error", R"({"type":"error","error":{"message":"Overloaded"}})")->text,
            "Overloaded");
  EXPECT_FALSE(read_anthropic_stream_event("content_block_delta", R"({"delta":{"type":"text_delta","text":"x"}})"));
}

// For OLLAMA_HOST, unset or empty gives the local default; a bare host gets port 11434, also in
// brackets for IPv6; a given port or scheme is kept and a trailing slash dropped. An explicit
// OllamaClient URL is used as given. The OpenAI and Anthropic URLs lose a trailing slash, and the
// OpenAI one also its /v1 path.
TEST(ProviderWire, EndpointsHonourTheUsualVariables) {
  using testing::ScopedEnv;
  struct Case {
    const char* value;
    std::string ollama;
  };
  const Case ollama_cases[] = {
      {nullptr, "http://127.0.0.1:11434"},
      {"", "http://127.0.0.1:11434"},
      {"127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"gpu-box", "http://gpu-box:11434"},
      {"[::1]", "http://[::1]:11434"},
      {"[::1]:9", "http://[::1]:9"},
      {"https://ollama.example.org/", "https://ollama.example.org"},
  };
  for (const auto& c : ollama_cases) {
    // A null value stands for the variable being unset, as the "(unset)" label below shows.
    ScopedEnv env("OLLAMA_HOST", c.value);
    EXPECT_EQ(ollama_base_url(), c.ollama) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(OllamaClient().base_url(), c.ollama);
  }
  EXPECT_EQ(OllamaClient("http://10.0.0.2:1").base_url(), "http://10.0.0.2:1");
  {
    ScopedEnv openai("OPENAI_BASE_URL", nullptr);
    ScopedEnv anthropic("ANTHROPIC_BASE_URL", nullptr);
    EXPECT_EQ(openai_base_url(), "https://api.openai.com");
    EXPECT_EQ(anthropic_base_url(), "https://api.anthropic.com");
  }
  ScopedEnv openai("OPENAI_BASE_URL", "http://127.0.0.1:8080/v1/");
  ScopedEnv anthropic("ANTHROPIC_BASE_URL", "http://127.0.0.1:8081/");
  EXPECT_EQ(openai_base_url(), "http://127.0.0.1:8080");
  EXPECT_EQ(anthropic_base_url(), "http://127.0.0.1:8081");
}

}  // namespace
}  // namespace corvane::ai
