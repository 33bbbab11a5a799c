// The watcher runs on a background thread of its own and the one-shot check
// on the async pool; the event handlers run on the window system's thread.
// Window calls are carried over to that thread by the WindowHost. The only
// lock of ours is the watcher's wake-up lock, held for no window call.
#include "overlay/visibility.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace corvane::overlay {

namespace {

// While the main window is hidden or changes are not reported, the watcher looks again at least
// this often.
constexpr auto kWatchInterval = std::chrono::milliseconds(300);
constexpr auto kMinimiseCheckDelay = std::chrono::milliseconds(300);

// Null when there is no window host, as in the console, or when the host does not know the label.
std::shared_ptr<platform::Window> find_window(const VisibilityContext& context, std::string_view label) {
  auto host = context.window_host();
  return host ? host->find(label) : nullptr;
}

// An unset callback counts as wanted, so the overlay works even when no setting is wired in.
bool wanted(const OverlayWanted& overlay_wanted) { return !overlay_wanted || overlay_wanted(); }

}  // namespace

// Examples: main visible and not minimised with the overlay visible gives Hide. Main minimised,
// even if it reports visible, with the overlay hidden gives Show. When the states already agree
// the result is Nothing, so repeated cycles make no window calls.
OverlayAction decide_overlay(bool main_minimized, bool main_visible, bool overlay_visible, bool overlay_wanted) {
  if (!overlay_wanted) return overlay_visible ? OverlayAction::Hide : OverlayAction::Nothing;
  bool main_shown = main_visible && !main_minimized;
  if (!main_shown && !overlay_visible) return OverlayAction::Show;
  if (main_shown && overlay_visible) return OverlayAction::Hide;
  return OverlayAction::Nothing;
}

bool check_overlay_visibility(platform::WindowHost& host, bool overlay_wanted) {
  auto main = host.find(platform::kMainWindow);
  auto overlay = host.find(platform::kOverlayWindow);
  if (!main || !overlay) return false;
  // A failed query counts as: main not minimised, main visible, overlay not visible.
  bool main_minimized = main->is_minimized().value_or(false);
  bool main_visible = main->is_visible().value_or(true);
  bool overlay_visible = overlay->is_visible().value_or(false);
  switch (decide_overlay(main_minimized, main_visible, overlay_visible, overlay_wanted)) {
    case OverlayAction::Show: (void)overlay->show(); break;
    case OverlayAction::Hide: (void)overlay->hide(); break;
    case OverlayAction::Nothing: break;
  }
  // Uses the same defaulted values, so a failed query leaves the main window counted as shown.
  return main_visible && !main_minimized;
}

void start_visibility_watcher(const VisibilityContext& context) {
  auto host = context.window_host();
  if (!host) return;
  auto wake = context.wake;
  auto overlay_wanted = context.overlay_wanted;
  // The lambda holds its own copies of the host, wake and callback, so it does not depend on the
  // context outliving the call.
  context.start_background([host, wake, overlay_wanted](std::stop_token stop) {
    // Starts false, so the first wait is bounded by the interval even when changes are reported.
    bool main_shown = false;
    while (true) {
      {
        std::unique_lock lock(wake->mutex);
        auto changed = [&] { return wake->changed; };
        // It waits with no timeout only while the main window is shown and change reports arrive,
        // because then a change wakes it. Otherwise it polls at kWatchInterval. A stop request
        // ends either wait.
        if (main_shown && wake->changes_reported) {
          wake->changed_condition.wait(lock, stop, changed);
        } else {
          wake->changed_condition.wait_for(lock, stop, kWatchInterval, changed);
        }
        if (stop.stop_requested()) return;
        // Cleared under the lock before the check, so a change reported during the check sets it
        // again and causes another cycle instead of being lost.
        wake->changed = false;
      }
      // Runs outside the lock, so no window call ever holds the wake-up lock.
      main_shown = check_overlay_visibility(*host, wanted(overlay_wanted));
    }
  });
}

void on_window_state_changed(const VisibilityContext& context) {
  auto& wake = context.wake;
  {
    std::lock_guard lock(wake->mutex);
    wake->changed = true;
    // Stays true once set, which lets the watcher sleep without a timeout from then on.
    wake->changes_reported = true;
  }
  wake->changed_condition.notify_all();
}

void on_main_focus_gained(const VisibilityContext& context) {
  // Hides the overlay whether or not it is wanted.
  if (auto overlay = find_window(context, platform::kOverlayWindow)) (void)overlay->hide();
}

void on_main_focus_lost(const VisibilityContext& context) {
  auto host = context.window_host();
  if (!host) return;
  if (!wanted(context.overlay_wanted)) return;
  // The delay runs on a pool thread, so the event handler returns at once. After the delay, only a
  // minimised main window shows the overlay; focus lost to another application changes nothing.
  context.async_pool.post([host] {
    std::this_thread::sleep_for(kMinimiseCheckDelay);
    auto main = host->find(platform::kMainWindow);
    auto overlay = host->find(platform::kOverlayWindow);
    if (!main || !overlay) return;
    if (main->is_minimized().value_or(false)) (void)overlay->show();
  });
}

void on_main_close_requested(const VisibilityContext& context) {
  // The main window is hidden even when the overlay is not wanted, in which case neither window
  // stays visible.
  if (auto main = find_window(context, platform::kMainWindow)) (void)main->hide();
  if (!wanted(context.overlay_wanted)) return;
  if (auto overlay = find_window(context, platform::kOverlayWindow)) (void)overlay->show();
}

void on_reopened(const VisibilityContext& context) {
  // Unminimises first so that show and focus act on a restored window.
  if (auto main = find_window(context, platform::kMainWindow)) {
    (void)main->unminimize();
    (void)main->show();
    (void)main->focus();
  }
  if (auto overlay = find_window(context, platform::kOverlayWindow)) (void)overlay->hide();
}

}  // namespace corvane::overlay
