// Runs on the caller's thread (an async task) and holds no lock.
#include "ai/openai.h"

#include "ai/context_window.h"
#include "ai/endpoints.h"
#include "ai/wire.h"
#include "util/utf8.h"

namespace corvane::ai {

namespace {

constexpr wire::Provider kOpenAi{"OpenAI"};
// A data line equal to this marker ends the stream. It is compared before parsing because it is
// not JSON.
constexpr std::string_view kStreamEnd = "[DONE]";

AppError no_choices() { return AppError::general("OpenAI returned no choices"); }

// Used when the server answers without an event stream. The whole body is one chat completion, and
// only the first choice's content is kept. A reply with zero choices fails with no_choices.
Result<std::string> read_whole_reply(platform::HttpResponse& response) {
  auto body = response.read_all();
  if (!body) return fail(wire::parse_failure(kOpenAi, body.error()));
  auto contents = read_openai_chat_reply(*body);
  if (!contents) return fail(wire::parse_failure(kOpenAi, contents.error()));
  if (contents->empty()) return fail(no_choices());
  return std::move(contents->front());
}

// Each event's content is appended to the answer. The callback returns true at the end marker to
// stop reading, and false to ask for the next event.
Result<std::string> read_streamed_reply(platform::HttpResponse& response, const OnReceived& on_received) {
  std::string answer;
  // received is the running total of util::count_characters over every non-empty delta.
  // on_received gets that total together with the delta that raised it.
  std::size_t received = 0;
  bool any_choice = false;
  CORVANE_CHECK(wire::read_events(kOpenAi, response, [&](const ServerSentEvent& event) -> Result<bool> {
    if (event.data == kStreamEnd) return true;
    auto delta = read_openai_stream_event(event.data);
    if (!delta) return fail(wire::parse_failure(kOpenAi, delta.error()));
    if (delta->error) return fail(AppError::general("OpenAI returned an error: " + *delta->error));
    // A stream whose events never carried a choice fails the same way as a whole reply with none,
    // even when it ended cleanly.
    any_choice = any_choice || delta->has_choice;
    if (!delta->content.empty()) {
      answer += delta->content;
      received += util::count_characters(delta->content);
      if (on_received) on_received(received, delta->content);
    }
    return false;
  }));
  if (!any_choice) return fail(no_choices());
  return answer;
}

json::Read<std::string> error_message(const json::Node& error) {
  return json::and_then(error.field("message"), &json::Node::string);
}

}  // namespace

OpenAiClient::OpenAiClient(std::string api_key) : api_key_(std::move(api_key)) {}

// response_format is added only when json_answer is set. stream is always true, but chat still
// accepts a plain body if the server sends one.
std::string openai_chat_body(std::string_view model, const LlmRequest& request) {
  Json body{{"model", model},
            {"messages", Json::array({wire::message("system", request.system_prompt),
                                      wire::message("user", request.user_message)})}};
  if (request.json_answer) body["response_format"] = Json{{"type", "json_object"}};
  body["stream"] = true;
  return wire::compact(body);
}

json::Read<std::vector<std::string>> read_openai_chat_reply(std::string_view body) {
  auto document = json::parse_strict(body);
  if (!document) return std::unexpected(document.error());
  // A missing choices field, or one that is not an array, fails the whole read. So does any choice
  // without a string message.content, which means one bad choice loses all the others.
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

json::Read<OpenAiDelta> read_openai_stream_event(std::string_view data) {
  auto document = json::parse_strict(data);
  if (!document) return std::unexpected(document.error());
  json::Node root(*document);
  OpenAiDelta read;
  auto error = root.optional_field("error");
  if (!error) return std::unexpected(error.error());
  // An error object wins over any choices in the same event. Its message must be a string, or the
  // event fails to parse.
  if (*error) {
    auto message = error_message(**error);
    if (!message) return std::unexpected(message.error());
    read.error = std::move(*message);
    return read;
  }
  auto choices = json::and_then(root.field("choices"), &json::Node::array);
  if (!choices) return std::unexpected(choices.error());
  // Only the first choice counts, as in a reply that is not streamed.
  if (choices->empty()) return read;
  read.has_choice = true;
  auto content = json::and_then(choices->front().field("delta"),
                                [](const json::Node& delta) { return delta.optional_field("content"); });
  if (!content) return std::unexpected(content.error());
  // A delta with no content field still counts as a choice, since has_choice is already set, but
  // it adds no text.
  if (!*content) return read;
  auto text = (*content)->string();
  if (!text) return std::unexpected(text.error());
  read.content = std::move(*text);
  return read;
}

Result<ChatAnswer> OpenAiClient::chat(std::string_view model, const LlmRequest& request, std::size_t window,
                                      const OnReceived& on_received) const {
  // The request's token bound is checked against window before any network call, so a request that
  // is too large fails here and nothing is sent.
  CORVANE_CHECK(context_size_for(request_token_bound(request), window, window));
  CORVANE_TRY(response, wire::post_for_stream(kOpenAi, openai_base_url() + "/v1/chat/completions",
                                              openai_chat_body(model, request), headers()));
  // The content type decides the reader. A server that ignores stream:true still yields a whole
  // answer, and on_received is then never called.
  auto text = wire::is_event_stream(response) ? read_streamed_reply(response, on_received) : read_whole_reply(response);
  if (!text) return fail(text.error());
  // The window passed in is reported back unchanged in the answer.
  return ChatAnswer{std::move(*text), window};
}

Result<int> OpenAiClient::models_status() const {
  CORVANE_TRY(response, wire::get_for_check(kOpenAi, openai_base_url() + "/v1/models", headers()));
  // Any HTTP status counts as a success here, and only a failed request is an error.
  // check_provider decides what each code means.
  return response.status();
}

std::vector<platform::HttpHeader> OpenAiClient::headers() const {
  // The third field marks the header as a credential for the HTTP layer.
  return {{"Authorization", "Bearer " + api_key_, /*credential=*/true}};
}

}  // namespace corvane::ai
