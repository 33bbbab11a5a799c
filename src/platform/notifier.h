// Desktop notifications as the core sees them. The desktop app attaches the
// shell's Notifier to the App; where there is none (the console) nothing is
// shown. Any thread may call send(); the implementation carries the call over
// to the window system's thread and does not wait for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::platform {

// What happens when the user picks a notification or its button.
struct NotificationTarget {
  enum class Kind {
    // A new recording with the default devices.
    StartRecording,
    // The main window, showing `meeting_id`.
    OpenMeeting,
  };
  Kind kind = Kind::StartRecording;
  std::int64_t meeting_id = 0;
  bool operator==(const NotificationTarget&) const = default;
};

struct NotificationButton {
  std::string label;
  NotificationTarget target;
};

struct Notification {
  // A later notification with the same id replaces this one.
  std::string id;
  std::string title;
  std::string body;
  std::optional<NotificationButton> button;
  // Clicking the notification itself; without one it brings the app forward.
  std::optional<NotificationTarget> on_click;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void send(const Notification& notification) = 0;
};

}  // namespace corvane::platform
