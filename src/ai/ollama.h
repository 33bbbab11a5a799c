// The local Ollama server: its chat API for summaries and its model list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_model.h"
#include "ai/types.h"
#include "util/json.h"
#include "util/strict_json.h"

namespace corvane::ai {

struct OllamaStatus {
  bool available = false;
  std::vector<std::string> models;
};

class OllamaClient {
 public:
  // Without a base URL, the local server (see ollama_base_url).
  // A client of the default address checks, before sending a transcript,
  // that the server listening there runs as this user.
  explicit OllamaClient(std::optional<std::string> base_url = std::nullopt);

  const std::string& base_url() const { return base_url_; }

  // POST /api/chat, one request, the answer streamed and returned whole.
  // The request asks for a window that holds all of it, at most `window`
  // tokens (the model's window, or less); a request that cannot fit, or
  // whose reply shows the server cut the prompt, fails instead of answering
  // from part of it.
  Result<ChatAnswer> chat(std::string_view model, const LlmRequest& request, std::size_t window,
                          const OnReceived& on_received = {}) const;

  // The model's own context window from POST /api/show, read once per model
  // and server for the life of the process; kFallbackContextWindow when the
  // server does not tell.
  std::size_t context_window(std::string_view model) const;

  // GET /api/tags: whether the server answers with a success status, and the
  // names of its models (none when the list cannot be read).
  OllamaStatus check_status() const;

 private:
  std::string base_url_;
  bool check_listener_ = false;
};

// Refuses to talk to a server on Ollama's default port that another user of
// this computer runs: it would receive the transcript.
Status require_own_ollama_listener();

// {"model":…,"messages":[system, user],"stream":true,"format":"json",
//  "options":{"num_ctx":context_size}}
std::string ollama_chat_body(std::string_view model, const LlmRequest& request, std::size_t context_size);

// One line of a streamed chat reply (a reply that is not streamed is one
// such line): a piece of the answer, and on the last line the count of
// prompt tokens the model read.
struct OllamaChatLine {
  std::string content;
  bool done = false;
  std::optional<std::size_t> prompt_eval_count;
  std::optional<std::string> error;  // the server's `error`, sent instead of an answer
};
json::Read<OllamaChatLine> read_ollama_chat_line(std::string_view line);
// The value of the key ending in ".context_length" in the `model_info` of a
// /api/show reply, when there is a readable positive one.
std::optional<std::size_t> read_ollama_context_length(std::string_view body);
// The `name` of each entry of `models` (a missing list is an empty one).
json::Read<std::vector<std::string>> read_ollama_tags(std::string_view body);

}  // namespace corvane::ai
