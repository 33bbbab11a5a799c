// A top-level window on a test's X display with the title, owner process
// and class that a browser's window would have, mapped so that the window
// manager lists it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::testing {

struct TitledWindowOptions {
  std::string title;
  std::optional<std::int64_t> process_id;  // _NET_WM_PID; none leaves it unset
  std::string class_name;
};

class TitledWindow {
 public:
  TitledWindow(const std::string& display, const TitledWindowOptions& options);
  ~TitledWindow();
  TitledWindow(const TitledWindow&) = delete;
  TitledWindow& operator=(const TitledWindow&) = delete;

 private:
  void* display_;
  unsigned long window_ = 0;
};

}  // namespace corvane::testing
