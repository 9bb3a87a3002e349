#include "settings/LibsecretStore.h"

#include <dlfcn.h>
#include <libsecret/secret.h>

namespace zvk {
namespace {

// The few functions used, found in the library at run time; the header gives their types.
struct Libsecret {
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free = nullptr;
  decltype(&g_error_free) freeError = nullptr;
};

template <typename Function>
void Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

const Libsecret& Library() {
  static const Libsecret library = [] {
    Libsecret found;
    void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return found;
    Find(handle, "secret_password_lookup_sync", found.lookup);
    Find(handle, "secret_password_store_sync", found.store);
    Find(handle, "secret_password_clear_sync", found.clear);
    Find(handle, "secret_password_free", found.free);
    Find(handle, "g_error_free", found.freeError);
    return found;
  }();
  if (!library.lookup || !library.store || !library.clear || !library.free || !library.freeError) {
    throw SecretStoreError("No secret service answers: the libsecret library cannot be loaded.");
  }
  return library;
}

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

void ThrowIf(const Libsecret& library, GError* error) {
  if (error == nullptr) return;
  const std::string message = "No secret service answers: " + std::string(error->message);
  library.freeError(error);
  throw SecretStoreError(message);
}

}  // namespace

std::optional<std::string> LibsecretStore::Lookup(const std::string& key, const std::string& name) {
  const Libsecret& library = Library();
  GError* error = nullptr;
  gchar* secret = library.lookup(Schema(), nullptr, &error, "settings-key", key.c_str(), "name",
                                 name.c_str(), nullptr);
  ThrowIf(library, error);
  if (secret == nullptr) return std::nullopt;
  std::string value = secret;
  library.free(secret);
  return value;
}

void LibsecretStore::Store(const std::string& key, const std::string& name,
                           const std::string& secret) {
  const Libsecret& library = Library();
  GError* error = nullptr;
  const std::string label = "ZVK Switcher password (" + key + ")";
  library.store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                "settings-key", key.c_str(), "name", name.c_str(), nullptr);
  ThrowIf(library, error);
}

void LibsecretStore::Clear(const std::string& key, const std::string& name) {
  const Libsecret& library = Library();
  GError* error = nullptr;
  library.clear(Schema(), nullptr, &error, "settings-key", key.c_str(), "name", name.c_str(),
                nullptr);
  ThrowIf(library, error);
}

}  // namespace zvk
