/*
 * Finds the settings key the window program uses, and reads its saved connection from the settings
 * and its password from the secret store.
 */
#include "settings/SavedController.h"

#include <algorithm>

namespace zvk {

std::string DeriveSettingsKey(const std::string& programPath) {
  // Without a separator, npos + 1 is 0 and the whole path is the name. "/opt/zvk2.bin" gives
  // "zvk2", so "2" is appended to the key.
  std::string name = programPath.substr(programPath.find_last_of("/\\") + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  std::string key = "Software\\Halvorn, Inc.\\ZVK Switcher";
  std::copy_if(name.begin(), name.end(), std::back_inserter(key),
               [](char c) { return c >= '0' && c <= '9'; });
  return key;
}

std::string WindowSettingsKey() { return DeriveSettingsKey("zvk-switcher"); }

std::optional<SavedController> ReadSavedController(SettingsStore& settings) {
  if (!settings.Open(WindowSettingsKey())) return std::nullopt;
  SavedController saved;
  try {
    saved = {settings.ReadText("URL"), settings.ReadText("Port"), settings.ReadText("User"),
             settings.ReadText("Pass")};
  } catch (const SettingsError&) {
    // Closed on this path too, so a failed read leaves no store open.
    settings.Close();
    throw;
  }
  settings.Close();
  if (saved.address.empty()) return std::nullopt;
  return saved;
}

std::string ReadSavedPassword(SecretStore& secrets) {
  try {
    return secrets.Lookup(WindowSettingsKey(), "Pass").value_or("");
  } catch (const SecretStoreError&) {
    return "";
  }
}

}  // namespace zvk
