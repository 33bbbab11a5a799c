// Desktop notifications: which of the core's events call for one, and their
// texts. The rules are pure (NotificationRules); watch_events() applies them
// to the core's events and sends through the platform's Notifier, unless the
// setting "notifications_enabled" is "0". A detected meeting is suggested
// for recording only while "auto_record" is "suggest" (its default). Without
// a Notifier (the console) nothing is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/state.h"
#include "db/connection.h"
#include "db/setting_defaults.h"
#include "platform/notifier.h"
#include "protocol/events.h"
#include "system/meeting_sessions.h"
#include "util/json.h"
#include "util/task_pool.h"

namespace corvane::notifications {

inline constexpr std::string_view kEnabledSetting = db::setting::kNotificationsEnabled.key;
inline constexpr std::string_view kAutoRecordSetting = db::setting::kAutoRecord.key;
inline constexpr std::string_view kAutoStopSetting = db::setting::kAutoStopSeconds.key;

// Follows the detected meetings' sessions (system/meeting_sessions.h), so
// that a meeting is announced once when its session begins, not at every
// change of the list nor when it comes back within the grace period.
class NotificationRules {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Grace = std::function<std::chrono::seconds()>;
  // A transcription that ran at least this long is announced when it ends.
  static constexpr std::chrono::seconds kLongTranscription{60};

  explicit NotificationRules(
      Clock now = std::chrono::steady_clock::now, Grace grace = [] { return system::kDefaultAutoStopGrace; })
      : now_(std::move(now)), grace_(std::move(grace)) {}

  // The notifications for one event, in order. Events that call for none
  // (and malformed payloads) give an empty list.
  std::vector<platform::Notification> on_event(std::string_view name, const Json& payload);

 private:
  std::optional<platform::Notification> on_transcription_end(std::int64_t meeting_id);

  Clock now_;
  Grace grace_;
  system::MeetingSessions sessions_;
  std::map<std::int64_t, std::chrono::steady_clock::time_point> transcriptions_;
};

// The notification id shared by everything about one meeting, so the
// "summary ready" one replaces the "being transcribed" one.
std::string meeting_notification_id(std::int64_t meeting_id);

// What sending reads: the notifier (null until the shell is attached, and in
// the console), the setting and whether a recording is running.
struct NotificationContext {
  std::function<std::shared_ptr<platform::Notifier>()> notifier;
  std::shared_ptr<db::Database> database;  // null without a database
  audio::RecordingState& recording_state;
  util::TaskPool& async_pool;
};

// Subscribes to `events`. Sending happens on the async pool, so the
// emitting thread never waits for the database or the desktop.
void watch_events(protocol::EventBus& events, NotificationContext context);

}  // namespace corvane::notifications
