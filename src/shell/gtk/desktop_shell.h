// The desktop shell around the core's dispatcher: the web context with the
// page scheme, the recordings server, the command bridge, the two windows
// ("main" and "overlay") and, under WebDriver, the views a session asks for.
// What the windows' events mean is the app's to say, through the callbacks in
// its options. Built and used on the GTK main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/notifier.h"
#include "platform/save_dialog.h"
#include "protocol/dispatcher.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/recordings_server.h"
#include "shell/gtk/window_host.h"

namespace corvane::gtk {

struct ShellOptions {
  // Windows join this application (for its actions and accelerators); may be null.
  GtkApplication* application = nullptr;
  // WebDriver may drive this process (it creates views of its own).
  bool automation = false;
  // The version WebDriver's sessions are told.
  struct Version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
  } version;
  // The folder the recordings server serves.
  std::filesystem::path recordings_dir;
  // The overlay window's size when it is created, in logical pixels (none
  // given: GTK's default).
  int overlay_width = 0;
  int overlay_height = 0;
  // Window events. Each may be empty.
  std::function<void()> on_main_destroyed;
  // The main window's close button (the window stays; hiding it is the app's call).
  std::function<void()> on_main_close_requested;
  std::function<void()> on_main_focus_gained;
  std::function<void()> on_main_focus_lost;
  // Either window shown, hidden, minimised or restored.
  std::function<void()> on_window_state_changed;
};

class DesktopShell {
 public:
  // Process-wide WebKit choices that must be made before WebKit starts and
  // before any other thread runs (they are environment variables).
  static void prepare_process();

  // Starts the recordings server and sets up the web context and the
  // bridge to `dispatcher`. On failure, the reason.
  [[nodiscard]] static std::expected<std::unique_ptr<DesktopShell>, std::string> create(
      protocol::Dispatcher& dispatcher, ShellOptions options);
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

  // What the core is handed: the sink that carries its events to every
  // page, the window host, the notifier (null without an application) and,
  // once the windows are open, the save dialog.
  std::shared_ptr<protocol::EventSink> event_sink() const { return bridge_; }
  std::shared_ptr<platform::WindowHost> window_host() const { return window_host_; }
  std::shared_ptr<platform::Notifier> notifier() const { return notifier_; }
  std::shared_ptr<platform::SaveDialog> save_dialog() const { return save_dialog_; }

  const std::shared_ptr<MainThread>& main_thread() const { return main_thread_; }
  const RecordingsServer& recordings_server() const { return *recordings_server_; }
  WebKitWebContext* web_context() const { return context_; }

 private:
  explicit DesktopShell(ShellOptions options) : options_(std::move(options)) {}
  void create_save_dialog();
  void connect_window_events();

  ShellOptions options_;
  std::shared_ptr<MainThread> main_thread_;
  std::unique_ptr<RecordingsServer> recordings_server_;
  WebKitWebContext* context_ = nullptr;
  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<GtkWindowHost> window_host_;
  std::shared_ptr<platform::Notifier> notifier_;
  std::shared_ptr<platform::SaveDialog> save_dialog_;
  GtkWindow* main_window_ = nullptr;
  GtkWindow* overlay_window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  WebKitWebView* overlay_view_ = nullptr;
};

}  // namespace corvane::gtk
