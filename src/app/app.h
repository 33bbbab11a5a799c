// The application handle, at the top of the core: it owns the data
// directory, the database, the recording state, the desktop shell's parts
// when there is a shell, event broadcast and the three worker pools, and
// hands each subsystem and command area the part of them it uses.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/events.h"
#include "util/background.h"
#include "util/error.h"
#include "util/json.h"
#include "util/single_flight.h"
#include "util/task_pool.h"

namespace corvane::db {
class Database;
class SettingsStore;
}  // namespace corvane::db
namespace corvane::audio {
class RecordingState;
}
namespace corvane::overlay {
struct WatcherWake;
}
namespace corvane::platform {
class CredentialStore;
class DataDirLock;
class Notifier;
class SaveDialog;
class WindowHost;
}  // namespace corvane::platform
namespace corvane::processing {
class MeetingQueue;
struct QueueParts;
}  // namespace corvane::processing
namespace corvane::transcribe {
class LiveTranscripts;
}

namespace corvane::app {

// The parts of the desktop shell the core calls; the console has none.
struct DesktopParts {
  std::shared_ptr<platform::WindowHost> window_host;
  std::shared_ptr<platform::Notifier> notifier;  // may be null
  std::shared_ptr<platform::SaveDialog> save_dialog;
  // Quits the application the way Ctrl+Q does; called from any thread.
  std::function<void()> quit;
};

class App {
 public:
  // Without a database (as some tests make it) the commands that need one
  // answer "Database is not open". Without a credential store the API keys
  // stay in the settings table. The data folder's lock, when given, is held
  // as long as the App lives.
  explicit App(std::filesystem::path data_dir, std::shared_ptr<db::Database> database = nullptr,
               std::shared_ptr<platform::CredentialStore> secrets = nullptr,
               std::shared_ptr<platform::DataDirLock> data_dir_lock = nullptr);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path recordings_dir() const { return data_dir_ / "recordings"; }
  std::filesystem::path models_dir() const { return data_dir_ / "models"; }

  // Each null only in an App made without a database.
  const std::shared_ptr<db::Database>& database() const { return database_; }
  // The settings, with the API keys in the credential store.
  const std::shared_ptr<db::SettingsStore>& settings() const { return settings_; }
  audio::RecordingState& recording_state() const { return *recording_state_; }
  // The meetings on their way to a transcript and a summary.
  // Null only in an App made without a database.
  processing::MeetingQueue* meeting_queue() const { return meeting_queue_.get(); }
  // The same, for what must not keep it alive (an event sink).
  std::weak_ptr<processing::MeetingQueue> meeting_queue_handle() const { return meeting_queue_; }
  // Model downloads in progress, by target path: a second request for one
  // waits for the first.
  util::SingleFlight<std::filesystem::path, Status>& running_downloads() const { return running_downloads_; }
  // How the window system wakes the overlay watcher.
  const std::shared_ptr<overlay::WatcherWake>& overlay_wake() const { return overlay_wake_; }

  // Called once by the desktop app when its windows are open.
  void attach_desktop(DesktopParts parts);
  // Each null until the shell is attached, and in the console.
  std::shared_ptr<platform::WindowHost> window_host() const;
  std::shared_ptr<platform::Notifier> notifier() const;
  std::shared_ptr<platform::SaveDialog> save_dialog() const;
  // Asks the desktop app to quit; false without one (the console).
  bool request_quit() const;

  protocol::EventBus& events() { return events_; }
  // For the recording's writer: events queued and delivered from a thread
  // of their own, so that a slow window or output never holds it up.
  protocol::EventSink& writer_events() { return writer_events_; }
  // The live transcripts of the recordings.
  const std::shared_ptr<transcribe::LiveTranscripts>& live_transcripts() const { return live_transcripts_; }
  void emit(std::string_view event, const Json& payload) { events_.emit(event, payload); }

  // Short asynchronous commands (recording control, status checks, overlay
  // sizing): they answer while long jobs run.
  util::TaskPool& async_pool() { return async_pool_; }
  // Commands that run for minutes: downloads, pulls, transcription and
  // summaries. They may wait for the blocking pool, never the other way.
  util::TaskPool& long_pool() { return long_pool_; }
  // Long CPU or blocking jobs: audio loading, Whisper, installs. These wait
  // for no other pool.
  util::TaskPool& blocking_pool() { return blocking_pool_; }

  // A task that lives as long as the process (or until the App goes away,
  // when it is asked to stop through its stop token).
  void spawn_background(util::BackgroundTask task);

 private:
  processing::QueueParts queue_parts();

  std::filesystem::path data_dir_;
  std::shared_ptr<platform::DataDirLock> data_dir_lock_;
  std::shared_ptr<db::Database> database_;
  std::shared_ptr<db::SettingsStore> settings_;
  std::unique_ptr<audio::RecordingState> recording_state_;
  mutable util::SingleFlight<std::filesystem::path, Status> running_downloads_;
  std::shared_ptr<overlay::WatcherWake> overlay_wake_;
  mutable std::mutex desktop_mutex_;
  DesktopParts desktop_;
  protocol::EventBus events_;
  // A few seconds of level readings; beyond that they are stale anyway.
  protocol::EventRelay writer_events_{events_, 64};
  std::shared_ptr<transcribe::LiveTranscripts> live_transcripts_;
  // Destroyed in reverse: the command pools drain first, while the blocking
  // pool that their tasks hand work to is still there.
  util::TaskPool blocking_pool_{"blocking", 2};
  // Goes after the command pools have drained (their tasks may wait for it)
  // and before the blocking pool its worker uses.
  std::shared_ptr<processing::MeetingQueue> meeting_queue_;
  util::TaskPool long_pool_{"long", 4};
  util::TaskPool async_pool_{"async", 4};
  std::mutex background_mutex_;
  std::vector<std::jthread> background_;
};

}  // namespace corvane::app
