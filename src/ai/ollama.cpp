// Runs on the caller's thread (an async task). The cache of context windows
// takes its own lock around each look-up and store, never across a request.
#include "ai/ollama.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "ai/context_window.h"
#include "ai/endpoints.h"
#include "ai/wire.h"

namespace corvane::ai {

namespace {

constexpr std::chrono::milliseconds kStatusStallTimeout = std::chrono::seconds(10);
constexpr wire::Provider kOllama{"Ollama"};

// A model's window is fixed by its file, so one answer per server and model
// name serves the whole run. Only an answer is kept: a server that was down
// is asked again next time.
class ContextWindowCache {
 public:
  std::optional<std::size_t> find(const std::string& base_url, std::string_view model) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find({base_url, std::string(model)});
    if (found == windows_.end()) return std::nullopt;
    return found->second;
  }
  void store(const std::string& base_url, std::string_view model, std::size_t window) {
    std::lock_guard lock(mutex_);
    windows_[{base_url, std::string(model)}] = window;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::size_t> windows_;
};

ContextWindowCache& context_windows() {
  static ContextWindowCache cache;
  return cache;
}

std::optional<std::size_t> positive_count(const Json& value) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0) return std::nullopt;
  return static_cast<std::size_t>(value.get<std::uint64_t>());
}

// The window a server reports for a model; nullopt when it did not answer.
std::optional<std::size_t> ask_context_window(const std::string& base_url, std::string_view model) {
  auto request = platform::post_json_request(base_url + "/api/show", wire::compact(Json{{"model", model}}), {});
  request.stall_timeout = kStatusStallTimeout;
  auto response = platform::send_http(request);
  if (!response || !response->is_success()) return std::nullopt;
  auto body = response->read_all();
  if (!body) return std::nullopt;
  return read_ollama_context_length(*body).value_or(kFallbackContextWindow);
}

}  // namespace

OllamaClient::OllamaClient(std::optional<std::string> base_url)
    : base_url_(base_url ? std::move(*base_url) : ollama_base_url()) {}

std::string ollama_chat_body(std::string_view model, const LlmRequest& request, std::size_t context_size) {
  return wire::compact(Json{{"model", model},
                            {"messages", Json::array({wire::message("system", request.system_prompt),
                                                      wire::message("user", request.user_message)})},
                            {"stream", false},
                            {"format", "json"},
                            {"options", {{"num_ctx", context_size}}}});
}

json::Read<std::string> read_ollama_chat_reply(std::string_view body) {
  return json::and_then(json::parse_strict(body), [](const Json& document) {
    return json::and_then(json::Node(document).field("message"), [](const json::Node& message) {
      return json::and_then(message.field("content"), &json::Node::string);
    });
  });
}

std::optional<std::size_t> read_ollama_prompt_eval_count(std::string_view body) {
  auto document = json::parse_strict(body);
  if (!document || !document->is_object()) return std::nullopt;
  auto count = document->find("prompt_eval_count");
  if (count == document->end()) return std::nullopt;
  return positive_count(*count);
}

std::optional<std::size_t> read_ollama_context_length(std::string_view body) {
  auto document = json::parse_strict(body);
  if (!document || !document->is_object()) return std::nullopt;
  auto info = document->find("model_info");
  if (info == document->end() || !info->is_object()) return std::nullopt;
  // A model with parts of its own (a vision encoder) names several; the one
  // of its main architecture is the window of the chat.
  auto architecture = info->find("general.architecture");
  if (architecture != info->end() && architecture->is_string()) {
    auto own = info->find(architecture->get<std::string>() + ".context_length");
    if (own != info->end()) return positive_count(*own);
  }
  for (const auto& [key, value] : info->items()) {
    if (std::string_view(key).ends_with(".context_length")) return positive_count(value);
  }
  return std::nullopt;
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

// Without a window of its own, Ollama gives every model a small default one
// and, when the prompt is longer, drops its beginning and still answers: the
// summary would describe only the end of the meeting. So the window is
// always named, and the reply is checked for a prompt cut anyway.
Result<LlmResponse> OllamaClient::chat(std::string_view model, const LlmRequest& request,
                                       std::size_t context_cap) const {
  CORVANE_TRY(context_size, context_size_for(request_token_bound(request), context_window(model), context_cap));
  CORVANE_TRY(body, wire::post_json(kOllama, base_url_ + "/api/chat", ollama_chat_body(model, request, context_size)));
  auto content = read_ollama_chat_reply(body);
  if (!content) return fail(wire::parse_failure(kOllama, content.error()));
  if (prompt_was_cut(read_ollama_prompt_eval_count(body), context_size, request)) return fail(cut_prompt_failure());
  return parse_llm_response(*content);
}

std::size_t OllamaClient::context_window(std::string_view model) const {
  if (auto known = context_windows().find(base_url_, model)) return *known;
  auto window = ask_context_window(base_url_, model);
  if (!window) return kFallbackContextWindow;
  context_windows().store(base_url_, model, *window);
  return *window;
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
