// Runs on the caller's thread (an async task) and holds no lock.
#include "ai/ollama.h"

#include <chrono>

#include "ai/endpoints.h"
#include "ai/wire.h"

namespace corvane::ai {

namespace {
constexpr std::chrono::milliseconds kStatusStallTimeout = std::chrono::seconds(10);
}

OllamaClient::OllamaClient(std::optional<std::string> base_url)
    : base_url_(base_url ? std::move(*base_url) : ollama_base_url()) {}

std::string ollama_chat_body(std::string_view model, const LlmRequest& request) {
  return wire::compact(Json{{"model", model},
                            {"messages", Json::array({wire::message("system", request.system_prompt),
                                                      wire::message("user", request.user_message)})},
                            {"stream", false},
                            {"format", "json"}});
}

json::Read<std::string> read_ollama_chat_reply(std::string_view body) {
  return json::and_then(json::parse_strict(body), [](const Json& document) {
    return json::and_then(json::Node(document).field("message"), [](const json::Node& message) {
      return json::and_then(message.field("content"), &json::Node::string);
    });
  });
}

json::Read<std::vector<std::string>> read_ollama_tags(std::string_view body) {
  auto document = json::parse_strict(body);
  if (!document) return std::unexpected(document.error());
  auto models = json::Node(*document).optional_field("models");
  if (!models) return std::unexpected(models.error());
  std::vector<std::string> names;
  if (!*models) return names;
  auto entries = (*models)->array();
  if (!entries) return std::unexpected(entries.error());
  for (const json::Node& entry : *entries) {
    auto name = json::and_then(entry.field("name"), &json::Node::string);
    if (!name) return std::unexpected(name.error());
    names.push_back(std::move(*name));
  }
  return names;
}

Result<LlmResponse> OllamaClient::chat(std::string_view model, const LlmRequest& request) const {
  constexpr wire::Provider kOllama{"Ollama"};
  CORVANE_TRY(body, wire::post_json(kOllama, base_url_ + "/api/chat", ollama_chat_body(model, request)));
  auto content = read_ollama_chat_reply(body);
  if (!content) return fail(wire::parse_failure(kOllama, content.error()));
  return parse_llm_response(*content);
}

OllamaStatus OllamaClient::check_status() const {
  // A status check answers at once or not at all; it must not hold a worker
  // of the short commands for long.
  auto request = platform::get_request(base_url_ + "/api/tags");
  request.stall_timeout = kStatusStallTimeout;
  auto response = platform::send_http(request);
  if (!response || !response->is_success()) return {};
  OllamaStatus status{true, {}};
  if (auto body = response->read_all()) {
    if (auto names = read_ollama_tags(*body)) status.models = std::move(*names);
  }
  return status;
}

}  // namespace corvane::ai
