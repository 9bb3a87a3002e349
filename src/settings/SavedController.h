#pragma once

#include <optional>
#include <string>

#include "settings/SettingsStore.h"

namespace zvk {

/// "Software\Halvorn, Inc.\ZVK Switcher" followed by the digits of the program file's base name.
std::string DeriveSettingsKey(const std::string& programPath);

/// The settings key of the window program, zvk-switcher, whose saved controller zvk uses.
std::string WindowSettingsKey();

/// The controller the window saved, as typed there, and a password an earlier version left in
/// the settings file (empty when none).
struct SavedController {
  std::string address;
  std::string port;
  std::string user;
  std::string plainPassword;
};

/// What zvk-switcher saved; nullopt when it saved no address. Throws SettingsError.
std::optional<SavedController> ReadSavedController(SettingsStore& settings);

/// The password zvk-switcher keeps for its controller in the secret store; empty when none is
/// kept or no secret service answers.
std::string ReadSavedPassword(SecretStore& secrets);

}  // namespace zvk
