/*
 * Runs start-up in a fixed order. It resolves the data folder, makes it private, locks it, and
 * prepares the recordings and models folders. It then pre-creates, connects and migrates the
 * database and recovers interrupted work. Last, it builds the App and moves stored API keys into
 * the keyring. Each failed step returns its message in place of an App. At quit, the meeting queue
 * is stopped before the active recording is finalised, and the finalised meeting is kept for the
 * next start.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/contexts.h"
#include "app/private_data.h"
#include "audio/recovery.h"
#include "audio/session.h"
#include "audio/state.h"
#include "db/connection.h"
#include "db/settings_store.h"
#include "notifications/notifications.h"
#include "overlay/visibility.h"
#include "platform/data_dir.h"
#include "processing/meeting_queue.h"
#include "system/meeting_detector.h"
#include "util/log.h"

namespace corvane::app {

namespace {

std::string with_reason(const std::string& message, const std::string& reason) { return message + ": " + reason; }

}  // namespace

std::expected<std::unique_ptr<App>, std::string> set_up(std::shared_ptr<platform::CredentialStore> secrets) {
  auto data_dir = platform::resolve_data_dir();
  if (!data_dir) return std::unexpected(with_reason("failed to resolve app data dir", data_dir.error()));

  std::string reason;
  if (!make_private_folder(*data_dir, reason)) {
    return std::unexpected(with_reason("failed to create app data directory", reason));
  }
  // Before anything else in the folder is touched, recovery included.
  auto lock = platform::lock_data_dir(*data_dir);
  if (!lock) return std::unexpected(with_reason("failed to take the app data directory", lock.error()));
  if (!make_private_folder(*data_dir / "recordings", reason)) {
    return std::unexpected(with_reason("failed to create recordings directory", reason));
  }
  // The models folder is only tightened when it already exists; it is not created here.
  if (std::filesystem::exists(*data_dir / "models") && !make_private_folder(*data_dir / "models", reason)) {
    return std::unexpected(with_reason("failed to make the models directory private", reason));
  }
  if (!create_private_file(*data_dir / "corvane.db", reason)) {
    return std::unexpected(with_reason("failed to initialize database", reason));
  }

  auto database = db::Database::connect(*data_dir / "corvane.db");
  if (!database) return std::unexpected(with_reason("failed to initialize database", database.error().display()));
  if (auto migrated = (*database)->migrate(); !migrated) {
    return std::unexpected(with_reason("failed to run database migrations", migrated.error().display()));
  }
  // Runs after the migrations and before the App and its meeting queue are built.
  audio::recover_interrupted_work(**database, *data_dir / "recordings");

  auto app = std::make_unique<App>(*data_dir, *database, std::move(secrets),
                                   std::make_shared<platform::DataDirLock>(std::move(*lock)));
  // A failed move is only logged and start-up goes on; a true value means keys were actually
  // moved.
  if (auto moved = app->settings()->move_secrets_to_keyring(); !moved) {
    log::warn("corvane::app::startup", "could not move the API keys into the keyring: {}", moved.error().display());
  } else if (*moved) {
    log::info("corvane::app::startup", "moved the API keys from the database into the keyring");
  }
  log::info("corvane::app::startup", "data directory {}", data_dir->string());
  return app;
}

void start_background_tasks(App& app) {
  notifications::watch_events(app.events(), notification_context(app));
  auto_record::start_auto_record(app.events(), auto_record_context(app));
  // Only with a database. The sink gets a weak handle, and unfinished meetings resume after the
  // sink is added.
  if (auto* queue = app.meeting_queue()) {
    app.events().add_sink(processing::queue_stopped_recordings(app.meeting_queue_handle()));
    queue->resume_unfinished();
  }
  system::start_detection_loop(background_starter(app), app.events());
  overlay::start_visibility_watcher(visibility_context(app));
}

void finalize_on_quit(App& app) {
  auto* queue = app.meeting_queue();
  // The queue is stopped first. The id of the finalised meeting is then passed to
  // keep_for_next_start, and a failure there is only logged.
  if (queue) queue->stop_for_quit();
  // database().get() is null in an App made without a database.
  auto stopped = audio::finalize_active_recording(app.recording_state(), app.database().get());
  if (!stopped || !queue) return;
  if (auto kept = queue->keep_for_next_start(*stopped); !kept) {
    log::warn("corvane::app::startup", "could not keep meeting {} for transcription: {}", *stopped,
              kept.error().display());
  }
}

void exit_fatally(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // _Exit skips atexit handlers and static destructors, so stderr is flushed by hand first.
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace corvane::app
