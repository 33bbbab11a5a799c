// OpenAI's chat-completions API, with the user's own key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_model.h"
#include "ai/types.h"
#include "platform/http.h"
#include "util/strict_json.h"

namespace corvane::ai {

class OpenAiClient {
 public:
  explicit OpenAiClient(std::string api_key);

  // POST /v1/chat/completions in JSON mode, the answer streamed; the first
  // choice's text, returned whole. A request that does not fit `window`
  // tokens fails before anything is sent.
  Result<ChatAnswer> chat(std::string_view model, const LlmRequest& request, std::size_t window,
                          const OnReceived& on_received = {}) const;

  // GET /v1/models, which costs nothing: the status the key gets (200 when
  // it is accepted, 401 when not).
  Result<int> models_status() const;

 private:
  std::vector<platform::HttpHeader> headers() const;
  std::string api_key_;
};

// {"model":…,"messages":[system, user],"response_format":{"type":"json_object"},"stream":true}
std::string openai_chat_body(std::string_view model, const LlmRequest& request);
// The `message.content` of every choice, in order (a reply that is not streamed).
json::Read<std::vector<std::string>> read_openai_chat_reply(std::string_view body);

// One event of a streamed reply: the first choice's piece of text (empty when
// it brings none), or the error the server sent instead.
struct OpenAiDelta {
  std::string content;
  bool has_choice = false;
  std::optional<std::string> error;
};
json::Read<OpenAiDelta> read_openai_stream_event(std::string_view data);

}  // namespace corvane::ai
