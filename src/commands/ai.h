#pragma once

#include <memory>

#include "db/connection.h"
#include "db/settings_store.h"
#include "processing/meeting_queue.h"
#include "protocol/dispatcher.h"
#include "protocol/events.h"
#include "util/task_pool.h"

namespace corvane::commands::ai {

struct AiContext {
  processing::MeetingQueue* queue;         // null without a database
  std::shared_ptr<db::Database> database;  // null without a database
  protocol::EventSink& events;
  util::TaskPool& blocking_pool;                // the Ollama install
  std::shared_ptr<db::SettingsStore> settings;  // null without a database
};

// summarize_meeting, test_ai_connection, the summary templates
// (list_summary_templates, save_summary_template, delete_summary_template),
// the questions (ask_meeting, ask_all_meetings, list_questions,
// delete_question) and the local Ollama commands: check_ollama_status,
// start_ollama, install_ollama, pull_ollama_model.
void register_commands(protocol::Dispatcher& dispatcher, const AiContext& context);

}  // namespace corvane::commands::ai
