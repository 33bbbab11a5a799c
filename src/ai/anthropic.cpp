#include "ai/anthropic.h"

#include "ai/endpoints.h"
#include "ai/wire.h"

namespace corvane::ai {

AnthropicClient::AnthropicClient(std::string api_key) : api_key_(std::move(api_key)) {}

std::string anthropic_messages_body(std::string_view model, const LlmRequest& request) {
  return wire::compact(Json{{"model", model},
                            {"max_tokens", 4096u},
                            {"system", request.system_prompt},
                            {"messages", Json::array({wire::message("user", request.user_message)})}});
}

json::Read<std::vector<std::optional<std::string>>> read_anthropic_reply(std::string_view body) {
  auto document = json::parse_strict(body);
  if (!document) return std::unexpected(document.error());
  auto blocks = json::and_then(json::Node(*document).field("content"), &json::Node::array);
  if (!blocks) return std::unexpected(blocks.error());
  std::vector<std::optional<std::string>> texts;
  for (const json::Node& block : *blocks) {
    auto text = block.optional_field("text");
    if (!text) return std::unexpected(text.error());
    if (!*text) {
      texts.emplace_back();
      continue;
    }
    auto value = (*text)->string();
    if (!value) return std::unexpected(value.error());
    texts.emplace_back(std::move(*value));
  }
  return texts;
}

}  // namespace corvane::ai
