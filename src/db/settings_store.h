// The settings as the app sees them: the settings table, with the API keys
// kept in the credential store instead. A key that an older database still
// holds in the table is read from there until its next write moves it into
// the store (and wipes it from the file). Credential-store calls happen
// outside the database lock; they may be slow, so callers keep them off the
// main thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "platform/credential_store.h"
#include "util/error.h"

namespace corvane::db {

class Database;

// Keys whose values are secrets kept in the credential store.
bool is_secret_setting(std::string_view key);

// What the page may see of a secret: that one is set, and the last four
// characters of a long one ("••••" + them); nothing when none is set.
std::string masked_secret(std::string_view value);

class SettingsStore {
 public:
  // Without a credential store the API keys stay in the table.
  SettingsStore(std::shared_ptr<Database> database, std::shared_ptr<platform::CredentialStore> secrets);

  Result<std::optional<std::string>> get(std::string_view key);
  // Failure for a key the keyring refuses: "Failed to save <key> in the
  // system keyring: " + why.
  Status set(std::string_view key, std::string_view value);
  // Every setting, in key order, the keyring's keys included.
  Result<std::vector<Setting>> all();
  // Moves the keys an older version kept in the table into the keyring,
  // wipes them there and rewrites the file once; a key the keyring refuses
  // stays where it was. Whether the file was rewritten.
  Result<bool> move_secrets_to_keyring();

 private:
  std::shared_ptr<Database> database_;
  std::shared_ptr<platform::CredentialStore> secrets_;
  // One key's saves, in the order they arrive: the keyring write and the
  // wipe of the table's copy go together.
  std::mutex secret_writes_;
};

}  // namespace corvane::db
