#include "settings/LibsecretStore.h"

#include <libsecret/secret.h>

namespace zvk {
namespace {

// Secrets are told apart by the settings key and the value name, like the settings themselves.
const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.zvk.Switcher.Password",
                                      SECRET_SCHEMA_NONE,
                                      {{"settings-key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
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

void ThrowIf(GError* error) {
  if (error == nullptr) return;
  const std::string message = "No secret service answers: " + std::string(error->message);
  g_error_free(error);
  throw SecretStoreError(message);
}

}  // namespace

std::optional<std::string> LibsecretStore::Lookup(const std::string& key, const std::string& name) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "settings-key",
                                              key.c_str(), "name", name.c_str(), nullptr);
  ThrowIf(error);
  if (secret == nullptr) return std::nullopt;
  std::string value = secret;
  secret_password_free(secret);
  return value;
}

void LibsecretStore::Store(const std::string& key, const std::string& name,
                           const std::string& secret) {
  GError* error = nullptr;
  const std::string label = "ZVK Switcher password (" + key + ")";
  secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                             nullptr, &error, "settings-key", key.c_str(), "name", name.c_str(),
                             nullptr);
  ThrowIf(error);
}

void LibsecretStore::Clear(const std::string& key, const std::string& name) {
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "settings-key", key.c_str(), "name",
                             name.c_str(), nullptr);
  ThrowIf(error);
}

}  // namespace zvk
