#pragma once

#include <string_view>

#include "app/dispatcher.h"
#include "app/error.h"
#include "app/json.h"

namespace corvane::db {
class Database;
}

namespace corvane::commands::meetings {

void register_commands(app::Dispatcher& dispatcher);

// The meeting with its transcript, newest summary and action items, as
// get_meeting_detail answers; "Meeting not found" when there is none.
Result<Json> meeting_detail(db::Database& db, std::int64_t id);

// A stored JSON array of strings, or an empty array when the text is anything else.
Json string_array_or_empty(std::string_view text);

}  // namespace corvane::commands::meetings
