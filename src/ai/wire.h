// Pieces the three provider clients share: message objects, compact bodies,
// and one POST exchange with the provider's own error texts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/stream_reading.h"
#include "platform/http.h"
#include "util/error.h"
#include "util/json.h"

namespace corvane::ai::wire {

inline Json message(std::string_view role, std::string_view content) {
  return Json{{"role", role}, {"content", content}};
}

// Compact UTF-8 JSON; text that is not valid UTF-8 gets replacement characters
// rather than failing the request.
inline std::string compact(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The provider's name as its error texts spell it: "Ollama", "OpenAI", "Anthropic".
struct Provider {
  std::string_view name;
};

// POSTs the JSON body and returns the response of a success status, its
// body not read yet (the answer may be streamed). Failures:
// "<name> request failed: " + the transport's text; "<name> returned
// <status>: " + the reply body.
Result<platform::HttpResponse> post_for_stream(Provider provider, std::string url, std::string body,
                                               std::vector<platform::HttpHeader> headers = {});

// GETs `url` with a short wait for a reply, for a check that a provider
// answers; the response whatever its status. Fails with "<name> request
// failed: " + the transport's text.
Result<platform::HttpResponse> get_for_check(Provider provider, std::string url,
                                             std::vector<platform::HttpHeader> headers = {});

// Whether the server answered with server-sent events rather than one JSON
// document (a server may ignore the request to stream).
bool is_event_stream(const platform::HttpResponse& response);

// Reads events until `take` says the answer is complete (true). A stream
// that ends or breaks first fails with request_failure.
Status read_events(Provider provider, platform::HttpResponse& response,
                   const std::function<Result<bool>(const ServerSentEvent&)>& take);

// "<name> request failed: " + the transport's text, for a stream that breaks
// off or ends before its answer is complete.
AppError request_failure(Provider provider, std::string_view fault);

// "Failed to parse <name> response: " + fault.
AppError parse_failure(Provider provider, std::string_view fault);

}  // namespace corvane::ai::wire
