// Main thread only. The window handlers hand over to the app's callbacks.
#include "shell/gtk/desktop_shell.h"

#include <sys/resource.h>

#include "os/linux/child_environment.h"
#include "shell/gtk/notifier.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/save_dialog.h"
#include "util/log.h"

namespace corvane::gtk {

namespace {

constexpr const char* kLogTarget = "corvane::shell";

struct MainWindowSettings {
  static constexpr const char* title = "Corvane";
  static constexpr int width = 1024;
  static constexpr int height = 768;
  static constexpr int min_width = 800;
  static constexpr int min_height = 600;
};

GtkWindow* new_window(GtkApplication* application) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (application) gtk_window_set_application(window, application);
  return window;
}

void configure_main_window(GtkWindow* window) {
  gtk_window_set_title(window, MainWindowSettings::title);
  gtk_window_set_role(window, "main");
  gtk_window_set_default_size(window, MainWindowSettings::width, MainWindowSettings::height);
  GdkGeometry hints{};
  hints.min_width = MainWindowSettings::min_width;
  hints.min_height = MainWindowSettings::min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// Each web process still watches its own memory, which is what can grow in
// an app that shows its own small pages only; every 30 s (WebKit's default)
// reads the process's whole memory map far more often than that needs.
constexpr double kMemoryCheckSeconds = 120;

// Ephemeral: nothing the pages do is kept on disk.
WebKitWebContext* new_web_context() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryCheckSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  return context;
}

// Undecorated, transparent where the page paints nothing (with a compositing
// manager; without one those parts are black), kept above, out of the
// taskbar and pager, not resizable by the user.
void configure_overlay_window(GtkWindow* window, int width, int height) {
  gtk_window_set_title(window, "");
  gtk_window_set_role(window, "overlay");
  // Not resizable by the user, yet sized by the overlay commands: GTK would
  // keep a non-resizable window at least as large as the web view's natural
  // size (200 pixels), so the size is fixed through the size hints instead.
  if (width > 0 && height > 0) resize_window(window, width, height, /*fixed=*/true);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)));
  if (rgba) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
}

void call(const std::function<void()>& callback) {
  if (callback) callback();
}

}  // namespace

namespace {

// Every recording, transcription, database and page connection takes
// descriptors; the hard limit is usually far above the soft one, which a
// process may raise on its own.
void raise_descriptor_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) log::warn(kLogTarget, "cannot raise the descriptor limit");
}

}  // namespace

void DesktopShell::prepare_process() {
  raise_descriptor_limit();
  // WebKit's system-wide memory monitor reads /proc/meminfo and the cgroup's
  // files byte by byte every few seconds, most of what the idle app costs.
  // The web processes' own memory checks (above) stay. A value the user set
  // wins, and is passed on to the programs we start; ours is not.
  constexpr const char* kMemoryMonitorSwitch = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
  if (g_getenv(kMemoryMonitorSwitch) != nullptr) return;
  g_setenv(kMemoryMonitorSwitch, "1", TRUE);
  platform::keep_from_child_processes(kMemoryMonitorSwitch);
}

std::expected<std::unique_ptr<DesktopShell>, std::string> DesktopShell::create(protocol::Dispatcher& dispatcher,
                                                                               ShellOptions options) {
  std::unique_ptr<DesktopShell> shell(new DesktopShell(std::move(options)));
  shell->main_thread_ = std::make_shared<MainThread>();

  auto server = RecordingsServer::start(shell->options_.recordings_dir);
  if (!server) return std::unexpected("failed to start the recordings server: " + server.error());
  shell->recordings_server_ = std::move(*server);

  // The page keeps nothing in browser storage, so nothing is written to disk.
  shell->context_ = new_web_context();
  webkit_web_context_set_cache_model(shell->context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(shell->context_, content_security_policy(shell->recordings_server_->origin()));

  shell->bridge_ =
      std::make_shared<Bridge>(dispatcher, shell->main_thread_, shell->context_, shell->recordings_server_->base_url());
  shell->window_host_ = std::make_shared<GtkWindowHost>(shell->main_thread_);
  if (shell->options_.application) {
    shell->notifier_ =
        std::make_shared<GNotificationNotifier>(G_APPLICATION(shell->options_.application), shell->main_thread_);
  }

  if (shell->options_.automation) {
    webkit_web_context_set_automation_allowed(shell->context_, TRUE);
    g_signal_connect(shell->context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "corvane");
                       const auto& version = static_cast<DesktopShell*>(data)->options_.version;
                       webkit_application_info_set_version(info, version.major, version.minor, version.patch);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer owner) -> WebKitWebView* {
                                          return static_cast<DesktopShell*>(owner)->open_extra_window(true);
                                        }),
                                        data);
                     }),
                     shell.get());
  }
  return shell;
}

DesktopShell::~DesktopShell() {
  main_thread_->close();
  if (overlay_window_) gtk_widget_destroy(GTK_WIDGET(overlay_window_));
  if (main_window_) gtk_widget_destroy(GTK_WIDGET(main_window_));
  if (context_) g_object_unref(context_);
}

void DesktopShell::open_windows() {
  main_view_ = bridge_->create_web_view({});
  main_window_ = new_window(options_.application);
  configure_main_window(main_window_);
  gtk_container_add(GTK_CONTAINER(main_window_), GTK_WIDGET(main_view_));

  overlay_view_ = bridge_->create_web_view({.transparent = true});
  overlay_window_ = new_window(options_.application);
  configure_overlay_window(overlay_window_, options_.overlay_width, options_.overlay_height);
  gtk_container_add(GTK_CONTAINER(overlay_window_), GTK_WIDGET(overlay_view_));

  window_host_->add(std::string(platform::kMainWindow), main_window_);
  window_host_->add(std::string(platform::kOverlayWindow), overlay_window_, /*fixed_size=*/true);
  create_save_dialog();
  connect_window_events();
  g_signal_connect(main_window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* shell = static_cast<DesktopShell*>(data);
                     shell->main_window_ = nullptr;
                     if (shell->options_.on_main_destroyed) shell->options_.on_main_destroyed();
                   }),
                   this);
  g_signal_connect(overlay_window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<DesktopShell*>(data)->overlay_window_ = nullptr;
                   }),
                   this);

  gtk_widget_show(GTK_WIDGET(overlay_view_));
  // The overlay exists (hidden) from the start, so its page loads at once.
  gtk_widget_realize(GTK_WIDGET(overlay_window_));
  gtk_widget_show_all(GTK_WIDGET(main_window_));
  webkit_web_view_load_uri(main_view_, page_url("index.html").c_str());
  webkit_web_view_load_uri(overlay_view_, page_url("index.html?overlay=true").c_str());
  log::info(kLogTarget, "windows open");
}

void DesktopShell::connect_window_events() {
  // Closing the main window only asks; the app decides (it hides the window
  // and the overlay takes over).
  g_signal_connect(main_window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     call(static_cast<DesktopShell*>(data)->options_.on_main_close_requested);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(main_window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     call(static_cast<DesktopShell*>(data)->options_.on_main_focus_gained);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(main_window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     call(static_cast<DesktopShell*>(data)->options_.on_main_focus_lost);
                     return FALSE;
                   }),
                   this);
  for (GtkWidget* window : {GTK_WIDGET(main_window_), GTK_WIDGET(overlay_window_)}) {
    auto changed =
        +[](GtkWidget*, gpointer data) { call(static_cast<DesktopShell*>(data)->options_.on_window_state_changed); };
    g_signal_connect(window, "show", G_CALLBACK(changed), this);
    g_signal_connect(window, "hide", G_CALLBACK(changed), this);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState*, gpointer data) -> gboolean {
                       call(static_cast<DesktopShell*>(data)->options_.on_window_state_changed);
                       return FALSE;
                     }),
                     this);
  }
}

// Under WebDriver a test may name a folder that takes every saved file
// instead of asking; nothing else can switch the real dialog off.
void DesktopShell::create_save_dialog() {
  const char* automation_folder = options_.automation ? g_getenv(kAutomationSaveDirVariable) : nullptr;
  if (automation_folder && *automation_folder) {
    save_dialog_ = std::make_shared<AutomationSaveDialog>(automation_folder);
    log::info(kLogTarget, "saving files without asking, into {}", automation_folder);
  } else {
    save_dialog_ = std::make_shared<GtkSaveDialog>(main_thread_, main_window_);
  }
}

WebKitWebView* DesktopShell::open_extra_window(bool controlled_by_automation) {
  WebKitWebView* view = bridge_->create_web_view({.controlled_by_automation = controlled_by_automation});
  GtkWindow* window = new_window(nullptr);
  gtk_window_set_title(window, MainWindowSettings::title);
  gtk_window_set_default_size(window, MainWindowSettings::width, MainWindowSettings::height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // WebDriver closes a browsing context through the view; its window must go too.
  g_signal_connect(view, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer its_window) { gtk_widget_destroy(GTK_WIDGET(its_window)); }),
                   window);
  gtk_widget_show_all(GTK_WIDGET(window));
  return view;
}

}  // namespace corvane::gtk
