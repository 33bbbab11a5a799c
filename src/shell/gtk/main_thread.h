// Carrying work over to the GTK main thread. Window calls and replies to the
// page come from worker threads; GTK and WebKit may only be touched on the
// main thread. Once the event loop is closing, calls fail at once (and
// callers already waiting are released) instead of waiting for a loop that
// will not run again.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace corvane::gtk {

inline constexpr const char* kEventLoopGone = "the window event loop is gone";

class MainThread {
 public:
  // Must be created on the main thread (the owner of GLib's default context).
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == main_id_; }

  // Runs `work` on the main thread and waits for its result. On the main
  // thread itself it runs directly.
  template <class T>
  [[nodiscard]] std::expected<T, std::string> call(std::function<T()> work);

  // Runs `work` on the main thread later; dropped once the loop is closing.
  void post(std::function<void()> work);

  // From here on nothing more is carried over; waiting callers are released.
  void close();
  bool closed() const;

  // Shared with the main loop's watch, which may outlive this object.
  struct Mailbox;

 private:
  bool run_and_wait(std::function<void()> work);

  std::thread::id main_id_;
  std::shared_ptr<Mailbox> mailbox_;
  unsigned watch_id_ = 0;
};

template <class T>
std::expected<T, std::string> MainThread::call(std::function<T()> work) {
  if (is_current()) return work();
  auto result = std::make_shared<std::optional<T>>();
  bool ran = run_and_wait([result, work = std::move(work)] { *result = work(); });
  if (!ran || !result->has_value()) return std::unexpected(std::string(kEventLoopGone));
  return std::move(**result);
}

template <>
inline std::expected<void, std::string> MainThread::call<void>(std::function<void()> work) {
  if (is_current()) {
    work();
    return {};
  }
  if (!run_and_wait(std::move(work))) return std::unexpected(std::string(kEventLoopGone));
  return {};
}

}  // namespace corvane::gtk
