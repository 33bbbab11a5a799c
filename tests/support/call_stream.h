// A stand-in for a calling application: a recording stream on the test's
// sound server (PULSE_SERVER) carrying the properties a real application's
// stream carries. Its samples are never read; it only has to exist.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace corvane::platform::pulse {
class Connection;
}

namespace corvane::testing {

struct CallStreamOptions {
  // Stream properties: application.name, application.process.binary,
  // application.process.id (the stream's own process when left out)…
  std::map<std::string, std::string> properties;
  // The source to record from; the server's default when empty.
  std::string source;
  bool corked = false;
};

class CallStream {
 public:
  // Throws when the stream cannot be made.
  explicit CallStream(const CallStreamOptions& options);
  ~CallStream();
  CallStream(const CallStream&) = delete;
  CallStream& operator=(const CallStream&) = delete;

 private:
  std::shared_ptr<platform::pulse::Connection> connection_;
  void* stream_ = nullptr;
};

}  // namespace corvane::testing
