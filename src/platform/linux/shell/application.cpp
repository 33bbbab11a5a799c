// The GTK application's life: first activation runs the set-up and opens the
// windows, later activations (launching again) bring the main window back;
// Ctrl+Q, SIGINT, SIGTERM and the main window's destruction all quit through
// the quit-time finalisation. Everything here runs on the main thread except
// the building of the configuration, which has a thread of its own.
#include <glib-unix.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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
        auto* job = static_cast<Job*>(data);
        try {
          job->config = build_config();
        } catch (const std::exception& e) {
          job->failure = e.what();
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

// Milliseconds since the kernel started this process: its start time in
// /proc/self/stat (clock ticks since boot) against the boot clock, so that
// loading the libraries and everything before main counts too.
long long milliseconds_since_process_start() {
  std::ifstream file("/proc/self/stat");
  std::string stat;
  std::getline(file, stat);
  auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  // After the name come field 3 (state) onwards; the start time is field 22.
  std::istringstream fields(stat.substr(name_end + 1));
  std::string skipped;
  for (int field = 3; field < 22; ++field) fields >> skipped;
  unsigned long long start_ticks = 0;
  if (!(fields >> start_ticks)) return -1;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  long long now_ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  return now_ms - static_cast<long long>(start_ticks * 1000 / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

struct Runtime {
  ShellConfig config;
  GtkApplication* application = nullptr;
  std::unique_ptr<app::App> app;
  std::unique_ptr<app::Dispatcher> dispatcher;
  std::unique_ptr<shell::DesktopShell> shell;
  bool quitting = false;
};

// Every way of quitting ends here, once: an active recording is finalised,
// window calls still waiting are released, then the event loop ends.
void quit(Runtime& runtime) {
  if (runtime.quitting) return;
  runtime.quitting = true;
  log::info(kLogTarget, "quitting");
  if (runtime.app) app::finalize_on_quit(*runtime.app);
  if (runtime.shell) runtime.shell->main_thread()->close();
  g_application_quit(G_APPLICATION(runtime.application));
}

void start(Runtime& runtime) {
  auto app = app::set_up(make_system_credential_store());
  if (!app) app::exit_fatally(app.error());
  runtime.app = std::move(*app);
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
                     log::info(kLogTarget, "main page loaded {} ms after start", milliseconds_since_process_start());
                     g_signal_handlers_disconnect_by_data(view, data);
                   }),
                   &runtime);

  app::start_background_tasks(*runtime.app);
}

gboolean on_quit_signal(gpointer data) {
  log::info(kLogTarget, "quit signal received");
  quit(*static_cast<Runtime*>(data));
  return G_SOURCE_CONTINUE;
}

void on_startup(GApplication* application, gpointer data) {
  GSimpleAction* action = g_simple_action_new("quit", nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     quit(*static_cast<Runtime*>(data));
                   }),
                   data);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
  const char* accelerators[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.quit", accelerators);
  g_unix_signal_add(SIGINT, on_quit_signal, data);
  g_unix_signal_add(SIGTERM, on_quit_signal, data);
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
