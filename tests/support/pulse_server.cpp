/*
 * Runs a PulseAudio server private to one test through a helper script, which starts or stops it
 * under a folder of the object's TempDir. It also plays files into that server with paplay. The
 * constructor writes the server's command script to script.pa before the first start, so restart
 * can reuse it. The socket address depends only on that folder, so it stays the same across
 * restarts. A failure to start the server or to run pactl throws with the tool's error output.
 */
#include "support/pulse_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"

namespace corvane::testing {

namespace {
const std::filesystem::path kServerScript = std::filesystem::path(CORVANE_SOURCE_DIR) / "tools/pulse-test-server.sh";
}

// Returns empty text when the file cannot be opened.
std::string default_pulse_script() {
  std::ifstream file(std::filesystem::path(CORVANE_SOURCE_DIR) / "tools/pulse-test.pa");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

PulseServer::PulseServer(const std::string& script) {
  // The script goes to disk first because start passes its path to the helper.
  std::ofstream(dir_ / "script.pa") << script;
  start();
  // The socket lies under the server folder, so this address still holds after restart starts a
  // new server there.
  address_ = "unix:" + (dir_ / "server/run/pulse/native").string();
}

PulseServer::~PulseServer() { stop(); }

void PulseServer::restart() {
  stop();
  start();
}

// The helper's outcome is discarded, so stop reports no failure.
void PulseServer::stop() { (void)platform::run_program(kServerScript.string(), {"stop", (dir_ / "server").string()}); }

void PulseServer::start() {
  auto script_path = dir_ / "script.pa";
  auto started =
      platform::run_program(kServerScript.string(), {"start", (dir_ / "server").string(), script_path.string()});
  // When the helper ran but failed, the server's own log is appended to its standard error. When
  // the helper could not be launched at all, only the launch error is reported.
  if (!started || !started->succeeded()) {
    std::ifstream log(dir_ / "server/pulseaudio.log");
    std::stringstream text;
    text << log.rdbuf();
    throw std::runtime_error("could not start PulseAudio: " +
                             (started ? started->standard_error + text.str() : started.error()));
  }
}

// The --server option comes first in every call, so pactl talks to this server and not to one
// named by the environment.
std::string PulseServer::pactl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all{"--server=" + address_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  auto ran = platform::run_program("pactl", all);
  if (!ran || !ran->succeeded()) {
    throw std::runtime_error("pactl failed: " + (ran ? ran->standard_error : ran.error()));
  }
  return ran->standard_output;
}

Playback::Playback(const PulseServer& server, const std::filesystem::path& file, const std::string& sink) {
  std::string server_option = "--server=" + server.address();
  std::string device_option = "--device=" + sink;
  // The option strings are built before fork, so the child only has to call execlp. If paplay
  // cannot be started, the child exits with 127 and simply looks like a player that ended.
  pid_ = fork();
  if (pid_ == 0) {
    execlp("paplay", "paplay", server_option.c_str(), device_option.c_str(), "--latency-msec=20", file.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

// Resets pid_ to -1 so the destructor neither signals nor reaps the finished child, and a second
// wait does nothing.
void Playback::wait() {
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// A player still running is stopped with SIGTERM and then reaped, so no zombie is left.
Playback::~Playback() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace corvane::testing
