/*
 * Routes the two API-key settings to a platform credential store when one is given, and every
 * other key to the database. Reading a secret tries the keyring first and falls back to the table
 * when the keyring holds nothing or fails. Writing a secret goes to the keyring and then wipes any
 * copy in the table. move_secrets_to_keyring does that move for values already stored in the
 * table, and all() lays keyring values over the key-sorted table listing.
 */
#include "db/settings_store.h"

#include <algorithm>
#include <array>

#include "db/connection.h"
#include "util/log.h"

namespace corvane::db {

namespace {

constexpr const char* kTarget = "corvane::db::settings";
constexpr std::array<std::string_view, 2> kSecretKeys = {"openai_api_key", "anthropic_api_key"};

}  // namespace

bool is_secret_setting(std::string_view key) { return std::ranges::find(kSecretKeys, key) != kSecretKeys.end(); }

std::string masked_secret(std::string_view value) {
  // A short value would be mostly given away by its last four characters.
  constexpr std::size_t kShownFrom = 12;
  if (value.empty()) return "";
  std::string masked = "••••";
  // A 20-character value shows as the dots plus its last four characters; an 11-character one
  // shows as the dots alone.
  if (value.size() >= kShownFrom) masked += value.substr(value.size() - 4);
  return masked;
}

SettingsStore::SettingsStore(std::shared_ptr<Database> database, std::shared_ptr<platform::CredentialStore> secrets)
    : database_(std::move(database)), secrets_(std::move(secrets)) {}

Result<std::optional<std::string>> SettingsStore::get(std::string_view key) {
  if (secrets_ && is_secret_setting(key)) {
    auto stored = secrets_->read(std::string(key));
    // The read answers an optional value. An empty one, or a failed read, falls through to the
    // table.
    if (stored && *stored) return *stored;
    if (!stored) log::warn(kTarget, "credential store unavailable while reading {}: {}", key, stored.error());
  }
  return database_->get_setting(key);
}

Status SettingsStore::set(std::string_view key, std::string_view value) {
  if (!secrets_ || !is_secret_setting(key)) return database_->set_setting(key, value);
  // The lock holds across the keyring write and the table wipe, so concurrent secret writes run
  // one after the other.
  std::lock_guard in_order(secret_writes_);
  // When the keyring write fails, the error is returned and any copy in the table is left as it
  // was.
  if (auto written = secrets_->write(std::string(key), std::string(value)); !written) {
    return fail(AppError::general("Failed to save " + std::string(key) + " in the system keyring: " + written.error()));
  }
  // The key an older version kept in the table must not stay readable there.
  return database_->wipe_setting(key);
}

Result<bool> SettingsStore::move_secrets_to_keyring() {
  if (!secrets_) return false;
  bool moved = false;
  for (std::string_view key : kSecretKeys) {
    CORVANE_TRY(value, database_->get_setting(key));
    if (!value || value->empty()) continue;
    if (auto written = secrets_->write(std::string(key), *value); !written) {
      // A failed write leaves the value in the table, so a later call can try again.
      log::warn(kTarget, "could not move {} into the keyring: {}", key, written.error());
      continue;
    }
    CORVANE_CHECK(database_->wipe_setting(key));
    moved = true;
  }
  // One vacuum after all the wipes, and only when something moved.
  if (moved) CORVANE_CHECK(database_->vacuum());
  return moved;
}

Result<std::vector<Setting>> SettingsStore::all() {
  CORVANE_TRY(settings, database_->get_all_settings());
  if (!secrets_) return settings;
  for (std::string_view key : kSecretKeys) {
    auto stored = secrets_->read(std::string(key));
    if (!stored) {
      log::warn(kTarget, "credential store unavailable while reading {}: {}", key, stored.error());
      continue;
    }
    if (!*stored) continue;
    // The binary search relies on the rows being sorted by key, as get_all_settings orders them.
    // Inserting at place keeps that order, and a keyring value replaces the table's value for the
    // same key.
    auto place =
        std::ranges::lower_bound(settings, key, {}, [](const Setting& s) -> std::string_view { return s.key; });
    if (place != settings.end() && place->key == key) {
      place->value = **stored;
    } else {
      settings.insert(place, Setting{std::string(key), **stored});
    }
  }
  return settings;
}

}  // namespace corvane::db
