#pragma once

#include <memory>

#include "db/connection.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::meetings {

struct MeetingsContext {
  std::shared_ptr<db::Database> database;  // null without a database
};

void register_commands(protocol::Dispatcher& dispatcher, MeetingsContext context);

}  // namespace corvane::commands::meetings
