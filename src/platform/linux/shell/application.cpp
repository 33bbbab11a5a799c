// The GTK application's life: first activation runs the set-up and opens the
// windows, later activations (launching again) bring the main window back;
// Ctrl+Q, SIGINT, SIGTERM and the main window's destruction all quit through
// the quit-time finalisation. Everything here runs on the main thread except
// the building of the configuration and the watch for quit signals, which
// have threads of their own.
#include <glib-unix.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "app/startup.h"
#include "commands/registry.h"
#include "overlay/visibility.h"
#include "platform/credential_store.h"
#include "platform/data_dir.h"
#include "platform/desktop_app.h"
#include "platform/linux/shell/desktop_shell.h"

namespace corvane::platform {

namespace {

constexpr const char* kLogTarget = "corvane::shell::application";
constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;
constexpr guint kQuitDeadlineSeconds = 10;

struct ShellConfig {
  std::string application_id;
  // WebKitWebDriver starts the application with WEBKIT_INSPECTOR_SERVER set.
  bool automation = false;
};

ShellConfig build_config() {
  return ShellConfig{kAppIdentifier, std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr};
}

// The configuration is built on a start-up thread with an 8 MiB stack,
// joined before anything else happens.
ShellConfig build_config_on_startup_thread() {
  struct Job {
    ShellConfig config;
    std::string failure;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStartupStackSize);
  pthread_t thread;
  int created = pthread_create(
      &thread, &attributes,
      +[](void* data) -> void* {
        auto* started = static_cast<Job*>(data);
        try {
          started->config = build_config();
        } catch (const std::exception& e) {
          started->failure = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    app::exit_fatally(std::string("failed to spawn the start-up thread with an 8 MiB stack: ") + std::strerror(created));
  }
  pthread_join(thread, nullptr);
  if (!job.failure.empty()) {
    std::fprintf(stderr, "failed to build the application configuration: %s\n", job.failure.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return job.config;
}

struct Runtime {
  ShellConfig config;
  std::chrono::steady_clock::time_point started;
  GtkApplication* application = nullptr;
  std::unique_ptr<app::App> app;
  std::unique_ptr<app::Dispatcher> dispatcher;
  std::unique_ptr<shell::DesktopShell> shell;
  bool quitting = false;
  // The signal watch may finalise from its own thread: `app` is set, and the
  // recording finalised, under this lock.
  std::mutex finalise_mutex;
  bool finalised = false;
};

void finalise_recording(Runtime& runtime) {
  std::lock_guard lock(runtime.finalise_mutex);
  if (runtime.finalised || !runtime.app) return;
  runtime.finalised = true;
  app::finalize_on_quit(*runtime.app);
}

// Every way of quitting ends here, once: an active recording is finalised,
// window calls still waiting are released, then the event loop ends.
void quit(Runtime& runtime) {
  if (runtime.quitting) return;
  runtime.quitting = true;
  log::info(kLogTarget, "quitting");
  finalise_recording(runtime);
  if (runtime.shell) runtime.shell->main_thread()->close();
  g_application_quit(G_APPLICATION(runtime.application));
}

void start(Runtime& runtime) {
  auto app = app::set_up(make_system_credential_store());
  if (!app) app::exit_fatally(app.error());
  {
    std::lock_guard lock(runtime.finalise_mutex);
    runtime.app = std::move(*app);
  }
  runtime.dispatcher = std::make_unique<app::Dispatcher>(*runtime.app);
  commands::register_all(*runtime.dispatcher);

  shell::ShellOptions options;
  options.application = runtime.application;
  options.automation = runtime.config.automation;
  options.on_main_destroyed = [&runtime] { quit(runtime); };
  auto desktop = shell::DesktopShell::create(*runtime.app, *runtime.dispatcher, std::move(options));
  if (!desktop) app::exit_fatally(desktop.error());
  runtime.shell = std::move(*desktop);
  runtime.shell->open_windows();

  g_signal_connect(runtime.shell->main_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     auto* loaded = static_cast<Runtime*>(data);
                     auto elapsed = std::chrono::steady_clock::now() - loaded->started;
                     log::info(kLogTarget, "main page loaded {} ms after start",
                               std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
                     g_signal_handlers_disconnect_by_data(view, data);
                   }),
                   &runtime);

  app::start_background_tasks(*runtime.app);
}

// SIGINT and SIGTERM are watched on a thread with a main context of its own,
// so they are seen even while the main thread is stuck. The first asks the
// main thread to quit; a second, or the deadline after the first, finalises
// the recording from here and ends the process.
struct SignalWatch {
  Runtime* runtime;
  GMainContext* context;
  bool signalled = false;
};

gboolean force_quit(gpointer data) {
  auto& watch = *static_cast<SignalWatch*>(data);
  log::warn(kLogTarget, "quit did not finish; finalising from the signal watch");
  finalise_recording(*watch.runtime);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

gboolean on_quit_signal(gpointer data) {
  auto& watch = *static_cast<SignalWatch*>(data);
  if (watch.signalled) return force_quit(data);
  watch.signalled = true;
  log::info(kLogTarget, "quit signal received");
  g_main_context_invoke(
      nullptr,
      +[](gpointer runtime) -> gboolean {
        quit(*static_cast<Runtime*>(runtime));
        return G_SOURCE_REMOVE;
      },
      watch.runtime);
  GSource* deadline = g_timeout_source_new_seconds(kQuitDeadlineSeconds);
  g_source_set_callback(deadline, force_quit, data, nullptr);
  g_source_attach(deadline, watch.context);
  g_source_unref(deadline);
  return G_SOURCE_CONTINUE;
}

void watch_quit_signals(Runtime& runtime) {
  auto* watch = new SignalWatch{&runtime, g_main_context_new(), false};  // lives as long as the process
  for (int number : {SIGINT, SIGTERM}) {
    GSource* source = g_unix_signal_source_new(number);
    g_source_set_callback(source, on_quit_signal, watch, nullptr);
    g_source_attach(source, watch->context);
    g_source_unref(source);
  }
  std::thread([watch] {
    g_main_context_push_thread_default(watch->context);
    GMainLoop* loop = g_main_loop_new(watch->context, FALSE);
    g_main_loop_run(loop);
  }).detach();
}

void on_startup(GApplication* application, gpointer data) {
  GSimpleAction* action = g_simple_action_new("quit", nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer runtime) {
                     quit(*static_cast<Runtime*>(runtime));
                   }),
                   data);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
  const char* accelerators[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.quit", accelerators);
  watch_quit_signals(*static_cast<Runtime*>(data));
}

void on_activate(GApplication*, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  if (runtime.quitting) return;
  if (!runtime.shell) return start(runtime);
  // Launched again while running: the main window comes back.
  log::info(kLogTarget, "re-opened");
  overlay::on_reopened(*runtime.app);
}

}  // namespace

int run_desktop_app() {
  Runtime runtime;
  runtime.started = std::chrono::steady_clock::now();
  runtime.config = build_config_on_startup_thread();

  g_set_prgname("corvane");
  g_set_application_name("Corvane");
  // Under WebDriver each session gets a process of its own, beside any
  // instance the user is running.
  auto flags = runtime.config.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  runtime.application = gtk_application_new(runtime.config.application_id.c_str(), flags);
  g_signal_connect(runtime.application, "startup", G_CALLBACK(on_startup), &runtime);
  g_signal_connect(runtime.application, "activate", G_CALLBACK(on_activate), &runtime);

  char program[] = "corvane";
  char* arguments[] = {program, nullptr};
  int status = g_application_run(G_APPLICATION(runtime.application), 1, arguments);

  // Background tasks and running commands are dropped with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace corvane::platform
