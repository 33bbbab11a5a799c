#pragma once

#include "processing/meeting_queue.h"
#include "protocol/dispatcher.h"
#include "protocol/events.h"
#include "util/task_pool.h"

namespace corvane::commands::ai {

struct AiContext {
  processing::MeetingQueue* queue;  // null without a database
  protocol::EventSink& events;
  util::TaskPool& blocking_pool;  // the Ollama install
};

// summarize_meeting and the local Ollama commands: check_ollama_status,
// start_ollama, install_ollama, pull_ollama_model.
void register_commands(protocol::Dispatcher& dispatcher, AiContext context);

}  // namespace corvane::commands::ai
