// Threads: the event sink only hands the detected names to the background
// task (under the mailbox's lock); the task alone keeps the sessions and
// starts and stops recordings, taking the RecordingState lock through the
// session functions.
#include "auto_record/auto_record.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

#include "system/meeting_sessions.h"
#include "util/log.h"

namespace corvane::auto_record {

namespace {

// Tag passed to every log call in this file, so its messages can be filtered together.
constexpr const char* kTarget = "corvane::auto_record";
using Clock = std::chrono::steady_clock;

// The detected names from the emitting thread, until the task takes them.
struct Mailbox {
  std::mutex mutex;
  // condition_variable_any is used because its waits also take a std::stop_token, so a stop
  // request wakes the task without any notify.
  std::condition_variable_any arrived;
  // Holds only the newest set: a later emit overwrites one the task has not yet taken, so no
  // backlog builds up. An engaged empty set is still news (no meeting app detected); an empty
  // optional means nothing new.
  std::optional<std::set<std::string>> latest;
};

class DetectionSink final : public protocol::EventSink {
 public:
  explicit DetectionSink(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}
  void emit(std::string_view name, const Json& payload) override {
    // Every other event on the bus is ignored.
    if (name != "meeting-detection-changed") return;
    {
      std::lock_guard lock(mailbox_->mutex);
      mailbox_->latest = system::detected_app_names(payload);
    }
    // Notified after the lock is released, so the woken task does not block at once on the mutex.
    mailbox_->arrived.notify_one();
  }

 private:
  std::shared_ptr<Mailbox> mailbox_;
};

// The automatic recording in progress: its meeting and the meeting app it is for.
struct AutomaticRecording {
  std::int64_t meeting_id = 0;
  std::string app_name;
};

class AutoRecorder {
 public:
  explicit AutoRecorder(AutoRecordContext context) : context_(std::move(context)) {}

  void on_detected(const std::set<std::string>& names) {
    // Each name returned by sessions_.update is handled as a session that has just begun. grace()
    // rereads the setting on every call, so a changed "auto_stop_seconds" applies from the next
    // event.
    for (const auto& app_name : sessions_.update(names, Clock::now(), grace())) on_session_start(app_name);
  }

  void on_time_passed() {
    // Each name returned by expire is handled as a session that has ended as of now.
    for (const auto& app_name : sessions_.expire(Clock::now(), grace())) on_session_end(app_name);
  }

  // The deadline run() sleeps until. With none, the task waits only for news or a stop.
  std::optional<Clock::time_point> next_session_end() const { return sessions_.next_expiry(grace()); }

 private:
  std::optional<std::string> setting(std::string_view key) const {
    auto value = context_.database->get_setting(key);
    // A failed read is treated like an unset setting, so the callers fall back to their defaults.
    return value ? *value : std::nullopt;
  }
  std::chrono::seconds grace() const { return system::grace_from_setting(setting(kGraceSetting)); }

  std::optional<audio::RecordingStatus> recording() const {
    auto status = audio::get_recording_status(context_.recording_state);
    // A failed status read counts as nothing recording.
    return status ? *status : std::nullopt;
  }

  void on_session_start(const std::string& app_name) {
    // Starts only in Record mode and only when nothing records, so a recording already running,
    // the user's included, is never replaced.
    if (mode_from_setting(setting(kModeSetting)) != Mode::Record || recording()) return;
    auto& db = *context_.database;
    auto meeting = audio::start_recording(context_.session, context_.recording_state, db, audio::chosen_devices(db),
                                          /*capture_system=*/true, /*automatic=*/true);
    if (!meeting) {
      log::warn(kTarget, "could not record the {} meeting: {}", app_name, meeting.error().display());
      return;
    }
    // A failed title only logs. The recording keeps running and is still tracked below.
    if (auto titled = db.update_meeting_title(meeting->id, app_name); !titled) {
      log::warn(kTarget, "could not title meeting {}: {}", meeting->id, titled.error().display());
    }
    // Remembers which meeting this code started, so on_session_end stops only that one.
    automatic_ = AutomaticRecording{meeting->id, app_name};
    log::info(kTarget, "recording the {} meeting automatically as meeting {}", app_name, meeting->id);
  }

  // Stops only the recording this started, and only if it still runs: the
  // user may have stopped it and started one of their own meanwhile.
  void on_session_end(const std::string& app_name) {
    // Only the session end of the app that started the recording counts. Other apps' ends are
    // ignored.
    if (!automatic_ || automatic_->app_name != app_name) return;
    auto ours = automatic_->meeting_id;
    // Cleared before the status check, so the record is dropped even when the recording has
    // already stopped or been replaced.
    automatic_.reset();
    auto status = recording();
    // Nothing is stopped if nothing records, or if another meeting is now recording.
    if (!status || status->meeting_id != ours) return;
    log::info(kTarget, "the {} meeting ended; stopping meeting {}", app_name, ours);
    if (auto stopped = audio::stop_recording(context_.session, context_.recording_state, *context_.database);
        !stopped) {
      log::warn(kTarget, "could not stop meeting {}: {}", ours, stopped.error().display());
    }
  }

  AutoRecordContext context_;
  system::MeetingSessions sessions_;
  // At most one automatic recording is tracked. A new start overwrites the record.
  std::optional<AutomaticRecording> automatic_;
};

void run(AutoRecorder& recorder, Mailbox& mailbox, std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::optional<std::set<std::string>> arrived;
    {
      std::unique_lock lock(mailbox.mutex);
      auto has_news = [&] { return mailbox.latest.has_value(); };
      if (auto next = recorder.next_session_end()) {
        // Returns on news, on a stop request, or once the next session end is due, whichever comes
        // first.
        mailbox.arrived.wait_until(lock, stop, *next, has_news);
      } else {
        mailbox.arrived.wait(lock, stop, has_news);
      }
      // Swapping takes the news and leaves latest empty, so the next wait blocks until another
      // emit.
      arrived.swap(mailbox.latest);
    }
    // Checked after the lock is released, so no recording starts or stops once a stop is
    // requested.
    if (stop.stop_requested()) return;
    if (arrived) recorder.on_detected(*arrived);
    // Runs on every wake, news or timeout, so a session whose grace ran out is ended even while
    // detections keep arriving.
    recorder.on_time_passed();
  }
}

}  // namespace

Mode mode_from_setting(const std::optional<std::string>& value) {
  // The optional compares equal only when set and equal. So unset, "Record" or "" all fall through
  // to Suggest.
  if (value == "off") return Mode::Off;
  if (value == "record") return Mode::Record;
  return Mode::Suggest;
}

void start_auto_record(protocol::EventBus& events, AutoRecordContext context) {
  // Without a database, no sink is added and no task starts.
  if (!context.database) return;
  // Shared by the sink and the task, so whichever outlives the other still has it.
  auto mailbox = std::make_shared<Mailbox>();
  events.add_sink(std::make_shared<DetectionSink>(mailbox));
  // Copied first, because the lambda below moves the whole context, start_background included,
  // before the call runs.
  auto start_background = context.start_background;
  start_background([mailbox, context = std::move(context)](std::stop_token stop) {
    // Built on the background task, so the sessions and the automatic record live only there.
    AutoRecorder recorder(context);
    run(recorder, *mailbox, stop);
  });
}

}  // namespace corvane::auto_record
