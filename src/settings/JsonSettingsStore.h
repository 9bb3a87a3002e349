#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "settings/SettingsStore.h"

namespace zvk {

/// Settings as a JSON file per settings key under the XDG configuration folder:
/// "Software\Halvorn, Inc.\ZVK Switcher2" is "$XDG_CONFIG_HOME/Halvorn, Inc./ZVK Switcher2.json".
/// Text values are JSON strings, numbers JSON integers; values it does not know are kept. A commit
/// replaces the whole file in one step (write, flush, rename, flush the folder), readable by its
/// owner only; temporary files that a killed save left behind are removed by the next one.
class JsonSettingsStore final : public SettingsStore {
 public:
  /// `configHome` empty: $XDG_CONFIG_HOME, else ~/.config.
  explicit JsonSettingsStore(std::filesystem::path configHome = {});
  ~JsonSettingsStore() override;

  /// The file that holds a settings key.
  std::filesystem::path FileFor(const std::string& key) const;

  bool Open(const std::string& key) override;
  std::string ReadText(const std::string& name) override;
  std::int32_t ReadInteger(const std::string& name) override;
  void WriteText(const std::string& name, const std::string& value) override;
  void WriteInteger(const std::string& name, std::int32_t value) override;
  void RemoveText(const std::string& name) override;
  void Commit() override;
  void Close() override;

 private:
  void Written(const std::string& name);

  std::filesystem::path configHome_;
  std::filesystem::path file_;
  std::unique_ptr<nlohmann::json> values_;  // out of the header, which many units include
  std::string firstWritten_;  // the first value written since the last commit; empty: none
  bool changed_ = false;
};

}  // namespace zvk
