#include "ai/openai.h"

#include "ai/endpoints.h"
#include "ai/wire.h"

namespace corvane::ai {

OpenAiClient::OpenAiClient(std::string api_key) : api_key_(std::move(api_key)) {}

std::string openai_chat_body(std::string_view model, const LlmRequest& request) {
  return wire::compact(Json{{"model", model},
                            {"messages", Json::array({wire::message("system", request.system_prompt),
                                                      wire::message("user", request.user_message)})},
                            {"response_format", Json{{"type", "json_object"}}}});
}

json::Read<std::vector<std::string>> read_openai_chat_reply(std::string_view body) {
  auto document = json::parse_strict(body);
  if (!document) return std::unexpected(document.error());
  auto choices = json::and_then(json::Node(*document).field("choices"), &json::Node::array);
  if (!choices) return std::unexpected(choices.error());
  std::vector<std::string> contents;
  for (const json::Node& choice : *choices) {
    auto content = json::and_then(choice.field("message"), [](const json::Node& message) {
      return json::and_then(message.field("content"), &json::Node::string);
    });
    if (!content) return std::unexpected(content.error());
    contents.push_back(std::move(*content));
  }
  return contents;
}

}  // namespace corvane::ai
