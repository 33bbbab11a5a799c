// Pieces the three provider clients share: message objects, compact bodies,
// and one POST exchange with the provider's own error texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "platform/http.h"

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

// POSTs the JSON body and returns the reply body of a success status.
// Failures: "<name> request failed: " + the transport's text;
// "<name> returned <status>: " + the reply body; "Failed to parse <name>
// response: " + the text of a body that could not be read.
Result<std::string> post_json(Provider provider, std::string url, std::string body,
                              std::vector<platform::HttpHeader> headers = {});

// "Failed to parse <name> response: " + fault.
AppError parse_failure(Provider provider, std::string_view fault);

}  // namespace corvane::ai::wire
