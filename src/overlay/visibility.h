// The policy that keeps the overlay visible exactly while the main window is
// out of sight (hidden or minimised): a watcher every 300 ms, plus the main
// window's focus and close events and the application being re-opened, which
// act at once. Where the window system reports the windows' changes (see
// on_window_state_changed), the watcher sleeps while the main window is shown
// and wakes at the next change, instead of asking every 300 ms. Nothing here reports errors: a failed window query or
// request is ignored and the next watcher cycle converges.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/window_host.h"
#include "util/background.h"
#include "util/task_pool.h"

namespace corvane::overlay {

// How the window system wakes the watcher (one per process).
struct WatcherWake {
  std::mutex mutex;
  std::condition_variable_any changed_condition;
  bool changed = false;
  bool changes_reported = false;  // whether the window system tells us of changes
};

// The windows, null until the shell is attached and in the console.
using WindowHostSource = std::function<std::shared_ptr<platform::WindowHost>()>;

// Whether the user wants the overlay at all (the "overlay_enabled" setting,
// read at each use); without one, it is wanted.
using OverlayWanted = std::function<bool()>;

// What the policy acts on and runs on.
struct VisibilityContext {
  WindowHostSource window_host;
  std::shared_ptr<WatcherWake> wake;
  util::TaskPool& async_pool;              // the one-shot check after focus is lost
  util::StartBackground start_background;  // the watcher
  OverlayWanted overlay_wanted;
};

enum class OverlayAction { Show, Hide, Nothing };

// The watcher's rule: the main window counts as shown when it is visible and
// not minimised; the overlay is shown when it is not, and hidden when it is.
// An overlay the user switched off is only ever hidden.
OverlayAction decide_overlay(bool main_minimized, bool main_visible, bool overlay_visible, bool overlay_wanted = true);

// One watcher cycle on these windows. Skipped when either window is missing.
// Returns whether the main window was shown (the overlay then hidden).
bool check_overlay_visibility(platform::WindowHost& host, bool overlay_wanted = true);

// Starts `watch_overlay_visibility` for the life of the process, when the
// application has windows (the console has none).
void start_visibility_watcher(const VisibilityContext& context);

// Either window was shown, hidden, minimised or restored (called by the
// shell on the window system's thread, for every such change): the watcher
// checks at once. The first call also tells the watcher that changes are
// reported, so that it may sleep while the main window is shown.
void on_window_state_changed(const VisibilityContext& context);

// Main window events (called by the shell on the window system's thread).
void on_main_focus_gained(const VisibilityContext& context);
// Starts a one-shot check: after 300 ms, show the overlay if the main window
// is then minimised.
void on_main_focus_lost(const VisibilityContext& context);
// The close was refused by the shell; hide the main window, show the overlay.
void on_main_close_requested(const VisibilityContext& context);

// The application was launched again: main window unminimised, shown and
// focused, overlay hidden.
void on_reopened(const VisibilityContext& context);

}  // namespace corvane::overlay
