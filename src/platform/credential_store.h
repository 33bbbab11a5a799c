// The operating system's store for secrets (the API keys). Failures are plain
// texts; the settings store turns them into errors.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace corvane::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret filed under `key`, or none.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> read(const std::string& key) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> write(const std::string& key, const std::string& value) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> remove(const std::string& key) = 0;
};

// The Secret Service (libsecret), schema "app.corvane.desktop", attribute "key".
std::shared_ptr<CredentialStore> make_system_credential_store();

}  // namespace corvane::platform
