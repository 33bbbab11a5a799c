/*
 * Tests how the overlay decides whether to show itself, and how the console answers overlay and
 * window commands when no desktop window exists. `decide_overlay` maps whether the main window is
 * minimised, whether it is visible and whether the overlay is visible to one action. An optional
 * fourth argument can switch the overlay off. The command test starts a console process with its
 * own data directory and expects each reply to fail with a fixed message.
 */
#include "overlay/visibility.h"

#include <gtest/gtest.h>

#include "support/console_process.h"
#include "support/temp_dir.h"

namespace corvane::overlay {
namespace {

// The overlay is shown when the main window is minimised or hidden and the overlay is not already
// visible. It is hidden when the main window is visible, not minimised, and the overlay is
// showing. Otherwise nothing happens.
TEST(OverlayPolicy, ShowsTheOverlayExactlyWhileTheMainWindowIsOutOfSight) {
  struct Case {
    bool main_minimized, main_visible, overlay_visible;
    OverlayAction action;
  } cases[] = {
      {false, true, false, OverlayAction::Nothing},  // main shown, overlay hidden
      {false, true, true, OverlayAction::Hide},      // main back: overlay goes
      {true, true, false, OverlayAction::Show},      // minimised
      {true, true, true, OverlayAction::Nothing},   {false, false, false, OverlayAction::Show},  // closed (hidden)
      {false, false, true, OverlayAction::Nothing}, {true, false, false, OverlayAction::Show},
      {true, false, true, OverlayAction::Nothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_overlay(c.main_minimized, c.main_visible, c.overlay_visible), c.action)
        << c.main_minimized << c.main_visible << c.overlay_visible;
  }
}

// With the fourth argument false, a visible overlay is hidden and an invisible one is left alone,
// whatever the main window's state.
TEST(OverlayPolicy, AnOverlaySwitchedOffIsOnlyEverHidden) {
  for (bool main_minimized : {false, true}) {
    for (bool main_visible : {false, true}) {
      EXPECT_EQ(decide_overlay(main_minimized, main_visible, true, false), OverlayAction::Hide);
      EXPECT_EQ(decide_overlay(main_minimized, main_visible, false, false), OverlayAction::Nothing);
    }
  }
}

TEST(OverlayCommands, WithoutAnOverlayWindowEachFailsWithOverlayWindowNotFound) {
  testing::TempDir data;
  // XDG_DATA_HOME points at the temporary directory, so the console gets a data directory of its
  // own.
  testing::ConsoleProcess console({{"XDG_DATA_HOME", data.path().string()}});
  int id = 0;
  for (auto [command, args] : std::initializer_list<std::pair<const char*, Json>>{
           {"show_overlay", Json::object()},
           {"hide_overlay", Json::object()},
           {"expand_overlay", Json::object()},
           {"compact_overlay", Json::object()},
           {"collapse_overlay", Json::object()},
           {"set_overlay_pill_width", {{"recording", true}}},
       }) {
    // Ids rise with each call, one per request.
    Json reply = console.call(++id, command, args);
    EXPECT_EQ(reply["ok"], false) << command;
    EXPECT_EQ(reply["error"], "Overlay window not found") << command;
  }
  // The overlay menu's two other entries need the desktop app as well.
  EXPECT_EQ(console.call(++id, "open_main_window", Json::object())["error"], "Main window not found");
  // Quitting fails with its own message rather than a missing-window one.
  EXPECT_EQ(console.call(++id, "quit_app", Json::object())["error"], "Quitting needs the desktop app");
}

}  // namespace
}  // namespace corvane::overlay
