#include "commands/settings.h"

#include "app/app.h"
#include "db/json_forms.h"
#include "db/settings_store.h"

namespace corvane::commands::settings {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;

namespace {

Result<Json> get_settings(App& app, const Args&) {
  CORVANE_TRY(settings, app.settings());
  CORVANE_TRY(all, settings->all());
  return db::to_json(all);
}

Result<Json> get_setting(App& app, const Args& args) {
  CORVANE_TRY(settings, app.settings());
  CORVANE_TRY(value, settings->get(args.text("key")));
  return value ? Json(*value) : Json(nullptr);
}

Result<Json> set_setting(App& app, const Args& args) {
  CORVANE_TRY(settings, app.settings());
  CORVANE_CHECK(settings->set(args.text("key"), args.text("value")));
  return Json(nullptr);
}

}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"get_settings", RunMode::Async, {}, get_settings});
  dispatcher.add({"get_setting", RunMode::Async, {{"key", ArgType::Text}}, get_setting});
  dispatcher.add({"set_setting", RunMode::Async, {{"key", ArgType::Text}, {"value", ArgType::Text}}, set_setting});
}

}  // namespace corvane::commands::settings
