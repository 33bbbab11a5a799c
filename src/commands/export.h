#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "db/connection.h"
#include "platform/save_dialog.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::exporting {

// The files this process has saved through the save dialog: the only ones
// show_in_folder shows, so the page cannot point the file manager anywhere else.
class SavedFiles {
 public:
  void add(const std::filesystem::path& file);
  bool contains(const std::filesystem::path& file) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
};

struct ExportContext {
  std::shared_ptr<db::Database> database;  // null without a database
  // Null until the desktop shell is attached, and in the console.
  std::function<std::shared_ptr<platform::SaveDialog>()> save_dialog;
  std::shared_ptr<SavedFiles> saved = std::make_shared<SavedFiles>();
};

// export_meeting, save_file and show_in_folder.
void register_commands(protocol::Dispatcher& dispatcher, const ExportContext& context);

}  // namespace corvane::commands::exporting
