// The save dialog as GTK's native file chooser: through the desktop portal
// where one runs (sandboxed or not), GTK's own dialog otherwise.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/save_dialog.h"
#include "shell/gtk/main_thread.h"

namespace corvane::gtk {

class GtkSaveDialog final : public platform::SaveDialog {
 public:
  // `parent` is the window the dialog belongs to (may be null); main thread only.
  GtkSaveDialog(std::shared_ptr<MainThread> main_thread, GtkWindow* parent);
  ~GtkSaveDialog() override;

  std::expected<std::optional<std::filesystem::path>, std::string> choose(std::string_view suggested_name) override;

 private:
  std::shared_ptr<MainThread> main_thread_;
  GtkWindow* parent_;  // a reference of our own, let go on the main thread
};

// For end-to-end tests under WebDriver only, where no person answers a
// dialog: saves every file into one folder under its suggested name.
class AutomationSaveDialog final : public platform::SaveDialog {
 public:
  explicit AutomationSaveDialog(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::expected<std::optional<std::filesystem::path>, std::string> choose(std::string_view suggested_name) override;

 private:
  std::filesystem::path folder_;
};

// The environment variable naming that folder; read only under automation.
inline constexpr const char* kAutomationSaveDirVariable = "CORVANE_AUTOMATION_SAVE_DIR";

}  // namespace corvane::gtk
