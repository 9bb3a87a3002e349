#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/SettingsStore.h"

namespace zvk {

/// The name under which the password is kept, in the clear by earlier versions or protected.
inline constexpr const char* kPasswordValueName = "Pass";

/// Settings in the Windows registry key the program uses: the key
/// `SettingsKey` below HKEY_CURRENT_USER, text values as registry strings, numbers as 32-bit
/// numbers. Writes wait for Commit(). The protected password, raw bytes under "Pass", is
/// DpapiSecretStore's: reading "Pass" as text finds no plain password in it, and removing "Pass"
/// as text leaves it alone.
class RegistrySettingsStore final : public SettingsStore {
 public:
  ~RegistrySettingsStore() override;

  bool Open(const std::string& key) override;
  std::string ReadText(const std::string& name) override;
  std::int32_t ReadInteger(const std::string& name) override;
  void WriteText(const std::string& name, const std::string& value) override;
  void WriteInteger(const std::string& name, std::int32_t value) override;
  void RemoveText(const std::string& name) override;
  void Commit() override;
  void Close() override;

 private:
  // One staged change: a text, a number, or (neither) the removal of a text value.
  struct Change {
    std::string name;
    std::optional<std::string> text;
    std::optional<std::int32_t> number;
  };

  void* key_ = nullptr;  // the open HKEY
  std::vector<Change> changes_;
};

}  // namespace zvk
