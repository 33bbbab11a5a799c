// OpenAI's chat-completions API, with the user's own key.
#pragma once

#include <string>
#include <string_view>

#include "ai/types.h"
#include "util/strict_json.h"

namespace corvane::ai {

class OpenAiClient {
 public:
  explicit OpenAiClient(std::string api_key);

  // POST /v1/chat/completions in JSON mode; the first choice read as a summary.
  Result<LlmResponse> chat(std::string_view model, const LlmRequest& request) const;

 private:
  std::string api_key_;
};

// {"model":…,"messages":[system, user],"response_format":{"type":"json_object"}}
std::string openai_chat_body(std::string_view model, const LlmRequest& request);
// The `message.content` of every choice, in order.
json::Read<std::vector<std::string>> read_openai_chat_reply(std::string_view body);

}  // namespace corvane::ai
