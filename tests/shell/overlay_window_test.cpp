// The real overlay window of the corvane app as a person meets it, on a
// private X display with a window manager, with and without a compositing
// manager: what the pill and the panel look like on the screen, the pill
// widening under the pointer, and the logo moving the window when dragged
// and opening the panel when clicked. The pointer is driven through XTest;
// screenshots go to the build folder's "screenshots".
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/child_process.h"
#include "support/desktop_session.h"
#include "support/png_file.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DesktopSession;
using testing::Pixels;
using testing::TempDir;
using testing::XDisplay;
using testing::XWindowId;

constexpr const char* kLoaded = "main page loaded";
// The pill's fill where nothing can show through it.
constexpr std::uint32_t kOpaqueFill = 0x131927;
// The logo's centre inside the pill: 1 pixel of border, 4 of padding, half of 37.
constexpr int kLogoX = 1 + 4 + 18;
constexpr int kLogoY = 24;

int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }

// Within a few steps per channel of `rgb` (rounding and dithering aside).
bool near(std::uint32_t pixel, std::uint32_t rgb) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(channel(pixel, shift) - channel(rgb, shift)) > 6) return false;
  }
  return true;
}

std::string hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", pixel);
  return text;
}

class OverlayWindow : public ::testing::Test {
 protected:
  explicit OverlayWindow(DesktopSession::Options options = {}) : session_(options), x_(session_.display()) {}

  // Starts the app and closes its main window so the overlay shows, then
  // waits for the pill page to have compacted it.
  void show_overlay() {
    auto env = session_.environment();
    env["XDG_DATA_HOME"] = data_.path().string();
    app_ =
        std::make_unique<ChildProcess>(CORVANE_APP_PATH, std::vector<std::string>{}, ChildProcess::Options{.env = env});
    ASSERT_TRUE(app_->wait_for_output(kLoaded, 30s)) << app_->output();
    auto main = x_.wait_for_role("main", 5s);
    auto overlay = x_.wait_for_role("overlay", 5s);
    ASSERT_TRUE(main && overlay) << app_->output();
    overlay_ = *overlay;
    x_.move_pointer(1200, 850);
    x_.request_close(*main);
    ASSERT_TRUE(x_.wait_until([&] { return x_.is_viewable(overlay_); }, 5s));
    // GTK gives a hidden window its size when it maps it.
    ASSERT_TRUE(x_.wait_until([&] { return x_.size(overlay_) == std::make_pair(48, 48); }, 15s))
        << x_.size(overlay_).first << "x" << x_.size(overlay_).second;
    // The page paints once the window is mapped.
    std::this_thread::sleep_for(600ms);
  }

  bool size_becomes(int width, int height, std::chrono::milliseconds timeout = 3s) {
    return x_.wait_until([&] { return x_.size(overlay_) == std::make_pair(width, height); }, timeout);
  }

  Pixels on_screen() {
    auto [x, y] = x_.position(overlay_);
    auto [width, height] = x_.size(overlay_);
    return x_.screen_pixels(x, y, width, height);
  }

  void save(const Pixels& pixels, const std::string& name) {
    EXPECT_TRUE(testing::write_png(testing::screenshot_dir() / name, pixels)) << name;
  }

  void hover_logo() {
    auto [x, y] = x_.position(overlay_);
    x_.move_pointer(x + kLogoX - 10, y + kLogoY);
    std::this_thread::sleep_for(50ms);
    x_.move_pointer(x + kLogoX, y + kLogoY);
  }

  DesktopSession session_;
  XDisplay x_;
  TempDir data_;
  std::unique_ptr<ChildProcess> app_;
  XWindowId overlay_ = 0;
};

// Without a compositing manager nothing can be see-through: every corner of
// the window shows the pill's own colour, never black or white.
TEST_F(OverlayWindow, WithoutACompositorThePillFillsItsWindow) {
  ASSERT_FALSE(x_.has_compositor());
  show_overlay();
  Pixels compact = on_screen();
  save(compact, "overlay-window-pill-no-compositor.png");
  ASSERT_EQ(compact.width, 48);
  for (auto [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}, {2, 24}}) {
    EXPECT_TRUE(near(compact.at(x, y), kOpaqueFill)) << x << "," << y << " " << hex(compact.at(x, y));
  }

  hover_logo();
  ASSERT_TRUE(size_becomes(118, 48));
  std::this_thread::sleep_for(500ms);
  Pixels hovered = on_screen();
  save(hovered, "overlay-window-pill-hovered-no-compositor.png");
  for (auto [x, y] : {std::pair{117, 0}, {117, 47}, {0, 0}, {60, 2}}) {
    EXPECT_TRUE(near(hovered.at(x, y), kOpaqueFill)) << x << "," << y << " " << hex(hovered.at(x, y));
  }

  x_.move_pointer(1200, 850);
  EXPECT_TRUE(size_becomes(48, 48)) << "the window compacts after the pointer leaves";
}

TEST_F(OverlayWindow, DraggingTheLogoMovesTheWindowAndAClickOpensThePanel) {
  show_overlay();
  hover_logo();
  ASSERT_TRUE(size_becomes(118, 48));
  auto [start_x, start_y] = x_.position(overlay_);
  int pointer_x = start_x + kLogoX;
  int pointer_y = start_y + kLogoY;
  x_.press_button(1);
  std::this_thread::sleep_for(100ms);
  // Past the 3-pixel threshold the press becomes a drag; the window manager
  // takes over from where the pointer is when the request arrives, so the
  // pointer holds still there for a moment.
  x_.move_pointer(pointer_x + 6, pointer_y + 3);
  std::this_thread::sleep_for(500ms);
  for (int step = 4; step <= 30; ++step) {
    std::this_thread::sleep_for(20ms);
    x_.move_pointer(pointer_x + 2 * step, pointer_y + step);
  }
  std::this_thread::sleep_for(300ms);
  x_.release_button(1);
  std::this_thread::sleep_for(300ms);
  auto [moved_x, moved_y] = x_.position(overlay_);
  EXPECT_NEAR(moved_x - start_x, 54, 3);
  EXPECT_NEAR(moved_y - start_y, 27, 3);
  EXPECT_NE(x_.size(overlay_), std::make_pair(213, 187)) << "a drag does not open the panel";

  hover_logo();
  std::this_thread::sleep_for(200ms);
  x_.press_button(1);
  std::this_thread::sleep_for(80ms);
  x_.release_button(1);
  ASSERT_TRUE(size_becomes(213, 187));
  EXPECT_EQ(x_.position(overlay_), std::make_pair(moved_x, moved_y)) << "a click does not move the window";
  std::this_thread::sleep_for(500ms);
  Pixels panel = on_screen();
  save(panel, "overlay-window-panel-no-compositor.png");
  for (auto [x, y] : {std::pair{0, 0}, {212, 0}, {0, 186}, {212, 186}}) {
    std::uint32_t pixel = panel.at(x, y) & 0xffffff;
    EXPECT_NE(pixel, 0u) << x << "," << y;
    EXPECT_NE(pixel, 0xffffffu) << x << "," << y;
  }
}

class CompositedOverlayWindow : public OverlayWindow {
 protected:
  CompositedOverlayWindow() : OverlayWindow({.compositor = true}) {}
};

// With a compositing manager only the rounded pill is drawn: the corners
// outside its curve are fully transparent, the pill itself nearly opaque.
TEST_F(CompositedOverlayWindow, OnlyTheRoundedPillIsDrawn) {
  ASSERT_TRUE(x_.has_compositor());
  show_overlay();
  Pixels compact = x_.window_pixels(overlay_);
  save(compact, "overlay-window-pill.png");
  ASSERT_EQ(compact.width, 48);
  for (auto [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}}) {
    EXPECT_EQ(compact.at(x, y) >> 24, 0u) << x << "," << y << " " << hex(compact.at(x, y));
  }
  EXPECT_GE(compact.at(24, 2) >> 24, 190u) << hex(compact.at(24, 2));

  hover_logo();
  ASSERT_TRUE(size_becomes(118, 48));
  std::this_thread::sleep_for(500ms);
  Pixels hovered = x_.window_pixels(overlay_);
  save(hovered, "overlay-window-pill-hovered.png");
  EXPECT_EQ(hovered.at(117, 0) >> 24, 0u) << hex(hovered.at(117, 0));
  EXPECT_GE(hovered.at(100, 2) >> 24, 190u) << hex(hovered.at(100, 2));

  x_.press_button(1);
  std::this_thread::sleep_for(80ms);
  x_.release_button(1);
  ASSERT_TRUE(size_becomes(213, 187));
  std::this_thread::sleep_for(500ms);
  Pixels panel = x_.window_pixels(overlay_);
  save(panel, "overlay-window-panel.png");
  EXPECT_EQ(panel.at(0, 0) >> 24, 0u) << hex(panel.at(0, 0));
  EXPECT_GE(panel.at(106, 100) >> 24, 230u) << hex(panel.at(106, 100));
}

}  // namespace
}  // namespace corvane
