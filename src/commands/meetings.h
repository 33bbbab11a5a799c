#pragma once

#include <filesystem>
#include <memory>

#include "db/connection.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::meetings {

struct MeetingsContext {
  std::shared_ptr<db::Database> database;  // null without a database
  std::filesystem::path recordings_dir;    // where deleted meetings' files are removed from
};

void register_commands(protocol::Dispatcher& dispatcher, const MeetingsContext& context);

}  // namespace corvane::commands::meetings
