/*
 * Runs a notification service on a D-Bus session bus, on a thread of its own with a private GLib
 * main context. The constructor starts that thread and blocks on the condition variable until
 * serve() has connected, registered the object and claimed the name, or has failed. Incoming calls
 * are dispatched by on_method_call on that thread; each Notify is stored by record() under the
 * mutex, which also wakes wait_for(). The destructor quits the loop, and serve() then releases
 * everything it set up before the thread is joined.
 */
#include "support/fake_notification_server.h"

#include <gio/gio.h>

#include <stdexcept>

namespace corvane::testing {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterfaceXml = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
  </interface>
</node>)xml";

// The "&s" strings point into `parameters` and are copied into std::string when the struct is
// built. The icon, replaces id, hints and timeout are read only to be dropped. The id is left at 0
// for record() to assign.
ReceivedNotification parse_notify(GVariant* parameters) {
  const char *app_name, *icon, *summary, *body;
  guint32 replaces;
  GVariantIter* actions;
  GVariant* hints;
  gint32 timeout;
  // The iterator and the hints variant come back owned by the caller, which is why both are
  // released below.
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                &timeout);
  ReceivedNotification notification{0, app_name, summary, body, {}};
  const char* action;
  while (g_variant_iter_next(actions, "&s", &action)) notification.actions.emplace_back(action);
  g_variant_iter_free(actions);
  g_variant_unref(hints);
  return notification;
}

// Called on the server thread, because the object was registered while that thread's private
// context was the thread default; `data` is the server passed at registration.
void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  auto* server = static_cast<FakeNotificationServer*>(data);
  std::string name = method;
  if (name == "Notify") {
    auto id = server->record(parse_notify(parameters));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "GetCapabilities") {
    // The trailing nullptr ends the string array that "^as" reads.
    const char* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "corvane tests", "1", "1.2"));
  } else {
    // CloseNotification and any other method get an empty reply and leave the recorded
    // notifications unchanged.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

// The lambda copies bus_address, so the thread does not depend on the caller's string.
FakeNotificationServer::FakeNotificationServer(const std::string& bus_address) {
  thread_ = std::thread([this, bus_address] { serve(bus_address); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
  // On failure serve() skips its loop and cleans up by itself, so the join returns promptly before
  // the error is thrown.
  if (!failure_.empty()) {
    lock.unlock();
    thread_.join();
    throw std::runtime_error("fake notification server: " + failure_);
  }
}

// loop_ is set before ready_ and the constructor waited for ready_, so loop_ is non-null here;
// quitting from this thread ends g_main_loop_run on the server thread.
FakeNotificationServer::~FakeNotificationServer() {
  g_main_loop_quit(loop_);
  thread_.join();
}

void FakeNotificationServer::serve(const std::string& bus_address) {
  // Pushing a new context makes the connection and its callbacks belong to this thread rather than
  // to the global default context.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  loop_ = g_main_loop_new(context, FALSE);

  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, &error);
  // Each setup step runs only if the steps before it left `error` unset, so `error` ends up
  // holding the first failure.
  connection_ = error ? nullptr
                      : g_dbus_connection_new_for_address_sync(
                            bus_address.c_str(),
                            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                            nullptr, nullptr, &error);
  // `this` is passed as user data so on_method_call can reach record().
  GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
  guint registration = 0;
  if (connection_) {
    registration =
        g_dbus_connection_register_object(connection_, kPath, node->interfaces[0], &vtable, this, nullptr, &error);
  }
  // Claims the well-known name with the flag noted below, so the call returns at once instead of
  // waiting in a queue. Only a call error stops the server.
  if (registration) {
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", kName, 0x4 /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply) g_variant_unref(reply);
  }
  {
    // failure_ and ready_ are set together under the mutex, so the constructor's wake-up sees both
    // at the same time.
    std::lock_guard lock(mutex_);
    if (error) failure_ = error->message;
    ready_ = true;
  }
  changed_.notify_all();
  // The loop runs until the destructor quits it; after an error the thread goes straight to
  // cleanup.
  if (!error) g_main_loop_run(loop_);
  if (error) g_error_free(error);

  // Teardown undoes setup in reverse. The context is popped before the loop and the context are
  // released.
  if (registration) g_dbus_connection_unregister_object(connection_, registration);
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (node) g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context);
  g_main_loop_unref(loop_);
  g_main_context_unref(context);
}

std::uint32_t FakeNotificationServer::record(ReceivedNotification notification) {
  std::lock_guard lock(mutex_);
  // Ids count from 1 in arrival order, so the third Notify is answered with 3. The notification
  // returned is the copy stored in received_.
  notification.id = static_cast<std::uint32_t>(received_.size() + 1);
  received_.push_back(std::move(notification));
  changed_.notify_all();
  return received_.back().id;
}

// Returns a copy, so callers can read it while the server thread keeps appending.
std::vector<ReceivedNotification> FakeNotificationServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Returns true at once if `count` notifications are already stored, and false if the timeout
// passes first.
bool FakeNotificationServer::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

// Emitted with no destination, so every listener on the bus sees ActionInvoked from the service's
// path and interface. The flush makes sure it has been sent before the test goes on.
void FakeNotificationServer::invoke_action(std::uint32_t id, const std::string& key) {
  g_dbus_connection_emit_signal(connection_, nullptr, kPath, kName, "ActionInvoked",
                                g_variant_new("(us)", id, key.c_str()), nullptr);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

}  // namespace corvane::testing
