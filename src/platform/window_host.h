// The application's windows as the core sees them: looked up by label
// ("main", "overlay"), shown, hidden, resized and asked about their state.
// Any thread may call these; the implementation carries each call over to the
// window system's thread and, for queries, waits for the answer. Failures are
// the window system's text (for example when its event loop is gone).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::platform {

class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual std::expected<void, std::string> show() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> hide() = 0;
  // Logical pixels.
  [[nodiscard]] virtual std::expected<void, std::string> set_size(double width, double height) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> unminimize() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> focus() = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> is_minimized() = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> is_visible() = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The window with this label, or null when there is none.
  virtual std::shared_ptr<Window> find(std::string_view label) = 0;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kOverlayWindow = "overlay";

}  // namespace corvane::platform
