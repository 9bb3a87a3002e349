#pragma once

#include "settings/SettingsStore.h"

namespace zvk {

/// SecretStore over libsecret: the desktop's secret service on the session bus.
class LibsecretStore final : public SecretStore {
 public:
  std::optional<std::string> Lookup(const std::string& key, const std::string& name) override;
  void Store(const std::string& key, const std::string& name, const std::string& secret) override;
  void Clear(const std::string& key, const std::string& name) override;
};

}  // namespace zvk
