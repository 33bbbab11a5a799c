/*
 * Turns the core's events into desktop notifications. NotificationSink passes each event through
 * NotificationRules under a mutex, since the rules keep detected-meeting sessions and
 * transcription start times. It then posts any resulting notices to the async pool. That task
 * needs a notifier and the enabled setting; for detection notices it also needs auto-record set to
 * suggest and no recording running. Only then does it send each notice in order. Notices about one
 * meeting share an id, so a later one replaces an earlier one.
 */
#include "notifications/notifications.h"

#include "audio/session.h"
#include "audio/state.h"
#include "db/connection.h"
#include "util/log.h"

namespace corvane::notifications {

namespace {

constexpr const char* kLogTarget = "corvane::notifications";

using platform::Notification;
using platform::NotificationButton;
using platform::NotificationTarget;
using protocol::meeting_id_of;

NotificationTarget open_meeting(std::int64_t meeting_id) {
  return NotificationTarget{NotificationTarget::Kind::OpenMeeting, meeting_id};
}

// Every detection notice uses the same fixed id, whatever the app. Its button starts recording,
// and clicking the notice itself does nothing.
Notification meeting_detected(const std::string& app_name) {
  return Notification{
      .id = "meeting-detected",
      .title = "Meeting detected",
      .body = "A meeting in " + app_name + " has started.",
      .button = NotificationButton{"Record", NotificationTarget{NotificationTarget::Kind::StartRecording}},
      .on_click = std::nullopt,
  };
}

// A notice about one meeting: it replaces the meeting's earlier notice and
// opens the meeting when clicked.
Notification about_meeting(std::int64_t meeting_id, std::string title, std::string body) {
  // The id comes from the meeting, so meeting 42 gets "meeting-42" and its later notices replace
  // this one.
  return Notification{
      .id = meeting_notification_id(meeting_id),
      .title = std::move(title),
      .body = std::move(body),
      .button = std::nullopt,
      .on_click = open_meeting(meeting_id),
  };
}

Notification being_transcribed(std::int64_t meeting_id) {
  return about_meeting(meeting_id, "Recording saved", "The meeting is being transcribed.");
}

Notification summary_ready(std::int64_t meeting_id) {
  return about_meeting(meeting_id, "Summary ready", "The meeting's summary is ready to read.");
}

Notification transcript_ready(std::int64_t meeting_id) {
  return about_meeting(meeting_id, "Transcript ready", "The meeting's transcript is ready to read.");
}

Notification transcription_failed(std::int64_t meeting_id, std::string message) {
  // An empty message is replaced by the generic text.
  return about_meeting(meeting_id, "Transcription failed",
                       message.empty() ? std::string("The meeting could not be transcribed.") : std::move(message));
}

std::string message_of(const Json& payload) {
  auto found = payload.find("message");
  // A missing "message", or one that is not a string such as a number, gives "", which
  // transcription_failed then replaces.
  return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> setting(const NotificationContext& context, std::string_view key) {
  if (!context.database) return std::nullopt;
  auto value = context.database->get_setting(key);
  // A failed read and an unset value both become none, and callers then use the default.
  return value ? *value : std::nullopt;
}

bool enabled(const NotificationContext& context) {
  // Without a database nothing is sent. Otherwise only the exact value "0" turns notifications
  // off; any other text keeps them on.
  if (!context.database) return false;
  // Unreadable means the default too.
  return setting(context, kEnabledSetting).value_or(db::setting::kNotificationsEnabled.value_or_empty()) != "0";
}

// "off" suggests nothing, "record" records instead of suggesting.
bool suggesting(const NotificationContext& context) {
  // Only the exact value "suggest" allows detection notices. Any other stored value stops them,
  // and an unset one falls back to the default.
  return setting(context, kAutoRecordSetting).value_or(db::setting::kAutoRecord.value_or_empty()) == "suggest";
}

bool recording_in_progress(const NotificationContext& context) {
  auto status = audio::get_recording_status(context.recording_state);
  // A status that cannot be read counts as no recording running.
  return status && status->has_value();
}

class NotificationSink final : public protocol::EventSink {
 public:
  // rules_ is declared after context_, so the grace lambda refers to the moved-in member, not the
  // moved-from parameter. The auto-stop setting is read again at each detection event.
  explicit NotificationSink(NotificationContext context)
      : context_(std::move(context)), rules_(std::chrono::steady_clock::now, [&context = context_] {
          return system::grace_from_setting(setting(context, kAutoStopSetting));
        }) {}

  void emit(std::string_view name, const Json& payload) override {
    std::vector<Notification> notifications;
    {
      // The rules change their sessions and start times, so concurrent emits are serialised here.
      // Sending happens outside the lock.
      std::lock_guard lock(mutex_);
      notifications = rules_.on_event(name, payload);
    }
    if (notifications.empty()) return;
    // This is computed now because `name` is a view that may not outlive emit.
    bool detection = name == "meeting-detection-changed";
    // The task captures context_ by reference, so it relies on the sink still living when the pool
    // runs it.
    context_.async_pool.post([&context = context_, notifications = std::move(notifications), detection] {
      auto notifier = context.notifier();
      if (!notifier) return;
      if (!enabled(context)) {
        // Only the first title is logged, even when several notices are dropped.
        log::info(kLogTarget, "notifications are off; not showing \"{}\"", notifications.front().title);
        return;
      }
      // Someone already recording needs no offer to record.
      if (detection && (!suggesting(context) || recording_in_progress(context))) return;
      for (const auto& notification : notifications) {
        log::info(kLogTarget, "notifying: {}", notification.title);
        // Notices are sent in the order the rules produced them.
        notifier->send(notification);
      }
    });
  }

 private:
  NotificationContext context_;
  // This mutex guards rules_ only; context_ is read without it.
  std::mutex mutex_;
  NotificationRules rules_;
};

}  // namespace

std::string meeting_notification_id(std::int64_t meeting_id) { return "meeting-" + std::to_string(meeting_id); }

std::vector<Notification> NotificationRules::on_event(std::string_view name, const Json& payload) {
  std::vector<Notification> notifications;
  if (name == "meeting-detection-changed") {
    // update yields only the apps whose session has just begun. Now and the grace period are
    // passed on every event, so a changed auto-stop setting applies from the next event.
    for (const auto& app_name : sessions_.update(system::detected_app_names(payload), now_(), grace_())) {
      notifications.push_back(meeting_detected(app_name));
    }
  } else if (name == "recording-stopped") {
    // A payload without a readable meeting id produces nothing.
    if (auto id = meeting_id_of(payload)) notifications.push_back(being_transcribed(*id));
  } else if (name == "summarization-complete") {
    if (auto id = meeting_id_of(payload)) notifications.push_back(summary_ready(*id));
  } else if (name == "transcription-started") {
    // A repeated start overwrites the earlier time, so the duration is measured from the latest
    // start.
    if (auto id = meeting_id_of(payload)) transcriptions_[*id] = now_();
  } else if (name == "transcription-complete") {
    if (auto id = meeting_id_of(payload)) {
      // A completion with no recorded start produces nothing.
      if (auto ready = on_transcription_end(*id)) notifications.push_back(std::move(*ready));
    }
  } else if (name == "transcription-failed") {
    if (auto id = meeting_id_of(payload)) {
      // The start time is forgotten here, so a stray completion later cannot announce this run.
      transcriptions_.erase(*id);
      notifications.push_back(transcription_failed(*id, message_of(payload)));
    }
  }
  return notifications;
}

// Only a long transcription is announced: the user has likely turned to
// something else by then.
std::optional<Notification> NotificationRules::on_transcription_end(std::int64_t meeting_id) {
  auto started = transcriptions_.find(meeting_id);
  if (started == transcriptions_.end()) return std::nullopt;
  // A run started at time t is announced if it ends at t+60 s, but not at t+59 s. The entry is
  // erased either way.
  bool long_run = now_() - started->second >= kLongTranscription;
  transcriptions_.erase(started);
  if (!long_run) return std::nullopt;
  return transcript_ready(meeting_id);
}

void watch_events(protocol::EventBus& events, NotificationContext context) {
  // The bus holds the sink through a shared pointer, which keeps it alive for the tasks it posts.
  events.add_sink(std::make_shared<NotificationSink>(std::move(context)));
}

}  // namespace corvane::notifications
