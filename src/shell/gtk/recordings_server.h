// Serves the recordings folder to the page's audio player over HTTP on the
// loopback interface (WebKit's media player cannot load from a custom
// scheme, and reading a whole recording into the page would hold hours of
// audio in memory). The URL carries a random per-process token; only regular
// files whose real path lies inside the recordings folder are served, with
// Range requests (206) for seeking.
//
//   <base_url><percent-encoded absolute path>   e.g. http://127.0.0.1:40123/3f…/%2Fhome%2F…%2F12.wav
//   <base_url><file name>                        e.g. http://127.0.0.1:40123/3f…/12.wav
#pragma once

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace corvane::gtk {

class RecordingsServer {
 public:
  // Any local user can connect to the port, so what a connection may hold is
  // bounded: each wait counts on its own.
  struct Limits {
    // A connection that has not sent a whole request by then is closed.
    std::chrono::seconds request_timeout{5};
    // While a request is answered, the most the client may keep us waiting.
    std::chrono::seconds idle_timeout{30};
    // Open connections; one more makes the oldest still waiting for its
    // request make room, or is closed at once when all are busy answering.
    std::size_t max_connections = 16;
  };

  // Starts serving on a thread of its own; on failure, the reason.
  [[nodiscard]] static std::expected<std::unique_ptr<RecordingsServer>, std::string> start(
      const std::filesystem::path& recordings_dir, Limits limits);
  [[nodiscard]] static std::expected<std::unique_ptr<RecordingsServer>, std::string> start(
      const std::filesystem::path& recordings_dir) {
    return start(recordings_dir, Limits{});
  }
  ~RecordingsServer();
  RecordingsServer(const RecordingsServer&) = delete;
  RecordingsServer& operator=(const RecordingsServer&) = delete;

  // "http://127.0.0.1:<port>", for the page's security policy.
  std::string origin() const;
  // origin() + "/<token>/".
  std::string base_url() const;
  unsigned port() const { return port_; }

  struct State;

 private:
  RecordingsServer() = default;

  std::unique_ptr<State> state_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  unsigned port_ = 0;
};

}  // namespace corvane::gtk
