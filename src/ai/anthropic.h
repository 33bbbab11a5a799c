// Anthropic's messages API, with the user's own key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/types.h"
#include "util/strict_json.h"

namespace corvane::ai {

class AnthropicClient {
 public:
  explicit AnthropicClient(std::string api_key);

  // POST /v1/messages; the text of the first content block read as a summary.
  Result<LlmResponse> chat(std::string_view model, const LlmRequest& request) const;

 private:
  std::string api_key_;
};

// {"model":…,"max_tokens":4096,"system":…,"messages":[user]}
std::string anthropic_messages_body(std::string_view model, const LlmRequest& request);
// The `text` of every content block, in order (nullopt where a block has none).
json::Read<std::vector<std::optional<std::string>>> read_anthropic_reply(std::string_view body);

}  // namespace corvane::ai
