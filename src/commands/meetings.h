#pragma once

#include <filesystem>
#include <memory>

#include "db/connection.h"
#include "protocol/dispatcher.h"
#include "transcribe/live.h"

namespace corvane::commands::meetings {

struct MeetingsContext {
  std::shared_ptr<db::Database> database;  // null without a database
  std::filesystem::path recordings_dir;    // where deleted meetings' files are removed from
  // A deleted meeting's live transcript is let go with it. May be null.
  std::shared_ptr<transcribe::LiveTranscripts> live_transcripts;
};

void register_commands(protocol::Dispatcher& dispatcher, const MeetingsContext& context);

}  // namespace corvane::commands::meetings
