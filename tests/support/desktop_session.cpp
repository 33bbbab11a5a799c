/*
 * Starts a private X desktop for one test and tears it down in reverse order. Xvfb reports the
 * display it picked and dbus-daemon reports its bus address. Only after both are known are openbox
 * and, when asked for, xcompmgr started with the environment built from those two values. Each of
 * these two clients is waited for through an X connection until it appears. A start-up failure
 * throws with that program's output.
 */
#include "support/desktop_session.h"

#include <signal.h>

#include <stdexcept>

#include "support/x_display.h"

namespace corvane::testing {

using namespace std::chrono_literals;

namespace {

// Asks the process to end with SIGTERM and waits at most two seconds before dropping the handle.
// An empty pointer, such as the compositor when none was requested, is skipped.
void stop(std::unique_ptr<ChildProcess>& process) {
  if (!process) return;
  process->signal(SIGTERM);
  process->wait_exit(2s);
  process.reset();
}

}  // namespace

DesktopSession::DesktopSession(Options options) {
  x_server_ = std::make_unique<ChildProcess>(
      "Xvfb", std::vector<std::string>{"-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"},
      ChildProcess::Options{.pipe_on_fd3 = true});
  // Xvfb writes the number it chose to fd 3, so a line "1" becomes display ":1".
  auto number = x_server_->read_fd3_line(10s);
  if (!number) throw std::runtime_error("Xvfb did not start: " + x_server_->output());
  display_ = ":" + *number;

  bus_ = std::make_unique<ChildProcess>(
      "dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=3"},
      ChildProcess::Options{.pipe_on_fd3 = true});
  auto address = bus_->read_fd3_line(10s);
  if (!address) throw std::runtime_error("dbus-daemon did not start: " + bus_->output());
  bus_address_ = *address;

  // environment() reads display_ and bus_address_, so it can only be built after both reads above
  // succeeded.
  auto env = environment();
  window_manager_ = std::make_unique<ChildProcess>("openbox", std::vector<std::string>{"--sm-disable"},
                                                   ChildProcess::Options{.env = env});
  XDisplay x(display_);
  if (!x.wait_until([&] { return x.has_window_manager(); }, 10s)) {
    throw std::runtime_error("openbox did not start: " + window_manager_->output());
  }
  if (options.compositor) {
    compositor_ =
        std::make_unique<ChildProcess>("xcompmgr", std::vector<std::string>{}, ChildProcess::Options{.env = env});
    if (!x.wait_until([&] { return x.has_compositor(); }, 10s)) {
      throw std::runtime_error("xcompmgr did not start: " + compositor_->output());
    }
  }
}

// Reverse of start-up order, so the bus and the X server stay up until the clients that use them
// have been stopped.
DesktopSession::~DesktopSession() {
  stop(compositor_);
  stop(window_manager_);
  stop(bus_);
  stop(x_server_);
}

std::map<std::string, std::string> DesktopSession::environment() const {
  return {{"DISPLAY", display_},
          {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
          {"NO_AT_BRIDGE", "1"},
          {"WAYLAND_DISPLAY", ""}};
}

}  // namespace corvane::testing
