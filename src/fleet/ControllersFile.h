#pragma once

#include <chrono>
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

/// How zvkd listens and reads ([serve]); zvk ignores it.
struct ServeSettings {
  std::string listen = "127.0.0.1:9742";
  std::chrono::milliseconds interval{15000};
  std::string tlsCert = {};
  std::string tlsKey = {};
  std::map<std::string, std::string> basicAuth = {};  ///< user -> crypt(3) hash (bcrypt)
  /// Watches hold back when more than this share of them fail at once: an outage upstream.
  double watchOutageShare = 0.5;
  /// Where the watches' counts are kept across restarts; empty: zvkd's state folder.
  std::string stateFile = {};
  /// Users of basic_auth who see the fleet page without switching anything.
  std::vector<std::string> viewers = {};
  /// How long a sign-in on the fleet page lasts.
  std::chrono::milliseconds sessionLifetime{12 * 3600 * 1000};
};

/// serve.listen as its host (an IPv6 address without its brackets) and its port.
struct ListenAddress {
  std::string host;
  int port = 0;
};

/// "127.0.0.1:9742", "[::1]:9742" split at the last colon; nullopt where there is no colon or the
/// port is not a number from 0 to 65535. The host is not checked here.
std::optional<ListenAddress> SplitListenAddress(std::string_view text);

/// A device zvkd watches through a probe, and the outlet it cycles when the device stops
/// answering ([watch.NAME]). zvk ignores it.
struct WatchSettings {
  std::string name;
  std::string outlet;  ///< the command line's outlets: "rack1:router", "rack1:3", a group
  std::string probe;   ///< tcp://host:port, http://... or https://...
  std::chrono::milliseconds every{30000};
  int failures = 3;                                 ///< probes failed in a row that count as down
  std::optional<std::chrono::milliseconds> offFor;  ///< none: the controller's own cycle
  std::chrono::milliseconds grace{300000};          ///< after a cycle, failures do not count
  int maxCycles = 3;                                ///< cycles within `per`, then it gives up
  std::chrono::milliseconds per{3600000};
};

/// zvkd's bridge to an MQTT broker ([mqtt]); zvk ignores it. Its password, like a controller's,
/// comes from password_env, password_file or the secret store (under the name "mqtt").
struct MqttSettings {
  std::string broker = "mqtt://127.0.0.1:1883";  ///< mqtt:// or mqtts://
  std::string caFile = {};
  std::string user = {};
  std::string passwordEnv = {};
  std::string passwordFile = {};
  std::string clientId = "zvkd";
  std::string discoveryPrefix = "homeassistant";
  std::string baseTopic = "zvk";
  std::vector<std::string> commands = {};  ///< "controller:outlets" that MQTT may switch
};

/// The controllers file: named controllers, aliases for an outlet ("db1-psu-a" = "rack1:3") and
/// groups of outlets on several controllers, where the programs keep their audit records, and
/// zvkd's own tables. zvk only reads it.
struct ControllersFile {
  std::filesystem::path path;
  std::vector<NamedController> controllers;  ///< sorted by name
  std::map<std::string, std::string> aliases;
  std::map<std::string, std::vector<std::string>> groups;
  std::string auditLog;  ///< audit_log: a file every action is appended to; empty: none
  ServeSettings serve;
  std::optional<MqttSettings> mqtt;
  std::vector<WatchSettings> watches;  ///< sorted by name

  /// The controller of that name; nullptr when there is none.
  const NamedController* Find(const std::string& name) const;
};

/// The file cannot be used; what() names the file, the line and column where it can, and why.
class ControllersFileError : public std::runtime_error {
 public:
  explicit ControllersFileError(const std::string& message, std::string excerpt = "")
      : std::runtime_error(message), excerpt_(std::move(excerpt)) {}
  /// The line of the file the mistake is on and a caret under it, two lines; empty where the
  /// mistake is not at one place.
  const std::string& Excerpt() const { return excerpt_; }

 private:
  std::string excerpt_;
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
