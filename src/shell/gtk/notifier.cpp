/*
 * Builds a GNotification from a platform notification and sends it through the GApplication on the
 * main thread. A button and a click each map their target to one of the two app actions. An
 * open-meeting target passes its meeting id as an int64 parameter. The notifier holds a reference
 * to the application for its own lifetime. `send` captures the notification by value, so the
 * caller's object need not outlive the call.
 */
#include "shell/gtk/notifier.h"

#include <string>

namespace corvane::gtk {

namespace {

// Actions added to a GApplication are addressed with the "app." prefix, e.g. "open-meeting"
// becomes "app.open-meeting".
std::string detailed_name(const char* action) { return std::string("app.") + action; }

const char* action_of(const platform::NotificationTarget& target) {
  // Any kind other than OpenMeeting falls to the new-recording action.
  return target.kind == platform::NotificationTarget::Kind::OpenMeeting ? kOpenMeetingAction : kNewRecordingAction;
}

// The action's parameter, floating; null for an action that takes none.
GVariant* parameter_of(const platform::NotificationTarget& target) {
  if (target.kind == platform::NotificationTarget::Kind::OpenMeeting) return g_variant_new_int64(target.meeting_id);
  return nullptr;
}

GNotification* build(const platform::Notification& notification) {
  GNotification* built = g_notification_new(notification.title.c_str());
  g_notification_set_body(built, notification.body.c_str());
  if (notification.button) {
    const auto& button = *notification.button;
    g_notification_add_button_with_target_value(
        built, button.label.c_str(), detailed_name(action_of(button.target)).c_str(), parameter_of(button.target));
  }
  if (notification.on_click) {
    g_notification_set_default_action_and_target_value(built, detailed_name(action_of(*notification.on_click)).c_str(),
                                                       parameter_of(*notification.on_click));
  }
  return built;
}

}  // namespace

GNotificationNotifier::GNotificationNotifier(GApplication* application, std::shared_ptr<MainThread> main_thread)
    : application_(G_APPLICATION(g_object_ref(application))), main_thread_(std::move(main_thread)) {}

GNotificationNotifier::~GNotificationNotifier() { g_object_unref(application_); }

void GNotificationNotifier::send(const platform::Notification& notification) {
  // Posted rather than run here, so the GApplication calls happen on the main thread; once the
  // loop is closing the notification is dropped.
  main_thread_->post([application = application_, notification] {
    GNotification* built = build(notification);
    // The notification's id is the key: sending again with the same id replaces the earlier one.
    g_application_send_notification(application, notification.id.c_str(), built);
    g_object_unref(built);
  });
}

}  // namespace corvane::gtk
