// Anthropic's messages API, with the user's own key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_model.h"
#include "ai/types.h"
#include "platform/http.h"
#include "util/strict_json.h"

namespace corvane::ai {

class AnthropicClient {
 public:
  explicit AnthropicClient(std::string api_key);

  // POST /v1/messages, the answer streamed; the text of the first content
  // block, returned whole. A request that does not fit `window` tokens fails
  // before anything is sent.
  Result<ChatAnswer> chat(std::string_view model, const LlmRequest& request, std::size_t window,
                          const OnReceived& on_received = {}) const;

  // GET /v1/models, which costs nothing: the status the key gets (200 when
  // it is accepted, 401 when not).
  Result<int> models_status() const;

 private:
  std::vector<platform::HttpHeader> headers() const;
  std::string api_key_;
};

// {"model":…,"max_tokens":4096,"system":…,"messages":[user],"stream":true}
std::string anthropic_messages_body(std::string_view model, const LlmRequest& request);
// The `text` of every content block, in order (nullopt where a block has
// none), of a reply that is not streamed.
json::Read<std::vector<std::optional<std::string>>> read_anthropic_reply(std::string_view body);

// What one event of a streamed reply says about the first content block.
struct AnthropicEvent {
  enum class Kind { Other, FirstBlockStart, FirstBlockText, Stop, Error };
  Kind kind = Kind::Other;
  bool is_text = false;  // FirstBlockStart: whether the block holds text
  std::string text;      // FirstBlockText: the piece; Error: the message
};
json::Read<AnthropicEvent> read_anthropic_stream_event(std::string_view event, std::string_view data);

}  // namespace corvane::ai
