/*
 * Holds the settings commands' store, which is null when there is no database.
 */
#pragma once

#include <memory>

#include "db/settings_store.h"
#include "protocol/dispatcher.h"

namespace corvane::commands::settings {

struct SettingsContext {
  std::shared_ptr<db::SettingsStore> settings;  // null without a database
};

void register_commands(protocol::Dispatcher& dispatcher, const SettingsContext& context);

}  // namespace corvane::commands::settings
