// One request line of the console, read into what the dispatcher needs, or
// the error reply that refuses it. Pure, so it can be tested and fuzzed
// without starting the app.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "util/json.h"

namespace corvane::console {

struct Request {
  Json id;
  std::string command;
  Json args;
};

// The error reply: {"id":…,"ok":false,"error":…}.
Json error_reply(const Json& id, std::string text);

// The request on `line`, or the error reply for it. A line nested deeper than
// JSON from outside may be is refused before it is parsed.
std::expected<Request, Json> read_request(std::string_view line);

}  // namespace corvane::console
