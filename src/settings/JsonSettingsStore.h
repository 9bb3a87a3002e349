#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "settings/SettingsStore.h"

namespace zvk {

/// Settings as a JSON file per settings key under the XDG configuration folder:
/// "Software\Halvorn, Inc.\ZVK Switcher2" is "$XDG_CONFIG_HOME/Halvorn, Inc./ZVK Switcher2.json".
/// Text values are JSON strings, numbers JSON integers; values it does not know are kept. Every
/// write replaces the file atomically, readable by its owner only.
class JsonSettingsStore final : public SettingsStore {
 public:
  /// `configHome` empty: $XDG_CONFIG_HOME, else ~/.config.
  explicit JsonSettingsStore(std::filesystem::path configHome = {});

  /// The file that holds a settings key.
  std::filesystem::path FileFor(const std::string& key) const;

  bool Open(const std::string& key) override;
  std::string ReadText(const std::string& name) override;
  std::int32_t ReadInteger(const std::string& name) override;
  void WriteText(const std::string& name, const std::string& value) override;
  void WriteInteger(const std::string& name, std::int32_t value) override;
  void Remove(const std::string& name) override;
  void Close() override;

 private:
  void Commit(const std::string& name);

  std::filesystem::path configHome_;
  std::filesystem::path file_;
  nlohmann::json values_;
};

}  // namespace zvk
