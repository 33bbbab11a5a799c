/*
 * Opens a recording stream on the sound server that carries the caller's properties and blocks
 * until the server reports it ready. The stream is created and connected with the threaded main
 * loop locked. A state callback wakes the waiting thread on each state change. The destructor
 * disconnects and releases the stream.
 */
#include "support/call_stream.h"

#include <pulse/pulseaudio.h>

#include <stdexcept>

#include "os/linux/pulse_connection.h"

namespace corvane::testing {

using platform::pulse::Connection;
using platform::pulse::MainLoopLock;

CallStream::CallStream(const CallStreamOptions& options) {
  auto connection = Connection::open();
  if (!connection) throw std::runtime_error("no sound server: " + connection.error());
  connection_ = *connection;
  MainLoopLock lock(connection_->loop());
  pa_proplist* properties = pa_proplist_new();
  for (const auto& [key, value] : options.properties) pa_proplist_sets(properties, key.c_str(), value.c_str());
  pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
  auto* stream = pa_stream_new_with_proplist(connection_->context(), "call", &format, nullptr, properties);
  pa_proplist_free(properties);
  if (!stream) throw std::runtime_error("no stream: " + connection_->last_error());
  stream_ = stream;
  // Each state change signals the main loop, waking the wait below so it can recheck the state.
  pa_stream_set_state_callback(
      stream, [](pa_stream*, void* loop) { platform::pulse::signal_loop(static_cast<pa_threaded_mainloop*>(loop)); },
      connection_->loop());
  auto flags = options.corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS;
  // An empty source passes null, which lets the server pick its default source.
  if (pa_stream_connect_record(stream, options.source.empty() ? nullptr : options.source.c_str(), nullptr, flags) < 0) {
    throw std::runtime_error("cannot record: " + connection_->last_error());
  }
  while (pa_stream_get_state(stream) != PA_STREAM_READY) {
    // A failed or terminated state ends the wait with an error instead of waiting forever.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) throw std::runtime_error(connection_->last_error());
    pa_threaded_mainloop_wait(connection_->loop());
  }
}

CallStream::~CallStream() {
  if (!stream_) return;
  auto* stream = static_cast<pa_stream*>(stream_);
  MainLoopLock lock(connection_->loop());
  // The callback is cleared first so no signal reaches the loop while the stream is torn down.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

}  // namespace corvane::testing
