// Pieces the three provider clients share.
#pragma once

#include <string>
#include <string_view>

#include "app/json.h"

namespace corvane::ai::wire {

inline Json message(std::string_view role, std::string_view content) {
  return Json{{"role", role}, {"content", content}};
}

// Compact UTF-8 JSON; text that is not valid UTF-8 gets replacement characters
// rather than failing the request.
inline std::string compact(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corvane::ai::wire
