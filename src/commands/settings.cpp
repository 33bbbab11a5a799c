/*
 * Exposes the settings store through three commands: read all, read one and write one. Each
 * command first needs the store to be present and opened. Both reads pass secret settings through
 * masked_secret before answering, so the list and the single read show a secret key the same way.
 */
#include "commands/settings.h"

#include "commands/bound.h"
#include "db/json_forms.h"
#include "db/opened.h"
#include "db/settings_store.h"

namespace corvane::commands::settings {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

// The API keys are write-only for the page: it learns that one is set,
// never the key itself.
Result<Json> get_settings(const SettingsContext& context, const Args&) {
  // Fails when the store is missing or not opened.
  CORVANE_TRY(settings, db::opened(context.settings));
  CORVANE_TRY(all, settings->all());
  // Each secret setting's value is replaced before the list is turned into JSON.
  for (auto& setting : all) {
    if (db::is_secret_setting(setting.key)) setting.value = db::masked_secret(setting.value);
  }
  return db::to_json(all);
}

Result<Json> get_setting(const SettingsContext& context, const Args& args) {
  CORVANE_TRY(settings, db::opened(context.settings));
  auto key = args.text("key");
  CORVANE_TRY(value, settings->get(key));
  // An unset key answers null, not an empty string.
  if (!value) return Json(nullptr);
  return Json(db::is_secret_setting(key) ? db::masked_secret(*value) : *value);
}

Result<Json> set_setting(const SettingsContext& context, const Args& args) {
  CORVANE_TRY(settings, db::opened(context.settings));
  // The value is written as given; writing applies no secret check here.
  CORVANE_CHECK(settings->set(args.text("key"), args.text("value")));
  return Json(nullptr);
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, const SettingsContext& context) {
  dispatcher.add({"get_settings", RunMode::Async, {}, bound(context, get_settings)});
  dispatcher.add({"get_setting", RunMode::Async, {{"key", ArgType::Text}}, bound(context, get_setting)});
  dispatcher.add(
      {"set_setting", RunMode::Async, {{"key", ArgType::Text}, {"value", ArgType::Text}}, bound(context, set_setting)});
}

}  // namespace corvane::commands::settings
