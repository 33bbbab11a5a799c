/*
 * Turns one console line into a Request, or into the error reply that refuses it. The checks run
 * in order: nesting depth before any parsing, then valid JSON, then an object holding "id" and
 * "cmd", then "cmd" being a string.
 */
#include "console/request.h"

#include "util/strict_json.h"

namespace corvane::console {

Json error_reply(const Json& id, std::string text) {
  return Json{{"id", id}, {"ok", false}, {"error", std::move(text)}};
}

std::expected<Request, Json> read_request(std::string_view line) {
  if (!json::nesting_within(line)) {
    return std::unexpected(error_reply(nullptr, "Request refused: " + json::too_deep_text()));
  }
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return std::unexpected(error_reply(nullptr, "Request is not valid JSON"));
  if (!request.is_object() || !request.contains("id") || !request.contains("cmd")) {
    return std::unexpected(error_reply(nullptr, "Request needs \"id\" and \"cmd\""));
  }
  // Refusals found before this point carry a null id; from here on, the error reply echoes the
  // request's own id.
  Json id = request["id"];
  if (!request["cmd"].is_string()) return std::unexpected(error_reply(id, "\"cmd\" must be a string"));
  // A missing "args" becomes an empty object; a present one passes through whatever its type.
  Json args = request.contains("args") ? request["args"] : Json::object();
  return Request{std::move(id), request["cmd"].get<std::string>(), std::move(args)};
}

}  // namespace corvane::console
