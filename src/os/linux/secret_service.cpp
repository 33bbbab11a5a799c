// Secret Service through libsecret's synchronous calls; safe from any thread.
#include <libsecret/secret.h>

#include "platform/credential_store.h"
#include "platform/data_dir.h"

namespace corvane::platform {

namespace {

// A single schema for every call, built once as a function-local static. Items are filed under the
// app identifier with one string attribute, "key", and the entry with a null name ends the
// attribute list.
const SecretSchema* corvane_schema() {
  static const SecretSchema schema = {
      kAppIdentifier,
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Takes ownership of the GError and frees it, so callers can return the text without freeing
// anything. With a null error, as when a store call returns FALSE without setting one, the text
// falls back to a generic message.
std::string take_error_text(GError* error) {
  std::string text = error && error->message ? error->message : "unknown Secret Service error";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& key) override {
    GError* error = nullptr;
    // An error becomes the failure. A null secret with no error means no item is filed under this
    // key, which is returned as an empty optional rather than a failure.
    gchar* secret = secret_password_lookup_sync(corvane_schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) return std::unexpected(take_error_text(error));
    if (!secret) return std::optional<std::string>();
    // The secret is copied into the std::string before libsecret's buffer is released with
    // secret_password_free.
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  std::expected<void, std::string> write(const std::string& key, const std::string& value) override {
    GError* error = nullptr;
    // The label is only what keyring browsers show; lookups and removals match on the "key"
    // attribute, never on the label.
    std::string label = "Corvane: " + key;
    gboolean stored = secret_password_store_sync(corvane_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &error, "key", key.c_str(), nullptr);
    // A FALSE result without a GError still counts as a failure, reported with take_error_text's
    // generic message.
    if (error || !stored) return std::unexpected(take_error_text(error));
    return {};
  }

  std::expected<void, std::string> remove(const std::string& key) override {
    GError* error = nullptr;
    // Whether anything was actually cleared is ignored, so removing a key that was never stored
    // succeeds.
    secret_password_clear_sync(corvane_schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) return std::unexpected(take_error_text(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace corvane::platform
