#pragma once

#include <map>
#include <utility>

#include "settings/SettingsStore.h"

namespace zvk::test {

/// An in-memory secret store that can play a desktop without a secret service, or one whose
/// service fails.
class FakeSecretStore : public SecretStore {
 public:
  std::optional<std::string> Lookup(const std::string& key, const std::string& name) override {
    Check();
    const auto found = secrets.find({key, name});
    if (found == secrets.end()) return std::nullopt;
    return found->second;
  }
  void Store(const std::string& key, const std::string& name, const std::string& secret) override {
    Check();
    if (refusesWrites) throw SecretStoreError("The secret service refused the password.");
    secrets[{key, name}] = secret;
  }
  void Clear(const std::string& key, const std::string& name) override {
    Check();
    if (refusesWrites) throw SecretStoreError("The secret service refused to forget the password.");
    secrets.erase({key, name});
  }
  bool StoreWithin(const std::string& key, const std::string& name, const std::string& secret,
                   std::chrono::milliseconds) override {
    if (!answers) return false;
    Store(key, name, secret);
    return true;
  }

  bool available = true;
  bool answers = true;         ///< false: a service that takes the call and never answers in time
  bool refusesWrites = false;  ///< true: a service that is there and fails every write
  std::map<std::pair<std::string, std::string>, std::string> secrets;

 private:
  void Check() const {
    if (!available) throw NoSecretService("No secret service answers: none in this test");
  }
};

}  // namespace zvk::test
