// The local Ollama server: its chat API for summaries and its model list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  explicit OllamaClient(std::optional<std::string> base_url = std::nullopt);

  const std::string& base_url() const { return base_url_; }

  // POST /api/chat, one request, no streaming; the answer read as a summary.
  Result<LlmResponse> chat(std::string_view model, const LlmRequest& request) const;

  // GET /api/tags: whether the server answers with a success status, and the
  // names of its models (none when the list cannot be read).
  OllamaStatus check_status() const;

 private:
  std::string base_url_;
};

// {"model":…,"messages":[system, user],"stream":false,"format":"json"}
std::string ollama_chat_body(std::string_view model, const LlmRequest& request);
// The `message.content` of a chat reply.
json::Read<std::string> read_ollama_chat_reply(std::string_view body);
// The `name` of each entry of `models` (a missing list is an empty one).
json::Read<std::vector<std::string>> read_ollama_tags(std::string_view body);

}  // namespace corvane::ai
