// A private desktop for one test: an X server (Xvfb), a window manager
// (openbox), optionally a compositing manager (xcompmgr, for transparent
// windows), and a D-Bus session bus, all ended with the object. Nothing is
// shared with other tests running at the same time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace corvane::testing {

class DesktopSession {
 public:
  struct Options {
    bool compositor = false;
  };
  explicit DesktopSession(Options options);
  DesktopSession() : DesktopSession(Options{}) {}
  ~DesktopSession();

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }
  // DISPLAY and DBUS_SESSION_BUS_ADDRESS for programs started in this
  // session (accessibility bus off, it is not needed and slows start-up).
  std::map<std::string, std::string> environment() const;

 private:
  std::unique_ptr<ChildProcess> x_server_;
  std::unique_ptr<ChildProcess> window_manager_;
  std::unique_ptr<ChildProcess> compositor_;
  std::unique_ptr<ChildProcess> bus_;
  std::string display_;
  std::string bus_address_;
};

}  // namespace corvane::testing
