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
#include "ai/stream_reading.h"
#include "ai/wire.h"
#include "platform/loopback_owner.h"
#include "util/log.h"
#include "util/utf8.h"

namespace corvane::ai {

namespace {

constexpr std::chrono::milliseconds kStatusStallTimeout = std::chrono::seconds(10);
constexpr wire::Provider kOllama{"Ollama"};
constexpr const char* kTarget = "corvane::ai::ollama";
constexpr std::uint16_t kDefaultOllamaPort = 11434;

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

// Takes one line of the stream into `answer`; true once it was the last.
Result<bool> take_chat_line(std::string_view line, OllamaChatLine& answer, std::size_t& received,
                            const OnReceived& on_received) {
  auto read = read_ollama_chat_line(line);
  if (!read) return fail(wire::parse_failure(kOllama, read.error()));
  if (read->error) return fail(AppError::general("Ollama returned an error: " + *read->error));
  if (!read->content.empty()) {
    answer.content += read->content;
    received += util::count_characters(read->content);
    if (on_received) on_received(received, read->content);
  }
  if (!read->done) return false;
  answer.prompt_eval_count = read->prompt_eval_count;
  return true;
}

// The whole answer of a streamed chat reply, with the prompt count of its
// last line.
Result<OllamaChatLine> read_chat_stream(platform::HttpResponse& response, const OnReceived& on_received) {
  OllamaChatLine answer;
  std::size_t received = 0;
  LineSplitter lines;
  while (true) {
    auto piece = response.next_chunk();
    if (!piece) return fail(wire::request_failure(kOllama, piece.error()));
    std::vector<std::string> complete = *piece ? lines.feed(**piece) : std::vector<std::string>();
    if (!*piece) {
      if (std::string rest = lines.rest(); !rest.empty()) complete.push_back(std::move(rest));
    }
    for (const std::string& line : complete) {
      CORVANE_TRY(done, take_chat_line(line, answer, received, on_received));
      if (done) return answer;
    }
    if (!*piece) return fail(wire::request_failure(kOllama, "the answer ended before it was complete"));
  }
}

}  // namespace

OllamaClient::OllamaClient(std::optional<std::string> base_url)
    : base_url_(base_url ? std::move(*base_url) : ollama_base_url()),
      check_listener_(!base_url && !ollama_host_is_named()) {}

Status require_own_ollama_listener() {
  auto owner = platform::loopback_listener_owner(kDefaultOllamaPort);
  if (!owner) {
    log::warn(kTarget, "cannot tell who listens on Ollama's port: {}", owner.error());
    return {};
  }
  if (*owner != platform::ListenerOwner::AnotherUser) return {};
  return fail(AppError::general(
      "Ollama's address 127.0.0.1:11434 belongs to another user of this computer, so the transcript was not sent. "
      "Start Ollama yourself, or set OLLAMA_HOST to the server you mean."));
}

std::string ollama_chat_body(std::string_view model, const LlmRequest& request, std::size_t context_size) {
  Json body{{"model", model},
            {"messages", Json::array({wire::message("system", request.system_prompt),
                                      wire::message("user", request.user_message)})},
            {"stream", true}};
  if (request.json_answer) body["format"] = "json";
  body["options"] = {{"num_ctx", context_size}};
  return wire::compact(body);
}

json::Read<OllamaChatLine> read_ollama_chat_line(std::string_view line) {
  auto document = json::parse_strict(line);
  if (!document) return std::unexpected(document.error());
  json::Node root(*document);
  OllamaChatLine read;
  auto error = root.optional_field("error");
  if (!error) return std::unexpected(error.error());
  if (*error) {
    auto text = (*error)->string();
    if (!text) return std::unexpected(text.error());
    read.error = std::move(*text);
    return read;
  }
  auto content = json::and_then(root.field("message"), [](const json::Node& message) {
    return json::and_then(message.field("content"), &json::Node::string);
  });
  if (!content) return std::unexpected(content.error());
  read.content = std::move(*content);
  auto done = root.optional_field("done");
  if (!done) return std::unexpected(done.error());
  if (*done) {
    auto value = (*done)->boolean();
    if (!value) return std::unexpected(value.error());
    read.done = *value;
  }
  if (auto count = document->find("prompt_eval_count"); count != document->end()) {
    read.prompt_eval_count = positive_count(*count);
  }
  return read;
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
Result<ChatAnswer> OllamaClient::chat(std::string_view model, const LlmRequest& request, std::size_t window,
                                      const OnReceived& on_received) const {
  if (check_listener_) CORVANE_CHECK(require_own_ollama_listener());
  CORVANE_TRY(context_size, context_size_for(request_token_bound(request), window, window));
  CORVANE_TRY(response,
              wire::post_for_stream(kOllama, base_url_ + "/api/chat", ollama_chat_body(model, request, context_size)));
  CORVANE_TRY(last, read_chat_stream(response, on_received));
  if (prompt_was_cut(last.prompt_eval_count, context_size, request)) return fail(cut_prompt_failure());
  return ChatAnswer{std::move(last.content), context_size};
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
