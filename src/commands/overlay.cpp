#include "commands/overlay.h"

#include "app/app.h"
#include "overlay/sizes.h"
#include "platform/window_host.h"

namespace corvane::commands::overlay {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;
using corvane::overlay::Size;

namespace {

Result<std::shared_ptr<platform::Window>> overlay_window(App& app) {
  auto host = app.window_host();
  auto window = host ? host->find(platform::kOverlayWindow) : nullptr;
  if (!window) return fail(AppError::general("Overlay window not found"));
  return window;
}

Status from_window_system(std::expected<void, std::string> outcome) {
  if (!outcome) return fail(AppError::general(std::move(outcome).error()));
  return {};
}

Status set_overlay_size(platform::Window& window, Size size) {
  return from_window_system(window.set_size(size.width, size.height));
}

Result<Json> resize_to(App& app, Size size) {
  CORVANE_TRY(window, overlay_window(app));
  CORVANE_CHECK(set_overlay_size(*window, size));
  return Json(nullptr);
}

Result<Json> show_overlay(App& app, const Args&) {
  CORVANE_TRY(window, overlay_window(app));
  CORVANE_CHECK(set_overlay_size(*window, corvane::overlay::kIdlePill));
  CORVANE_CHECK(from_window_system(window->show()));
  return Json(nullptr);
}

Result<Json> hide_overlay(App& app, const Args&) {
  CORVANE_TRY(window, overlay_window(app));
  CORVANE_CHECK(from_window_system(window->hide()));
  return Json(nullptr);
}

Result<Json> expand_overlay(App& app, const Args&) { return resize_to(app, corvane::overlay::kPanel); }
Result<Json> compact_overlay(App& app, const Args&) { return resize_to(app, corvane::overlay::kCompactPill); }
Result<Json> collapse_overlay(App& app, const Args&) { return resize_to(app, corvane::overlay::kIdlePill); }

Result<Json> set_overlay_pill_width(App& app, const Args& args) {
  return resize_to(app, args.boolean("recording") ? corvane::overlay::kRecordingPill : corvane::overlay::kIdlePill);
}

}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"show_overlay", RunMode::Async, {}, show_overlay});
  dispatcher.add({"hide_overlay", RunMode::Async, {}, hide_overlay});
  dispatcher.add({"expand_overlay", RunMode::Async, {}, expand_overlay});
  dispatcher.add({"compact_overlay", RunMode::Async, {}, compact_overlay});
  dispatcher.add({"collapse_overlay", RunMode::Async, {}, collapse_overlay});
  dispatcher.add({"set_overlay_pill_width", RunMode::Async, {{"recording", ArgType::Boolean}}, set_overlay_pill_width});
}

}  // namespace corvane::commands::overlay
