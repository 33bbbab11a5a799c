#pragma once

#include "processing/meeting_queue.h"
#include "protocol/dispatcher.h"
#include "transcribe/model.h"

namespace corvane::commands::transcribe {

struct TranscribeContext {
  corvane::transcribe::model::ModelDownloads downloads;
  processing::MeetingQueue* queue;  // null without a database
};

// The Whisper model commands, and transcribe_meeting, which puts a meeting
// on the queue's road.
void register_commands(protocol::Dispatcher& dispatcher, const TranscribeContext& context);

}  // namespace corvane::commands::transcribe
