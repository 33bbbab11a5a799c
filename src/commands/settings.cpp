#include "commands/settings.h"

#include "commands/bound.h"
#include "db/json_forms.h"
#include "db/opened.h"

namespace corvane::commands::settings {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

Result<Json> get_settings(const SettingsContext& context, const Args&) {
  CORVANE_TRY(settings, db::opened(context.settings));
  CORVANE_TRY(all, settings->all());
  return db::to_json(all);
}

Result<Json> get_setting(const SettingsContext& context, const Args& args) {
  CORVANE_TRY(settings, db::opened(context.settings));
  CORVANE_TRY(value, settings->get(args.text("key")));
  return value ? Json(*value) : Json(nullptr);
}

Result<Json> set_setting(const SettingsContext& context, const Args& args) {
  CORVANE_TRY(settings, db::opened(context.settings));
  CORVANE_CHECK(settings->set(args.text("key"), args.text("value")));
  return Json(nullptr);
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, SettingsContext context) {
  dispatcher.add({"get_settings", RunMode::Async, {}, bound(context, get_settings)});
  dispatcher.add({"get_setting", RunMode::Async, {{"key", ArgType::Text}}, bound(context, get_setting)});
  dispatcher.add({"set_setting", RunMode::Async, {{"key", ArgType::Text}, {"value", ArgType::Text}},
                  bound(context, set_setting)});
}

}  // namespace corvane::commands::settings
