#pragma once

#include <memory>

#include "db/connection.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::search {

struct SearchContext {
  std::shared_ptr<db::Database> database;  // null without a database
};

// search_meetings.
void register_commands(protocol::Dispatcher& dispatcher, const SearchContext& context);

}  // namespace corvane::commands::search
