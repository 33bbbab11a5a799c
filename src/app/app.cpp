/*
 * Builds the App's members in declaration order, and creates the settings store and the meeting
 * queue only when a database is given. The destructor asks each background thread to stop and
 * stops the meeting queue; the members are then destroyed in reverse order. The desktop accessors
 * copy a pointer or the quit function under desktop_mutex_, so any thread may call them while
 * attach_desktop replaces the parts.
 */
#include "app/app.h"

#include "audio/state.h"
#include "db/connection.h"
#include "db/settings_store.h"
#include "overlay/visibility.h"
#include "platform/data_dir.h"
#include "platform/notifier.h"
#include "platform/save_dialog.h"
#include "platform/window_host.h"
#include "processing/meeting_queue.h"
#include "transcribe/live.h"
#include "transcribe/model.h"

namespace corvane::app {

App::App(std::filesystem::path data_dir, std::shared_ptr<db::Database> database,
         std::shared_ptr<platform::CredentialStore> secrets, std::shared_ptr<platform::DataDirLock> data_dir_lock)
    : data_dir_(std::move(data_dir)),
      data_dir_lock_(std::move(data_dir_lock)),
      database_(std::move(database)),
      settings_(database_ ? std::make_shared<db::SettingsStore>(database_, std::move(secrets)) : nullptr),
      recording_state_(std::make_unique<audio::RecordingState>()),
      overlay_wake_(std::make_shared<overlay::WatcherWake>()),
      live_transcripts_(std::make_shared<transcribe::LiveTranscripts>(events_)) {
  // Built in the body, once every member that queue_parts() reads has been constructed.
  if (database_) meeting_queue_ = std::make_shared<processing::MeetingQueue>(queue_parts());
}

App::~App() {
  {
    std::lock_guard lock(background_mutex_);
    // This only signals each stop token; each jthread is joined when background_ itself is
    // destroyed.
    for (auto& task : background_) task.request_stop();
  }
  // Whoever waits for a queued meeting is answered before the pools drain.
  if (meeting_queue_) meeting_queue_->stop_for_quit();
}

processing::QueueParts App::queue_parts() {
  return processing::QueueParts{
      .database = database_,
      .settings = settings_,
      .events = events_,
      .transcription =
          transcribe::TranscriptionParts{
              .blocking_pool = blocking_pool_,
              .downloads = {models_dir(), running_downloads_, events_},
          },
      .live = live_transcripts_,
  };
}

void App::attach_desktop(DesktopParts parts) {
  std::lock_guard lock(desktop_mutex_);
  desktop_ = std::move(parts);
}

std::shared_ptr<platform::WindowHost> App::window_host() const {
  std::lock_guard lock(desktop_mutex_);
  return desktop_.window_host;
}

std::shared_ptr<platform::Notifier> App::notifier() const {
  std::lock_guard lock(desktop_mutex_);
  return desktop_.notifier;
}

std::shared_ptr<platform::SaveDialog> App::save_dialog() const {
  std::lock_guard lock(desktop_mutex_);
  return desktop_.save_dialog;
}

bool App::request_quit() const {
  std::function<void()> quit;
  {
    std::lock_guard lock(desktop_mutex_);
    quit = desktop_.quit;
  }
  if (!quit) return false;
  // Called after the lock is released, so a quit that calls back into these accessors does not
  // block on desktop_mutex_.
  quit();
  return true;
}

void App::spawn_background(util::BackgroundTask task) {
  std::lock_guard lock(background_mutex_);
  background_.emplace_back(std::move(task));
}

}  // namespace corvane::app
