/*
 * Turns the text of a TOML controllers file into a ControllersFile, or throws a
 * ControllersFileError that says where the mistake is. Loading first checks that others may not
 * change the file, then reads it and hands the text to the parsing step, which can also be called
 * alone. That step checks the size, prepares the text, lets toml++ parse it and passes each
 * top-level section to its own reader. The readers share small helpers that check a value's type
 * and build errors with path, line and column. An unknown key or section stops the load, and
 * nothing partly read is returned.
 */
#include "fleet/ControllersFile.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "fleet/TomlGuard.h"
#include "link/ControllerAddress.h"
#include "platform/FileTrust.h"
#include "platform/Paths.h"

namespace zvk {
namespace {

namespace fs = std::filesystem;

std::string Where(const fs::path& path, const toml::source_region& source) {
  return PathText(path) + ":" + std::to_string(source.begin.line) + ":" +
         std::to_string(source.begin.column);
}

// The parser's words as a sentence a person acts on; the parser's own words follow it.
std::string PlainSentence(const std::string& words) {
  // The first match wins, so a new test must not stand above a narrower one whose words it shares.
  // The matching depends on toml++'s phrases; words that fit no test get the general sentence at
  // the end.
  const auto says = [&](const char* part) { return words.find(part) != std::string::npos; };
  // A string in plain quotes may not run over a line end, so a missing closing quote shows up as a
  // control character, the line break, or as the end of the file.
  if (says("parsing string") && (says("control characters") || says("end of input"))) {
    return "the text in quotes is not closed on its line";
  }
  if (says("table header") && says("expected ']'")) return "the table's name is not closed with ]";
  if (says("redefine")) return "this name is given twice";
  if (says("floating-point") || says("integer") || says("could not determine value type")) {
    return "a value is text in double quotes (\"127.0.0.1\"), a number, true or false, or a "
           "[list]";
  }
  if (says("expected '='")) return "a name must be followed by = and its value";
  if (says("expected value")) return "the value after = is missing";
  if (says("bare key")) return "a name may hold letters, digits, _ and - only; quote any other";
  return "the file is not TOML there";
}

// The line the mistake is on, and a caret under its column.
std::string Excerpt(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < line && start != std::string_view::npos; ++n) {
    start = text.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  // A position past the last line gives no excerpt; start equal to the size is an empty last line
  // and still gets its caret.
  if (start == std::string_view::npos || start > text.size()) return "";
  std::string shown(text.substr(start, text.find('\n', start) - start));
  if (!shown.empty() && shown.back() == '\r') shown.pop_back();
  // One space for a tab keeps one character per column, so the caret's padding still lines up.
  for (char& c : shown) c = c == '\t' ? ' ' : c;
  const std::size_t before = std::min(column > 0 ? column - 1 : 0, shown.size());
  return "  " + shown + "\n  " + std::string(before, ' ') + "^";
}

ControllersFileError Problem(const fs::path& path, const toml::node& node,
                             const std::string& message) {
  return ControllersFileError(Where(path, node.source()) + ": " + message);
}

// A name comes back in messages, listings and the secret store: a NUL would cut it short.
std::string Name(const fs::path& path, const toml::key& key) {
  const std::string name(key.str());
  if (name.find('\0') != std::string::npos) {
    throw ControllersFileError(Where(path, key.source()) + ": a name holds a NUL character.");
  }
  return name;
}

std::string Text(const fs::path& path, const toml::node& node, const std::string& what) {
  if (const auto* text = node.as_string()) return text->get();
  throw Problem(path, node, what + " must be text in double quotes.");
}

bool Flag(const fs::path& path, const toml::node& node, const std::string& what) {
  if (const auto* flag = node.as_boolean()) return flag->get();
  throw Problem(path, node, what + " must be true or false.");
}

// Starts from the defaults of NamedController and overwrites what the table gives, so a key left
// out keeps its default, such as user admin and port 0.
NamedController ReadController(const fs::path& path, const std::string& name,
                               const toml::node& node) {
  const auto* table = node.as_table();
  if (table == nullptr) throw Problem(path, node, "controller." + name + " must be a table.");
  NamedController c;
  c.name = name;
  for (const auto& [key, value] : *table) {
    const std::string k(key.str());
    const std::string what = "controller." + name + "." + k;
    if (k == "address") {
      c.address = Text(path, value, what);
    } else if (k == "port") {
      const auto* number = value.as_integer();
      // A port written as 443.0 or "443" is no TOML integer and is refused too. The range is
      // checked on the 64-bit value, before it is narrowed to int.
      if (number == nullptr || number->get() < 1 || number->get() > 65535) {
        throw Problem(path, value, what + " must be a number from 1 to 65535.");
      }
      c.port = static_cast<int>(number->get());
    } else if (k == "user") {
      c.user = Text(path, value, what);
    } else if (k == "password_env") {
      c.passwordEnv = Text(path, value, what);
    } else if (k == "password_file") {
      c.passwordFile = Text(path, value, what);
    } else if (k == "ca_file") {
      c.caFile = Text(path, value, what);
    } else if (k == "pin") {
      c.pin = Text(path, value, what);
    } else if (k == "insecure") {
      c.insecure = Flag(path, value, what);
    } else if (k == "password") {
      // The message names the key and where it stands, but does not repeat the value, which is the
      // password itself.
      throw Problem(path, value,
                    "a password is never read from this file: name an environment variable "
                    "with password_env or a file with password_file, or keep it in the secret "
                    "store with 'zvk login " +
                        name + "'.");
    } else {
      throw Problem(path, value, "zvk does not know the key " + what + ".");
    }
  }
  if (c.address.empty()) throw Problem(path, node, "controller." + name + " has no address.");
  try {
    // Parsed here just to find mistakes while the line is known; c.address keeps the text as
    // written, and ConnectionFor parses it again.
    const ControllerAddress address = ParseControllerAddress(c.address);
    // Port 0 stands for not given. A port in the address and an equal port key pass; 8443 in one
    // and 443 in the other are refused. The error thrown here is no AddressError, so it passes the
    // catch below.
    if (address.port != 0 && c.port != 0 && address.port != c.port) {
      throw Problem(path, node, "controller." + name + " names two ports.");
    }
  } catch (const AddressError& e) {
    throw Problem(path, node, e.what());
  }
  return c;
}

void ReadAliases(const fs::path& path, const toml::node& node, ControllersFile& file) {
  const auto* table = node.as_table();
  if (table == nullptr) throw Problem(path, node, "alias must be a table.");
  for (const auto& [key, value] : *table) {
    const std::string name = Name(path, key);
    // TOML refuses a name given twice, so no earlier alias is overwritten. The target is kept as
    // text and not compared with the controllers.
    file.aliases[name] = Text(path, value, "alias." + name);
  }
}

void ReadGroups(const fs::path& path, const toml::node& node, ControllersFile& file) {
  const auto* table = node.as_table();
  if (table == nullptr) throw Problem(path, node, "group must be a table.");
  for (const auto& [key, value] : *table) {
    const std::string name = Name(path, key);
    const std::string what = "group." + name;
    const auto* members = value.as_array();
    if (members == nullptr)
      throw Problem(path, value, what + " must be a list of \"controller:outlets\".");
    auto& group = file.groups[name];
    for (const auto& member : *members) group.push_back(Text(path, member, what));
  }
}

std::vector<std::string> TextList(const fs::path& path, const toml::node& node,
                                  const std::string& what) {
  const auto* items = node.as_array();
  if (items == nullptr) throw Problem(path, node, what + " must be a list of texts.");
  std::vector<std::string> list;
  for (const auto& item : *items) list.push_back(Text(path, item, what));
  return list;
}

// "15s", "500ms", "2m", "1h": from a second to a day.
std::chrono::milliseconds Interval(const fs::path& path, const toml::node& node,
                                   const std::string& what) {
  const std::string text = Text(path, node, what);
  // used is how many characters stod took, so the rest is the unit: "2m" gives 2 and "m", hence 2
  // * 60000 = 120000 ms, and "1.5h" gives 5400000. It is 0 when the text starts with no number or
  // with one outside a double's range.
  std::size_t used = 0;
  double number = -1;
  try {
    number = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  const std::string unit = text.substr(used);
  const double scale = unit == "ms"  ? 1
                       : unit == "s" ? 1e3
                       : unit == "m" ? 6e4
                       : unit == "h" ? 3.6e6
                                     : 0;
  const double millis = number * scale;
  // A bare "15" has an empty unit and so scale 0, and is refused. The range test is written as a
  // negated "inside" so that a NaN, for which such comparisons are false, is refused as well.
  if (used == 0 || scale == 0 || !(millis >= 1000 && millis <= 86'400'000)) {
    throw Problem(path, node,
                  what + " must be a time from 1s to 24h, such as \"15s\", \"2m\" or \"1h\".");
  }
  return std::chrono::milliseconds(static_cast<long long>(millis));
}

void ReadServe(const fs::path& path, const toml::node& node, ServeSettings& serve) {
  const auto* table = node.as_table();
  if (table == nullptr) throw Problem(path, node, "serve must be a table.");
  for (const auto& [key, value] : *table) {
    const std::string k(key.str());
    const std::string what = "serve." + k;
    if (k == "listen") {
      serve.listen = Text(path, value, what);
    } else if (k == "interval") {
      serve.interval = Interval(path, value, what);
    } else if (k == "tls_cert") {
      serve.tlsCert = Text(path, value, what);
    } else if (k == "tls_key") {
      serve.tlsKey = Text(path, value, what);
    } else if (k == "watch_outage_share") {
      const std::optional<double> share = value.value<double>();
      if (!share || !(*share > 0 && *share <= 1)) {
        throw Problem(path, value, what + " must be a number above 0 and at most 1, such as 0.5.");
      }
      serve.watchOutageShare = *share;
    } else if (k == "state_file") {
      serve.stateFile = Text(path, value, what);
    } else if (k == "viewers") {
      serve.viewers = TextList(path, value, what);
    } else if (k == "session_lifetime") {
      serve.sessionLifetime = Interval(path, value, what);
    } else if (k == "basic_auth") {
      const auto* users = value.as_table();
      if (users == nullptr) {
        throw Problem(path, value, what + " must be a table of user = \"bcrypt hash\".");
      }
      for (const auto& [user, hash] : *users) {
        serve.basicAuth[Name(path, user)] = Text(path, hash, what + "." + std::string(user.str()));
      }
    } else {
      throw Problem(path, value, "zvk does not know the key " + what + ".");
    }
  }
}

MqttSettings ReadMqtt(const fs::path& path, const toml::node& node) {
  const auto* table = node.as_table();
  if (table == nullptr) throw Problem(path, node, "mqtt must be a table.");
  MqttSettings mqtt;
  for (const auto& [key, value] : *table) {
    const std::string k(key.str());
    const std::string what = "mqtt." + k;
    // The text keys differ just in the field they fill, so the chain picks the field and one call
    // checks and stores; nullptr leaves the key to the branches below.
    std::string* text = k == "broker"             ? &mqtt.broker
                        : k == "ca_file"          ? &mqtt.caFile
                        : k == "user"             ? &mqtt.user
                        : k == "password_env"     ? &mqtt.passwordEnv
                        : k == "password_file"    ? &mqtt.passwordFile
                        : k == "client_id"        ? &mqtt.clientId
                        : k == "discovery_prefix" ? &mqtt.discoveryPrefix
                        : k == "base_topic"       ? &mqtt.baseTopic
                                                  : nullptr;
    if (text != nullptr) {
      *text = Text(path, value, what);
    } else if (k == "commands") {
      mqtt.commands = TextList(path, value, what);
    } else if (k == "password") {
      throw Problem(path, value,
                    "a password is never read from this file: name an environment variable "
                    "with password_env or a file with password_file.");
    } else {
      throw Problem(path, value, "zvk does not know the key " + what + ".");
    }
  }
  // Checked after the loop, so the final values are tested whether they were given or are
  // defaults, and whatever the order of the keys.
  if (!mqtt.broker.starts_with("mqtt://") && !mqtt.broker.starts_with("mqtts://")) {
    throw Problem(path, node, "mqtt.broker must start with mqtt:// or mqtts://.");
  }
  // # and + are MQTT's wildcards for subscribing; a topic that is published to may not hold them.
  for (const std::string* topic : {&mqtt.baseTopic, &mqtt.discoveryPrefix}) {
    if (topic->empty() || topic->find_first_of("#+") != std::string::npos) {
      throw Problem(path, node, "mqtt topics may not be empty or hold # or +.");
    }
  }
  return mqtt;
}

int Count(const fs::path& path, const toml::node& node, const std::string& what, int most) {
  const auto* number = node.as_integer();
  if (number == nullptr || number->get() < 1 || number->get() > most) {
    throw Problem(path, node, what + " must be a number from 1 to " + std::to_string(most) + ".");
  }
  return static_cast<int>(number->get());
}

// outlet and probe have no default and must be given; the other settings fall back to those of
// WatchSettings.
WatchSettings ReadWatch(const fs::path& path, const std::string& name, const toml::node& node) {
  const auto* table = node.as_table();
  if (table == nullptr) throw Problem(path, node, "watch." + name + " must be a table.");
  WatchSettings w;
  w.name = name;
  for (const auto& [key, value] : *table) {
    const std::string k(key.str());
    const std::string what = "watch." + name + "." + k;
    if (k == "outlet") {
      w.outlet = Text(path, value, what);
    } else if (k == "probe") {
      w.probe = Text(path, value, what);
    } else if (k == "every") {
      w.every = Interval(path, value, what);
    } else if (k == "failures") {
      w.failures = Count(path, value, what, 1000);
    } else if (k == "off_for") {
      w.offFor = Interval(path, value, what);
    } else if (k == "grace") {
      w.grace = Interval(path, value, what);
    } else if (k == "max_cycles") {
      w.maxCycles = Count(path, value, what, 1000);
    } else if (k == "per") {
      w.per = Interval(path, value, what);
    } else {
      throw Problem(path, value, "zvk does not know the key " + what + ".");
    }
  }
  if (w.outlet.empty()) throw Problem(path, node, "watch." + name + " names no outlet.");
  if (w.probe.empty()) throw Problem(path, node, "watch." + name + " has no probe.");
  return w;
}

// The file decides where passwords go: it is read only where nobody else may have written it,
// and only just past the size the parser is given.
std::string ReadTrusted(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    throw ControllersFileError("There is no controllers file at " + PathText(path) + ".");
  }
  if (const std::string why = WhyOthersMayChange(path, "The controllers file"); !why.empty()) {
    throw ControllersFileError(why);
  }
  std::ifstream in(path, std::ios::binary);
  // The buffer is one byte larger than the limit, so a file over the limit yields more than
  // kMaxTomlBytes and ParseControllersFile can refuse it without the whole file being read.
  std::string text(kMaxTomlBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with both the fail and the end-of-file bit set,
  // which is the normal case; failure without end of file is an error.
  if (in.bad() || (!in && !in.eof())) {
    throw ControllersFileError("The controllers file " + PathText(path) + " cannot be read.");
  }
  text.resize(static_cast<std::size_t>(in.gcount()));  // one byte too many is refused later
  return text;
}

}  // namespace

std::optional<ListenAddress> SplitListenAddress(std::string_view text) {
  // The last colon, because an IPv6 host holds colons itself: "[::1]:9742" splits into "[::1]" and
  // "9742", and the brackets come off next.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  ListenAddress address;
  address.host = std::string(text.substr(0, colon));
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  const std::string_view port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  // from_chars reads a minus sign and stops at the first character that is no digit, so "-1" needs
  // the range check and "80x" the check that end is the end of the text.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
      address.port < 0 || address.port > 65535) {
    return std::nullopt;
  }
  return address;
}

const NamedController* ControllersFile::Find(const std::string& name) const {
  // A binary search that needs controllers sorted by name, as ParseControllersFile leaves them.
  // lower_bound gives the first name not less than the wanted one, which may be a different name,
  // hence the comparison after it.
  const auto at = std::lower_bound(
      controllers.begin(), controllers.end(), name,
      [](const NamedController& c, const std::string& wanted) { return c.name < wanted; });
  return at != controllers.end() && at->name == name ? &*at : nullptr;
}

fs::path DefaultControllersFile() { return UserConfigHome() / "zvk" / "controllers.toml"; }

ControllersFile LoadControllersFile(const fs::path& path) {
  return ParseControllersFile(ReadTrusted(path), path);
}

ControllersFile ParseControllersFile(std::string_view text, const fs::path& path) {
  if (text.size() > kMaxTomlBytes) {
    throw ControllersFileError("The controllers file " + PathText(path) + " is larger than " +
                               std::to_string(kMaxTomlBytes >> 20) +
                               " MiB; one for hundreds of controllers takes a few dozen KiB.");
  }
  const TomlForParser prepared = PrepareTomlForParser(text);
  if (prepared.problem) throw ControllersFileError(PathText(path) + ":" + *prepared.problem);
  toml::table root;
  try {
    root = toml::parse(prepared.ascii, PathText(path));
  } catch (const toml::parse_error& e) {
    const std::string words(e.description());
    // The parser saw the prepared text, but the excerpt is cut from the original, so preparing
    // must keep lines and columns in place.
    throw ControllersFileError(
        Where(path, e.source()) + ": " + PlainSentence(words) + " (" + words + ")",
        Excerpt(text, e.source().begin.line, e.source().begin.column));
  }
  ControllersFile file;
  file.path = path;
  for (const auto& [key, value] : root) {
    const std::string section(key.str());
    if (section == "controller") {
      const auto* table = value.as_table();
      if (table == nullptr) throw Problem(path, value, "controller must be a table.");
      // toml++ keeps a table's keys in sorted order, so appending in this order leaves the list
      // sorted for Find.
      for (const auto& [name, entry] : *table) {
        file.controllers.push_back(ReadController(path, Name(path, name), entry));
      }
    } else if (section == "alias") {
      ReadAliases(path, value, file);
    } else if (section == "group") {
      ReadGroups(path, value, file);
    } else if (section == "audit_log") {
      file.auditLog = Text(path, value, section);
    } else if (section == "serve") {
      ReadServe(path, value, file.serve);
    } else if (section == "mqtt") {
      // mqtt has a value once the section is there, even an empty one, which then takes all its
      // defaults.
      file.mqtt = ReadMqtt(path, value);
    } else if (section == "watch") {
      const auto* table = value.as_table();
      if (table == nullptr) throw Problem(path, value, "watch must be a table.");
      for (const auto& [name, entry] : *table) {
        file.watches.push_back(ReadWatch(path, Name(path, name), entry));
      }
    } else {
      throw Problem(path, value, "zvk does not know the section [" + section + "].");
    }
  }
  return file;
}

}  // namespace zvk
