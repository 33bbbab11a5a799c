// A notification service for one test's session bus: it owns
// org.freedesktop.Notifications, answers Notify like a desktop's service
// would, keeps what it was sent, and can report a button press the way a
// user's click would (the ActionInvoked signal). None is installed here.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  // Pairs of action key and label, as Notify carries them.
  std::vector<std::string> actions;
};

class FakeNotificationServer {
 public:
  // Serves on the bus at `bus_address` until destroyed.
  explicit FakeNotificationServer(const std::string& bus_address);
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  std::vector<ReceivedNotification> received() const;
  // Waits until at least `count` notifications have arrived.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;
  // Reports that the user picked the action `key` of notification `id`.
  void invoke_action(std::uint32_t id, const std::string& key);

  // Called on the server's thread.
  std::uint32_t record(ReceivedNotification notification);

 private:
  void serve(const std::string& bus_address);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedNotification> received_;
  bool ready_ = false;
  std::string failure_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

}  // namespace corvane::testing
