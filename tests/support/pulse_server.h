// A private PulseAudio server for one test, started and stopped with
// tools/pulse-test-server.sh, and a player that plays a WAV file into one of
// its sinks.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::testing {

// tools/pulse-test.pa: "speakers" (default sink, 48 kHz stereo), "mic_feed"
// (16 kHz mono) and "microphone" (default source, hears mic_feed).
std::string default_pulse_script();

class PulseServer {
 public:
  // `script`: the server's commands; it must load module-native-protocol-unix.
  explicit PulseServer(const std::string& script = default_pulse_script());
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // The value for PULSE_SERVER.
  const std::string& address() const { return address_; }
  // Runs pactl against this server; its standard output. Throws on failure.
  std::string pactl(const std::vector<std::string>& arguments) const;
  // Ends the server and starts a new one at the same address, as a restart
  // of the user's sound server does.
  void restart();

 private:
  void start();
  void stop();

  TempDir dir_;
  std::string address_;
};

// paplay playing `file` into `sink` until it ends or the player is dropped.
class Playback {
 public:
  Playback(const PulseServer& server, const std::filesystem::path& file, const std::string& sink);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;
  // Waits until the whole file has been played.
  void wait();

 private:
  pid_t pid_ = -1;
};

}  // namespace corvane::testing
