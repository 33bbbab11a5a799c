// The GTK application's life: first activation runs the set-up and opens the
// windows, later activations (launching again) bring the main window back;
// Ctrl+Q, SIGINT, SIGTERM and the main window's destruction all quit through
// the quit-time finalisation. `--new-recording` (the launcher's "New
// Recording") activates the "new-recording" action in the running instance
// over the session bus, or starts one that records as soon as it is set up.
// Everything here runs on the main thread except the building of the
// configuration and the watch for quit signals, which have threads of their
// own.
#include "desktop/application.h"

#include <glib-unix.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "app/commands.h"
#include "app/contexts.h"
#include "app/identity.h"
#include "app/startup.h"
#include "overlay/sizes.h"
#include "overlay/visibility.h"
#include "platform/credential_store.h"
#include "platform/data_dir.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/gtk/notifier.h"
#include "util/log.h"

namespace corvane::desktop {

namespace {

constexpr const char* kLogTarget = "corvane::shell::application";
constexpr std::size_t kStartupStackSize = std::size_t{8} * 1024 * 1024;
constexpr guint kQuitDeadlineSeconds = 10;

constexpr std::string_view kAutomationFlag = "--automation";

struct ShellConfig {
  std::string application_id;
  // The WebDriver hooks and the save folder that stands in for the dialog.
  bool automation = false;
};

// WebKitWebDriver starts the application with WEBKIT_INSPECTOR_SERVER set,
// but developers export that variable too, and the hooks let whoever reaches
// the inspector port drive the app; so the flag must ask for them as well.
bool automation_requested(int argc, char** argv) {
  if (std::getenv("WEBKIT_INSPECTOR_SERVER") == nullptr) return false;
  return std::any_of(argv + 1, argv + argc, [](const char* argument) { return argument == kAutomationFlag; });
}

ShellConfig build_config() { return ShellConfig{platform::kAppIdentifier, false}; }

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
    app::exit_fatally(std::string("failed to spawn the start-up thread with an 8 MiB stack: ") +
                      std::strerror(created));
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
  std::unique_ptr<protocol::Dispatcher> dispatcher;
  std::unique_ptr<gtk::DesktopShell> shell;
  bool quitting = false;
  // The signal watch may finalise from its own thread: `app` is set, and the
  // recording finalised, under this lock.
  std::mutex finalise_mutex;
  bool finalised = false;
  // Asked for a recording before the core was set up.
  bool record_when_started = false;
};

void finalise_recording(Runtime& runtime) {
  std::lock_guard lock(runtime.finalise_mutex);
  if (runtime.finalised || !runtime.app) return;
  runtime.finalised = true;
  app::finalize_on_quit(*runtime.app);
}

// A recording with the default devices, through the same command the
// windows use, so its events and errors are the usual ones.
void start_recording(Runtime& runtime) {
  log::info(kLogTarget, "starting a recording for the desktop");
  runtime.dispatcher->dispatch("start_recording", Json::object(), [](const protocol::Reply& reply) {
    if (!reply.ok) log::warn(kLogTarget, "could not start a recording: {}", reply.value.dump());
  });
}

// The main window comes back and its page shows the meeting.
void open_meeting(Runtime& runtime, std::int64_t meeting_id) {
  overlay::on_reopened(app::visibility_context(*runtime.app));
  runtime.app->emit("open-meeting", Json{{"meeting_id", meeting_id}});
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

// The windows' events go to the overlay policy, which does its waiting on
// worker threads.
gtk::ShellOptions shell_options(Runtime& runtime) {
  app::App& app = *runtime.app;
  gtk::ShellOptions options;
  options.application = runtime.application;
  options.automation = runtime.config.automation;
  auto version = app::version();
  options.version = {version.major, version.minor, version.patch};
  options.recordings_dir = app.recordings_dir();
  options.overlay_width = static_cast<int>(overlay::kCreatedSize.width);
  options.overlay_height = static_cast<int>(overlay::kCreatedSize.height);
  options.on_main_destroyed = [&runtime] { quit(runtime); };
  auto visibility = app::visibility_context(app);
  options.on_main_close_requested = [visibility] { overlay::on_main_close_requested(visibility); };
  options.on_main_focus_gained = [visibility] { overlay::on_main_focus_gained(visibility); };
  options.on_main_focus_lost = [visibility] { overlay::on_main_focus_lost(visibility); };
  options.on_window_state_changed = [visibility] { overlay::on_window_state_changed(visibility); };
  return options;
}

// The core's events reach the pages; its window, notification and save
// calls reach the shell.
void attach_shell(Runtime& runtime) {
  app::App& app = *runtime.app;
  gtk::DesktopShell& shell = *runtime.shell;
  app.events().add_sink(shell.event_sink());
  auto main_thread = shell.main_thread();
  auto quit_from_page = [main_thread, &runtime] { main_thread->post([&runtime] { quit(runtime); }); };
  app.attach_desktop({shell.window_host(), shell.notifier(), shell.save_dialog(), quit_from_page});
}

void start(Runtime& runtime) {
  auto app = app::set_up(platform::make_system_credential_store());
  if (!app) app::exit_fatally(app.error());
  {
    std::lock_guard lock(runtime.finalise_mutex);
    runtime.app = std::move(*app);
  }
  runtime.dispatcher = std::make_unique<protocol::Dispatcher>(runtime.app->async_pool(), runtime.app->long_pool());
  app::register_commands(*runtime.app, *runtime.dispatcher);

  auto desktop = gtk::DesktopShell::create(*runtime.dispatcher, shell_options(runtime));
  if (!desktop) app::exit_fatally(desktop.error());
  runtime.shell = std::move(*desktop);
  runtime.shell->open_windows();
  attach_shell(runtime);

  g_signal_connect(runtime.shell->main_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     log::info(kLogTarget, "main page loaded {} ms after start", milliseconds_since_process_start());
                     g_signal_handlers_disconnect_by_data(view, data);
                   }),
                   &runtime);

  app::start_background_tasks(*runtime.app);
  if (runtime.record_when_started) start_recording(runtime);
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

void add_action(GApplication* application, const char* name, const GVariantType* parameter,
                void (*handler)(GSimpleAction*, GVariant*, gpointer), gpointer data) {
  GSimpleAction* action = g_simple_action_new(name, parameter);
  g_signal_connect(action, "activate", G_CALLBACK(handler), data);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
}

void on_new_recording_action(GSimpleAction*, GVariant*, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  if (runtime.quitting) return;
  if (!runtime.dispatcher) {
    runtime.record_when_started = true;
    return;
  }
  start_recording(runtime);
}

void on_open_meeting_action(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  if (runtime.quitting || !runtime.app) return;
  open_meeting(runtime, g_variant_get_int64(parameter));
}

void on_startup(GApplication* application, gpointer data) {
  // The window class is the application id, as the desktop entry's
  // StartupWMClass says, so launchers match windows to their entry. GTK has
  // set its own (from the program name) by now, in its start-up.
  gdk_set_program_class(g_application_get_application_id(application));
  add_action(
      application, "quit", nullptr,
      +[](GSimpleAction*, GVariant*, gpointer runtime) { quit(*static_cast<Runtime*>(runtime)); }, data);
  add_action(application, gtk::kNewRecordingAction, nullptr, on_new_recording_action, data);
  add_action(application, gtk::kOpenMeetingAction, G_VARIANT_TYPE_INT64, on_open_meeting_action, data);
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
  overlay::on_reopened(app::visibility_context(*runtime.app));
}

// --version and --help end here; --new-recording in a second process hands
// the recording to the running instance and ends. -1 carries on.
gint on_local_options(GApplication* application, GVariantDict* options, gpointer data) {
  if (g_variant_dict_contains(options, "version")) {
    auto version = app::version_text();
    std::printf("corvane %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }
  if (g_variant_dict_contains(options, "new-recording")) {
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
      std::fprintf(stderr, "corvane: %s\n", error->message);
      g_error_free(error);
      return 1;
    }
    if (g_application_get_is_remote(application)) {
      g_action_group_activate_action(G_ACTION_GROUP(application), gtk::kNewRecordingAction, nullptr);
      return 0;
    }
    static_cast<Runtime*>(data)->record_when_started = true;
  }
  return -1;
}

void add_command_line_options(GApplication* application, Runtime& runtime) {
  const GOptionEntry entries[] = {
      {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, "Print the version and exit", nullptr},
      {"new-recording", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
       "Start a recording with the default devices (in the running Corvane, if there is one)", nullptr},
      {"automation", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, nullptr,
       "Let WebKitWebDriver drive the app (with WEBKIT_INSPECTOR_SERVER set)", nullptr},
      {},
  };
  g_application_add_main_option_entries(application, entries);
  g_application_set_option_context_summary(
      application, "Records meetings, transcribes them on this computer and keeps everything in one local database.");
  g_signal_connect(application, "handle-local-options", G_CALLBACK(on_local_options), &runtime);
}

}  // namespace

int run(int argc, char** argv) {
  gtk::DesktopShell::prepare_process();
  Runtime runtime;
  runtime.config = build_config_on_startup_thread();
  runtime.config.automation = automation_requested(argc, argv);

  g_set_prgname("corvane");
  g_set_application_name("Corvane");
  // Under WebDriver each session gets a process of its own, beside any
  // instance the user is running.
  auto flags = runtime.config.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  runtime.application = gtk_application_new(runtime.config.application_id.c_str(), flags);
  g_signal_connect(runtime.application, "startup", G_CALLBACK(on_startup), &runtime);
  g_signal_connect(runtime.application, "activate", G_CALLBACK(on_activate), &runtime);
  add_command_line_options(G_APPLICATION(runtime.application), runtime);

  int status = g_application_run(G_APPLICATION(runtime.application), argc, argv);

  // Background tasks and running commands are dropped with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace corvane::desktop
