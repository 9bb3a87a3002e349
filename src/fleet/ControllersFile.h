#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

/// A controller with a name of its own, as the controllers file describes it. Its password is
/// never in the file: it comes from `passwordEnv`, `passwordFile` or the secret store.
struct NamedController {
  std::string name;
  std::string address;  ///< any form zvk accepts
  int port = 0;         ///< 0: from the address, else the scheme's
  std::string user = "admin";
  std::string passwordEnv = {};
  std::string passwordFile = {};
  std::string caFile = {};
  std::string pin = {};
  bool insecure = false;
};

/// The controllers file: named controllers, aliases for an outlet ("db1-psu-a" = "rack1:3") and
/// groups of outlets on several controllers. zvk only reads it.
struct ControllersFile {
  std::filesystem::path path;
  std::vector<NamedController> controllers;  ///< sorted by name
  std::map<std::string, std::string> aliases;
  std::map<std::string, std::vector<std::string>> groups;

  /// The controller of that name; nullptr when there is none.
  const NamedController* Find(const std::string& name) const;
};

/// The file cannot be used; what() names the file, the line and column where it can, and why.
class ControllersFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// $XDG_CONFIG_HOME/zvk/controllers.toml, ~/.config/zvk/controllers.toml without it;
/// %APPDATA%\zvk\controllers.toml on Windows.
std::filesystem::path DefaultControllersFile();

/// Reads the file. Throws ControllersFileError for a file that is missing, is not TOML, holds a
/// key zvk does not know, a value of the wrong type, an address zvk cannot read, or a password.
ControllersFile LoadControllersFile(const std::filesystem::path& path);

/// The text of a controllers file read from `path`, parsed and checked as LoadControllersFile
/// does (all but the file's owner and mode). Throws ControllersFileError.
ControllersFile ParseControllersFile(std::string_view text, const std::filesystem::path& path);

}  // namespace zvk
