// One language model as the summary and its parts see it: how much a request
// may hold, and one request whose answer arrives streamed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ai/types.h"

namespace corvane::ai {

// Each time more of the answer arrives: its length so far, in characters,
// and the piece that just came.
using OnReceived = std::function<void(std::size_t received_chars, std::string_view piece)>;

struct ChatAnswer {
  std::string text;
  // The context window the request was given (Ollama's num_ctx), or the one
  // it was checked against where the provider sizes its own.
  std::size_t context_tokens = 0;
};

class ChatModel {
 public:
  virtual ~ChatModel() = default;
  // The most tokens one request may take, the room for its answer included:
  // the model's window, never above the `ai_max_context` cap.
  virtual std::size_t window() const = 0;
  // Sends one request and returns the whole answer once it has ended. A
  // request that does not fit, or whose prompt the server cut, fails.
  virtual Result<ChatAnswer> complete(const LlmRequest& request, const OnReceived& on_received) const = 0;
};

}  // namespace corvane::ai
