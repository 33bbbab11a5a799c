// Notifications through GLib's GNotification: the desktop's notification
// service (org.freedesktop.Notifications) or, inside a sandbox, the portal.
// Their buttons and clicks come back as the application's actions below,
// which need the application registered on the session bus.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "platform/notifier.h"
#include "shell/gtk/main_thread.h"

namespace corvane::gtk {

// "app.new-recording" (no parameter) starts a recording with the default
// devices; the launcher's "New Recording" action uses it too.
inline constexpr const char* kNewRecordingAction = "new-recording";
// "app.open-meeting" (int64 meeting id) shows that meeting in the main window.
inline constexpr const char* kOpenMeetingAction = "open-meeting";

class GNotificationNotifier final : public platform::Notifier {
 public:
  GNotificationNotifier(GApplication* application, std::shared_ptr<MainThread> main_thread);
  ~GNotificationNotifier() override;

  void send(const platform::Notification& notification) override;

 private:
  GApplication* application_;
  std::shared_ptr<MainThread> main_thread_;
};

}  // namespace corvane::gtk
