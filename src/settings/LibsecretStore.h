#pragma once

#include "settings/SettingsStore.h"

namespace zvk {

/// SecretStore over libsecret: the desktop's secret service on the session bus. The library
/// (and GLib with it) is loaded at the first call, not at start-up: most runs of zvk never need
/// it. Where it cannot be loaded, every call fails like a missing secret service.
class LibsecretStore final : public SecretStore {
 public:
  std::optional<std::string> Lookup(const std::string& key, const std::string& name) override;
  void Store(const std::string& key, const std::string& name, const std::string& secret) override;
  /// Asks the secret service without blocking and gives the answer up past `limit`, so that a
  /// prompt nobody answers ("Choose password for new keyring") cannot hold a window's close.
  bool StoreWithin(const std::string& key, const std::string& name, const std::string& secret,
                   std::chrono::milliseconds limit) override;
  void Clear(const std::string& key, const std::string& name) override;
};

}  // namespace zvk
