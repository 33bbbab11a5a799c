#pragma once

#include <functional>
#include <memory>

#include "db/connection.h"
#include "platform/save_dialog.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::exporting {

struct ExportContext {
  std::shared_ptr<db::Database> database;  // null without a database
  // Null until the desktop shell is attached, and in the console.
  std::function<std::shared_ptr<platform::SaveDialog>()> save_dialog;
};

// export_meeting and save_file.
void register_commands(protocol::Dispatcher& dispatcher, ExportContext context);

}  // namespace corvane::commands::exporting
