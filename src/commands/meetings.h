#pragma once

#include <string_view>

#include "app/dispatcher.h"
#include "app/json.h"

namespace corvane::commands::meetings {

void register_commands(app::Dispatcher& dispatcher);

// A stored JSON array of strings, or an empty array when the text is anything else.
Json string_array_or_empty(std::string_view text);

}  // namespace corvane::commands::meetings
