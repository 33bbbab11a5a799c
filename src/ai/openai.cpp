// Runs on the caller's thread (an async task) and holds no lock.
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

Result<LlmResponse> OpenAiClient::chat(std::string_view model, const LlmRequest& request) const {
  constexpr wire::Provider kOpenAi{"OpenAI"};
  CORVANE_TRY(body, wire::post_json(kOpenAi, openai_base_url() + "/v1/chat/completions",
                                    openai_chat_body(model, request),
                                    {{"Authorization", "Bearer " + api_key_, /*credential=*/true}}));
  auto contents = read_openai_chat_reply(body);
  if (!contents) return fail(wire::parse_failure(kOpenAi, contents.error()));
  if (contents->empty()) return fail(AppError::general("OpenAI returned no choices"));
  return parse_llm_response(contents->front());
}

}  // namespace corvane::ai
