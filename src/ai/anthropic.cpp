// Runs on the caller's thread (an async task) and holds no lock.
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

Result<LlmResponse> AnthropicClient::chat(std::string_view model, const LlmRequest& request) const {
  constexpr wire::Provider kAnthropic{"Anthropic"};
  CORVANE_TRY(body, wire::post_json(kAnthropic, anthropic_base_url() + "/v1/messages",
                                    anthropic_messages_body(model, request),
                                    {{"x-api-key", api_key_, /*credential=*/true},
                                     {"anthropic-version", "2023-06-01"},
                                     {"content-type", "application/json"}}));
  auto texts = read_anthropic_reply(body);
  if (!texts) return fail(wire::parse_failure(kAnthropic, texts.error()));
  // Only the first block counts, even when a later one holds text.
  if (texts->empty() || !texts->front()) return fail(AppError::general("Anthropic returned no text content"));
  return parse_llm_response(*texts->front());
}

}  // namespace corvane::ai
