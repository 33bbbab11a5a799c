// The desktop shell around one App: the web context with the page scheme,
// the recordings server, the command bridge, the two windows ("main" and
// "overlay") and, under WebDriver, the views a session asks for. Built and
// used on the GTK main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/dispatcher.h"
#include "platform/linux/shell/bridge.h"
#include "platform/linux/shell/main_thread.h"
#include "platform/linux/shell/recordings_server.h"
#include "platform/linux/shell/window_host.h"

namespace corvane::platform::shell {

struct ShellOptions {
  // Windows join this application (for its actions and accelerators); may be null.
  GtkApplication* application = nullptr;
  // WebDriver may drive this process (it creates views of its own).
  bool automation = false;
  // Called when the main window has been destroyed.
  std::function<void()> on_main_destroyed;
};

class DesktopShell {
 public:
  // Starts the recordings server, sets up the web context, registers the
  // window host and the event sink with `app`. On failure, the reason.
  [[nodiscard]] static std::expected<std::unique_ptr<DesktopShell>, std::string> create(app::App& app,
                                                                          app::Dispatcher& dispatcher,
                                                                          ShellOptions options);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // The main window (shown) and the overlay window (hidden), with their pages
  // loading.
  void open_windows();

  GtkWindow* main_window() const { return main_window_; }
  GtkWindow* overlay_window() const { return overlay_window_; }
  WebKitWebView* main_view() const { return main_view_; }
  WebKitWebView* overlay_view() const { return overlay_view_; }

  // A view in a window of its own, wired to the core like the others
  // (WebDriver's sessions and tests use it). Destroying the view's window
  // (or the page asking to close) forgets it.
  WebKitWebView* open_extra_window(bool controlled_by_automation);

  const std::shared_ptr<MainThread>& main_thread() const { return main_thread_; }
  const RecordingsServer& recordings_server() const { return *recordings_server_; }
  WebKitWebContext* web_context() const { return context_; }

 private:
  DesktopShell(app::App& app, ShellOptions options) : app_(app), options_(std::move(options)) {}
  void register_save_dialog();

  app::App& app_;
  ShellOptions options_;
  std::shared_ptr<MainThread> main_thread_;
  std::unique_ptr<RecordingsServer> recordings_server_;
  WebKitWebContext* context_ = nullptr;
  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<GtkWindowHost> window_host_;
  GtkWindow* main_window_ = nullptr;
  GtkWindow* overlay_window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  WebKitWebView* overlay_view_ = nullptr;
};

}  // namespace corvane::platform::shell
