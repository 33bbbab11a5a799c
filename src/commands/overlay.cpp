/*
 * Each overlay command works on the window the host finds under the overlay label. Every window
 * handler first looks that window up, then sizes, shows or hides it, and turns a window-system
 * error string into an AppError. The resize commands pick one of the fixed sizes from the overlay
 * sizes header. The two menu commands call the context's callbacks instead of touching the window.
 * register_commands binds each handler to the shared context and registers all eight as async.
 */
#include "commands/overlay.h"

#include "commands/bound.h"
#include "overlay/sizes.h"
#include "platform/window_host.h"

namespace corvane::commands::overlay {

using corvane::overlay::Size;
using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

// Fails both when the source yields no host and when the host has no overlay window, so callers
// can dereference the result.
Result<std::shared_ptr<platform::Window>> overlay_window(const OverlayContext& context) {
  auto host = context.window_host();
  auto window = host ? host->find(platform::kOverlayWindow) : nullptr;
  if (!window) return fail(AppError::general("Overlay window not found"));
  return window;
}

// A success becomes an empty Status; an error string becomes a general AppError.
Status from_window_system(std::expected<void, std::string> outcome) {
  if (!outcome) return fail(AppError::general(std::move(outcome).error()));
  return {};
}

Status set_overlay_size(platform::Window& window, Size size) {
  return from_window_system(window.set_size(size.width, size.height));
}

Result<Json> resize_to(const OverlayContext& context, Size size) {
  CORVANE_TRY(window, overlay_window(context));
  CORVANE_CHECK(set_overlay_size(*window, size));
  return Json(nullptr);
}

// Sizing before showing makes the overlay appear as the idle pill, whatever size it was left at.
// If the resize fails, the window is not shown.
Result<Json> show_overlay(const OverlayContext& context, const Args&) {
  CORVANE_TRY(window, overlay_window(context));
  CORVANE_CHECK(set_overlay_size(*window, corvane::overlay::kIdlePill));
  CORVANE_CHECK(from_window_system(window->show()));
  return Json(nullptr);
}

Result<Json> hide_overlay(const OverlayContext& context, const Args&) {
  CORVANE_TRY(window, overlay_window(context));
  CORVANE_CHECK(from_window_system(window->hide()));
  return Json(nullptr);
}

Result<Json> expand_overlay(const OverlayContext& context, const Args&) {
  return resize_to(context, corvane::overlay::kPanel);
}
Result<Json> compact_overlay(const OverlayContext& context, const Args&) {
  return resize_to(context, corvane::overlay::kCompactPill);
}
Result<Json> collapse_overlay(const OverlayContext& context, const Args&) {
  return resize_to(context, corvane::overlay::kIdlePill);
}

Result<Json> set_overlay_pill_width(const OverlayContext& context, const Args& args) {
  // recording true picks kRecordingPill and false picks kIdlePill.
  return resize_to(context, args.boolean("recording") ? corvane::overlay::kRecordingPill : corvane::overlay::kIdlePill);
}

Result<Json> open_main_window(const OverlayContext& context, const Args&) {
  // Checks that the host source is set before calling it, then that it yields a host, then that
  // the callback is set. Any missing part gives the same error, and nothing is opened.
  if (!context.window_host || !context.window_host() || !context.open_main_window) {
    return fail(AppError::general("Main window not found"));
  }
  context.open_main_window();
  return Json(nullptr);
}

// The quit-time finalisation of a recording runs as with Ctrl+Q.
Result<Json> quit_app(const OverlayContext& context, const Args&) {
  // An unset callback and one that answers false give the same error; the callback runs only when
  // it is set.
  if (!context.quit || !context.quit()) return fail(AppError::general("Quitting needs the desktop app"));
  return Json(nullptr);
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, const OverlayContext& context) {
  dispatcher.add({"show_overlay", RunMode::Async, {}, bound(context, show_overlay)});
  dispatcher.add({"hide_overlay", RunMode::Async, {}, bound(context, hide_overlay)});
  dispatcher.add({"expand_overlay", RunMode::Async, {}, bound(context, expand_overlay)});
  dispatcher.add({"compact_overlay", RunMode::Async, {}, bound(context, compact_overlay)});
  dispatcher.add({"collapse_overlay", RunMode::Async, {}, bound(context, collapse_overlay)});
  dispatcher.add({"open_main_window", RunMode::Async, {}, bound(context, open_main_window)});
  dispatcher.add({"quit_app", RunMode::Async, {}, bound(context, quit_app)});
  // This is the only overlay command with an argument, and that argument is required.
  dispatcher.add({"set_overlay_pill_width",
                  RunMode::Async,
                  {{"recording", ArgType::Boolean}},
                  bound(context, set_overlay_pill_width)});
}

}  // namespace corvane::commands::overlay
