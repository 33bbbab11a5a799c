/*
 * Opens, waits on and closes the libpulse threaded main loop and context that Connection wraps.
 * open() builds the object through the private constructor and connect(), which starts the loop
 * thread before connecting so that state changes can wake the waiting caller. Every wait sleeps on
 * the loop's condition, which the context's and the operation's state callbacks signal, and gives
 * up once the context leaves the good states. The destructor handles both a loop whose thread is
 * running and one that never started.
 */
#include "os/linux/pulse_connection.h"

namespace corvane::platform::pulse {

Expected<std::shared_ptr<Connection>> Connection::open() {
  std::shared_ptr<Connection> connection(new Connection);
  if (auto opened = connection->connect(); !opened) return std::unexpected(opened.error());
  return connection;
}

Connection::~Connection() {
  if (!loop_) return;
  // The loop thread exists only once pa_threaded_mainloop_start succeeded; only then must the
  // context be torn down under the lock and the thread stopped.
  if (running_) {
    {
      MainLoopLock lock(loop_);
      if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
      }
    }
    // Called after the lock is released, as libpulse requires for stopping the loop thread.
    pa_threaded_mainloop_stop(loop_);
  } else if (context_) {
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_free(loop_);
}

Expected<void> Connection::wait(pa_operation* operation) {
  if (!operation) return std::unexpected(last_error());
  pa_operation_set_state_callback(
      operation, [](pa_operation*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    // A broken connection may never finish the operation, so it is cancelled instead of waited on.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
      return std::unexpected(last_error());
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_operation_unref(operation);
  // Even a finished operation counts as failed when the context broke meanwhile.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return std::unexpected(last_error());
  return {};
}

Expected<void> Connection::connect() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return std::unexpected(std::string("Failed to create the audio main loop"));
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Corvane");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "app.corvane.desktop");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Corvane", properties);
  pa_proplist_free(properties);
  if (!context_) return std::unexpected(std::string("Failed to create the audio context"));
  pa_context_set_state_callback(
      context_, [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
  // The loop thread must run before connecting, since the state callback on that thread is what
  // wakes the wait below.
  if (pa_threaded_mainloop_start(loop_) < 0) return std::unexpected(std::string("Failed to start the audio main loop"));
  running_ = true;

  MainLoopLock lock(loop_);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(last_error());
  }
  while (true) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return {};
    if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(last_error());
    pa_threaded_mainloop_wait(loop_);
  }
}

}  // namespace corvane::platform::pulse
