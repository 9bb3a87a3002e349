#pragma once

#include "settings/SettingsStore.h"

namespace zvk {

/// SecretStore over Windows' per-user data protection: the secret is encrypted with
/// CryptProtectData and kept as raw bytes in the registry, beside the settings (the key below
/// HKEY_CURRENT_USER, the name as the value name). Only the same Windows user on the same
/// computer can decrypt it; one copied from elsewhere fails with a sentence.
class DpapiSecretStore final : public SecretStore {
 public:
  std::optional<std::string> Lookup(const std::string& key, const std::string& name) override;
  void Store(const std::string& key, const std::string& name, const std::string& secret) override;
  void Clear(const std::string& key, const std::string& name) override;
};

}  // namespace zvk
