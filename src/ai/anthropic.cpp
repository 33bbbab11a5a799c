// Runs on the caller's thread (an async task) and holds no lock.
#include "ai/anthropic.h"

#include "ai/context_window.h"
#include "ai/endpoints.h"
#include "ai/wire.h"
#include "util/utf8.h"

namespace corvane::ai {

namespace {

// Given to every wire helper in this file, so each request, event read and parse failure is tied
// to this provider.
constexpr wire::Provider kAnthropic{"Anthropic"};

AppError no_text() { return AppError::general("Anthropic returned no text content"); }

// Reads the body to its end, then keeps only the first content block's text; a reply with no
// blocks or whose first block has no text fails with no_text, e.g. blocks [nullopt, "hi"] fail.
Result<std::string> read_whole_reply(platform::HttpResponse& response) {
  auto body = response.read_all();
  if (!body) return fail(wire::parse_failure(kAnthropic, body.error()));
  auto texts = read_anthropic_reply(*body);
  if (!texts) return fail(wire::parse_failure(kAnthropic, texts.error()));
  // Only the first block counts, even when a later one holds text.
  if (texts->empty() || !texts->front()) return fail(no_text());
  return std::move(*texts->front());
}

// Only the first content block counts, as in a reply that is not streamed.
Result<std::string> read_streamed_reply(platform::HttpResponse& response, const OnReceived& on_received) {
  // Built from the FirstBlockStart text plus each FirstBlockText piece, in arrival order.
  std::string answer;
  // Counts characters, not bytes, so "é" adds 1 to what on_received is told, not 2.
  std::size_t received = 0;
  // Stays empty until a FirstBlockStart event arrives; a stream that never sends one fails below.
  std::optional<bool> first_is_text;
  CORVANE_CHECK(wire::read_events(kAnthropic, response, [&](const ServerSentEvent& sent) -> Result<bool> {
    auto event = read_anthropic_stream_event(sent.event, sent.data);
    if (!event) return fail(wire::parse_failure(kAnthropic, event.error()));
    switch (event->kind) {
      case AnthropicEvent::Kind::Error: return fail(AppError::general("Anthropic returned an error: " + event->text));
      // The only case where the handler returns true; every other kind returns false.
      case AnthropicEvent::Kind::Stop: return true;
      case AnthropicEvent::Kind::FirstBlockStart:
        first_is_text = event->is_text;
        answer = event->text;
        // The start text is counted but not reported through on_received; only later pieces are,
        // each with the running total.
        received = util::count_characters(answer);
        return false;
      case AnthropicEvent::Kind::FirstBlockText:
        answer += event->text;
        received += util::count_characters(event->text);
        if (on_received) on_received(received, event->text);
        return false;
      case AnthropicEvent::Kind::Other: return false;
    }
    return false;
  }));
  // Fails both when no start event came and when the first block was not of type "text", even if
  // deltas arrived.
  if (!first_is_text.value_or(false)) return fail(no_text());
  return answer;
}

json::Read<std::string> text_of(const json::Node& node, std::string_view key) {
  return json::and_then(node.field(key), &json::Node::string);
}

// A missing "index" is a read error, while a non-integer or non-zero index is simply false, e.g.
// index 1 gives false.
json::Read<bool> is_first_block(const json::Node& root) {
  auto index = root.field("index");
  if (!index) return std::unexpected(index.error());
  return index->value().is_number_integer() && index->value().get<long long>() == 0;
}

json::Read<AnthropicEvent> read_block_start(const json::Node& root) {
  auto block = root.field("content_block");
  if (!block) return std::unexpected(block.error());
  auto type = text_of(*block, "type");
  if (!type) return std::unexpected(type.error());
  // The "text" field is only read for a text block, so another block type yields is_text false
  // with empty text and no error.
  AnthropicEvent read{AnthropicEvent::Kind::FirstBlockStart, *type == "text", {}};
  if (!read.is_text) return read;
  auto text = text_of(*block, "text");
  if (!text) return std::unexpected(text.error());
  read.text = std::move(*text);
  return read;
}

json::Read<AnthropicEvent> read_block_delta(const json::Node& root) {
  auto delta = root.field("delta");
  if (!delta) return std::unexpected(delta.error());
  auto type = text_of(*delta, "type");
  if (!type) return std::unexpected(type.error());
  // Delta types other than "text_delta" become Other events and are ignored by the stream reader.
  if (*type != "text_delta") return AnthropicEvent{};
  auto text = text_of(*delta, "text");
  if (!text) return std::unexpected(text.error());
  return AnthropicEvent{AnthropicEvent::Kind::FirstBlockText, true, std::move(*text)};
}

}  // namespace

AnthropicClient::AnthropicClient(std::string api_key) : api_key_(std::move(api_key)) {}

std::string anthropic_messages_body(std::string_view model, const LlmRequest& request) {
  return wire::compact(Json{{"model", model},
                            {"max_tokens", 4096u},
                            {"system", request.system_prompt},
                            {"messages", Json::array({wire::message("user", request.user_message)})},
                            {"stream", true}});
}

json::Read<std::vector<std::optional<std::string>>> read_anthropic_reply(std::string_view body) {
  auto document = json::parse_strict(body);
  if (!document) return std::unexpected(document.error());
  auto blocks = json::and_then(json::Node(*document).field("content"), &json::Node::array);
  if (!blocks) return std::unexpected(blocks.error());
  std::vector<std::optional<std::string>> texts;
  for (const json::Node& block : *blocks) {
    // A block with no "text" key gives nullopt, but a "text" that is not a string fails the whole
    // reply.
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

json::Read<AnthropicEvent> read_anthropic_stream_event(std::string_view event, std::string_view data) {
  // Checked before any parsing, so the data of message_stop is never read; other unnamed events
  // are also skipped unparsed.
  if (event == "message_stop") return AnthropicEvent{AnthropicEvent::Kind::Stop, false, {}};
  if (event != "error" && event != "content_block_start" && event != "content_block_delta") return AnthropicEvent{};
  auto document = json::parse_strict(data);
  if (!document) return std::unexpected(document.error());
  json::Node root(*document);
  if (event == "error") {
    auto message =
        json::and_then(root.field("error"), [](const json::Node& error) { return text_of(error, "message"); });
    if (!message) return std::unexpected(message.error());
    return AnthropicEvent{AnthropicEvent::Kind::Error, false, std::move(*message)};
  }
  auto first = is_first_block(root);
  if (!first) return std::unexpected(first.error());
  // Start and delta events of blocks other than index 0 become Other.
  if (!*first) return AnthropicEvent{};
  return event == "content_block_start" ? read_block_start(root) : read_block_delta(root);
}

Result<ChatAnswer> AnthropicClient::chat(std::string_view model, const LlmRequest& request, std::size_t window,
                                         const OnReceived& on_received) const {
  // Fails before any headers are built or anything is sent when the request's token bound does not
  // fit window.
  CORVANE_CHECK(context_size_for(request_token_bound(request), window, window));
  auto sent = headers();
  sent.push_back({"content-type", "application/json"});
  CORVANE_TRY(response, wire::post_for_stream(kAnthropic, anthropic_base_url() + "/v1/messages",
                                              anthropic_messages_body(model, request), std::move(sent)));
  // Chosen by the response itself: only an event stream reports progress through on_received; a
  // whole reply never calls it.
  auto text = wire::is_event_stream(response) ? read_streamed_reply(response, on_received) : read_whole_reply(response);
  if (!text) return fail(text.error());
  // The window passed in is returned unchanged beside the text.
  return ChatAnswer{std::move(*text), window};
}

Result<int> AnthropicClient::models_status() const {
  CORVANE_TRY(response, wire::get_for_check(kAnthropic, anthropic_base_url() + "/v1/models", headers()));
  // Whatever status the server gives is returned as a value, not as a failure.
  return response.status();
}

std::vector<platform::HttpHeader> AnthropicClient::headers() const {
  // The key is flagged as a credential; the API version header is fixed.
  return {{"x-api-key", api_key_, /*credential=*/true}, {"anthropic-version", "2023-06-01"}};
}

}  // namespace corvane::ai
