#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/SettingsStore.h"

namespace zvk::test {

/// The window's settings store of this system (the settings file, or the registry on Windows)
/// for one program file, with what another program or an earlier version could have put there.
/// Everything it stored is gone at the end.
class StoredSettings {
 public:
  explicit StoredSettings(const std::string& program);
  ~StoredSettings();
  StoredSettings(const StoredSettings&) = delete;
  StoredSettings& operator=(const StoredSettings&) = delete;

  SettingsStore& Store();
  void PutText(const std::string& name, const std::string& text);
  void PutNumber(const std::string& name, std::int32_t number);
  /// What the store holds under the name: "text:..." or "number:N"; "absent"; "other" for a
  /// value of any other type (the protected password, for one).
  std::string Get(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// This process's id, for names that tests running at the same time must not share.
int ProcessId();

}  // namespace zvk::test
