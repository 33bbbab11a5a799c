// Who is recording from the sound server: the capture streams that
// applications have open, as the server describes them. Only the streams'
// descriptions are read, never their audio.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

struct CaptureStreamInfo {
  // The server's id of the stream, unique while the server runs.
  std::uint32_t id = 0;
  // The stream's application properties; empty when the application set none.
  std::string application_name;
  std::string application_id;
  std::string process_binary;
  std::optional<std::int64_t> process_id;
  // What the application calls the stream ("Peak detect", "RecordStream"…).
  std::string media_name;
  // Recording what an output device plays rather than a microphone.
  bool from_monitor = false;
  // Paused by the application: open but not recording.
  bool corked = false;

  bool operator==(const CaptureStreamInfo&) const = default;
};

// Called on the watch's own thread with every capture stream, after each
// change the server announces, and with an empty list whenever the server
// cannot be reached.
using CaptureStreamsChanged = std::function<void(const std::vector<CaptureStreamInfo>&)>;

// Releasing the watch ends it: once the destructor has returned the callback
// is not called again.
class CaptureStreamWatch {
 public:
  virtual ~CaptureStreamWatch() = default;
};

// Follows the capture streams through the server's change notices (nothing
// is polled). When the server goes away (a restart of PulseAudio or
// PipeWire), it reports an empty list and connects again as soon as a server
// answers: it tries again after `retry`, then at doubling intervals up to
// half a minute while none does.
std::unique_ptr<CaptureStreamWatch> watch_capture_streams(CaptureStreamsChanged on_change,
                                                          std::chrono::milliseconds retry = std::chrono::seconds(1));

}  // namespace corvane::platform
