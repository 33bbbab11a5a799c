// One connection to the PulseAudio server: libpulse's threaded main loop and
// its context.
//
// Threads: every call into libpulse is made with the main-loop lock held
// (MainLoopLock); the loop's own thread runs libpulse's callbacks with that
// lock held. A caller waiting for an answer sleeps on the loop's condition,
// which the callbacks signal.
#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>

namespace corvane::platform::pulse {

template <class T>
using Expected = std::expected<T, std::string>;

class MainLoopLock {
 public:
  explicit MainLoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~MainLoopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainLoopLock(const MainLoopLock&) = delete;
  MainLoopLock& operator=(const MainLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

inline void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

class Connection {
 public:
  // Connects without ever starting a server: no server means no audio
  // system, and the failure is the server's text ("Connection refused").
  static Expected<std::shared_ptr<Connection>> open();
  // Must not run on the loop's own thread.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // The text of the context's last error.
  std::string last_error() const { return pa_strerror(pa_context_errno(context_)); }

  // With the lock held: waits until `operation` has finished, or fails when
  // it could not be sent or the connection breaks meanwhile.
  Expected<void> wait(pa_operation* operation);

 private:
  Connection() = default;
  Expected<void> connect();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

}  // namespace corvane::platform::pulse
