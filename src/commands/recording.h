#pragma once

#include <memory>

#include "audio/session.h"
#include "audio/state.h"
#include "db/connection.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::recording {

struct RecordingContext {
  std::shared_ptr<db::Database> database;  // null without a database
  audio::RecordingState& state;
  audio::SessionContext session;
};

// The recording session, the device list, the permission check and the two
// settings shortcuts.
void register_commands(protocol::Dispatcher& dispatcher, const RecordingContext& context);

}  // namespace corvane::commands::recording
