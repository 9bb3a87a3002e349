/*
 * Turns the agent's two kinds of input, name=value lines of text and command-line options, into
 * one map of values. A single static table describes the parameters, and both parsers look a
 * spelling up there and store the value under the entry's main name, so later code need not know
 * which alias or option was used. Values stay text, and numbers and ranges are not checked here.
 * Defaults are not written into the map; FenceValue supplies them on reading, so the map still
 * shows what was really given.
 */
#include "fence/FenceParameters.h"

#include <algorithm>
#include <stdexcept>

namespace zvk {
namespace {

// Compares the whole spelling, so a value attached to the option must be split off first, as
// ParseFenceOptions does. The pointer refers to the static table and stays valid; null means no
// entry has this option.
const FenceParameter* ByOption(std::string_view option) {
  for (const FenceParameter& p : FenceParameters()) {
    for (const char* o : p.options) {
      if (option == o) return &p;
    }
  }
  return nullptr;
}

std::string_view Trimmed(std::string_view text) {
  // Stripping the carriage return lets lines ending in CR LF parse like those ending in LF alone.
  // Line feeds need no care, since the caller has already split on them.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

const std::vector<FenceParameter>& FenceParameters() {
  // Built once, on the first call, and never changed, which is what lets the lookups hand out
  // pointers to its elements. Entries are filled by position, so a new field belongs at the same
  // place in each.
  static const std::vector<FenceParameter> parameters = {
      {"action", {}, {"-o", "--action"}, false, "string", "reboot", "Fencing action"},
      {"ipaddr",
       {"ip"},
       {"-a", "--ip", "--ipaddr"},
       false,
       "string",
       "",
       "IP address or host name of the power controller (not needed where controller names one "
       "of zvk's controllers file)",
       "",
       true},
      {"ipport",
       {},
       {"-u", "--ipport"},
       false,
       "integer",
       "80",
       "TCP port of the controller's web server (443 with ssl)"},
      {"login",
       {"username"},
       {"-l", "--username", "--login"},
       false,
       "string",
       "admin",
       "Login name"},
      {"passwd",
       {"password"},
       {"-p", "--password", "--passwd"},
       false,
       "string",
       "",
       "Login password or passphrase"},
      {"passwd_script",
       {"password_script"},
       {"-S", "--password-script", "--passwd-script"},
       false,
       "string",
       "",
       "Script that prints the password on its first line"},
      {"port",
       {"plug"},
       {"-n", "--plug", "--port"},
       false,
       "string",
       "",
       "Outlet number, list or range (1,3,5-7), or an outlet name"},
      {"ssl",
       {},
       {"-z", "--ssl"},
       true,
       "boolean",
       "0",
       "Use https, checking the controller's certificate"},
      {"ssl_secure",
       {},
       {"--ssl-secure"},
       true,
       "boolean",
       "0",
       "Use https and check the controller's certificate"},
      {"ssl_insecure",
       {},
       {"--ssl-insecure"},
       true,
       "boolean",
       "0",
       "Use https without checking the certificate"},
      {"controller",
       {},
       {"--controller"},
       false,
       "string",
       "",
       "A controller named in zvk's controllers file, instead of ipaddr, login and passwd"},
      {"power_timeout",
       {},
       {"--power-timeout"},
       false,
       "second",
       "20",
       "Seconds to wait for the outlets to reach the state asked for",
       "the wait for the outlets to reach the state asked for"},
      {"power_wait",
       {},
       {"--power-wait"},
       false,
       "second",
       "0",
       "Seconds to wait after switching on or off",
       "the pause after switching"},
      {"delay",
       {},
       {"--delay"},
       false,
       "second",
       "0",
       "Seconds to wait before switching off (off and reboot only)",
       "the delay before switching off"},
      {"stonith_status_sleep",
       {},
       {"--stonith-status-sleep"},
       false,
       "second",
       "1",
       "Seconds between status reads while waiting",
       "the pause between status reads"},
      {"login_timeout",
       {},
       {"--login-timeout"},
       false,
       "second",
       "5",
       "Seconds to wait for the connection to the controller",
       "the wait for a connection to the controller"},
      {"shell_timeout",
       {},
       {"--shell-timeout"},
       false,
       "second",
       "15",
       "Seconds to wait for the controller to answer a request",
       "the wait for each answer of the controller"},
      {"retry_on",
       {},
       {"--retry-on"},
       false,
       "integer",
       "1",
       "How many times to try when the controller cannot be reached"},
      {"verbose",
       {},
       {"-v", "--verbose"},
       true,
       "boolean",
       "0",
       "Show every request on standard error"},
      {"quiet", {}, {"-q", "--quiet"}, true, "boolean", "0", "Print no success messages"},
  };
  return parameters;
}

// Accepts the main name or an alias, case-sensitively: both "port" and "plug" give the entry whose
// name is "port". Use the name of the entry found, not the one passed in, as the key for stored
// values.
const FenceParameter* FindFenceParameter(std::string_view name) {
  for (const FenceParameter& p : FenceParameters()) {
    if (name == p.name) return &p;
    for (const char* alias : p.aliases) {
      if (name == alias) return &p;
    }
  }
  return nullptr;
}

bool IsClusterManagerParameter(std::string_view name) {
  return name == "nodename" || name == "port_as_ip" || name.starts_with("pcmk_") ||
         name.starts_with("CRM_meta_");
}

const std::vector<const char*>& FenceActions() {
  static const std::vector<const char*> actions = {"on",      "off",      "reboot",
                                                   "status",  "list",     "list-status",
                                                   "monitor", "metadata", "validate-all"};
  return actions;
}

FenceValues ParseFenceInput(std::string_view text, std::vector<std::string>& warnings) {
  constexpr std::size_t kMaxWarnings = 10;  // one for each is noise past a few
  std::size_t unknown = 0;
  FenceValues values;
  std::size_t start = 0;
  while (start < text.size()) {
    // The last line may lack a line feed, and find then gives npos. Without the clamp to the
    // text's size, end + 1 would wrap to 0 and the loop would start over forever.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    // Without an equals sign, npos makes substr take the whole line as the name, and the value is
    // empty. Otherwise the first equals sign divides them, so a value may contain more.
    const std::string_view name = Trimmed(line.substr(0, equals));
    std::string_view value =
        equals == std::string_view::npos ? "" : Trimmed(line.substr(equals + 1));
    // One pair of quotes is removed after trimming, so blanks inside them survive. The size check
    // keeps a lone quote, which is both front and back, as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    const FenceParameter* parameter = FindFenceParameter(name);
    // Known names are looked up first, so this silent skip concerns just those the table lacks.
    // They are not counted as unknown either.
    if (parameter == nullptr && IsClusterManagerParameter(name)) continue;
    if (parameter == nullptr) {
      ++unknown;
      if (unknown <= kMaxWarnings) {
        warnings.push_back("the parameter \"" + std::string(name) + "\" is unknown and ignored");
      }
      continue;
    }
    // Repeated parameters overwrite each other, also across aliases: plug=1 followed by port=2
    // leaves "2" under "port". The copy frees the result from the lifetime of text.
    values[parameter->name] = std::string(value);
  }
  // With 13 unknown names, ten get their own warning and this line adds "3 more".
  if (unknown > kMaxWarnings) {
    warnings.push_back(std::to_string(unknown - kMaxWarnings) +
                       " more unknown parameters are ignored");
  }
  return values;
}

// Stricter than ParseFenceInput: an unknown option throws std::invalid_argument instead of causing
// a warning. When an option is repeated, the last one wins.
FenceValues ParseFenceOptions(const std::vector<std::string>& arguments) {
  FenceValues values;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The option alone, without a value written into it: only that part is ever echoed, since
    // the value may be a password.
    std::string option = arguments[i];
    std::optional<std::string> value;
    // "--plug=3" becomes "--plug" and "3", while "-n3" becomes "-n" and "3" in the branch below.
    // "--plug=" gives an empty value that still counts as present, so the next argument is not
    // consumed.
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.erase(equals);
    } else if (option.size() > 2 && option[0] == '-' && option[1] != '-') {
      value = option.substr(2);  // -pVALUE
      option.erase(2);
    }
    const FenceParameter* parameter = ByOption(option);
    if (parameter == nullptr) {
      throw std::invalid_argument("unknown option \"" + option + "\"; see --action=metadata");
    }
    // "-n=3" arrives here with the value "=3", which would otherwise be stored with its equals
    // sign.
    if (value && value->starts_with('=') && !option.starts_with("--")) {
      throw std::invalid_argument("write " + option + " VALUE or " + option +
                                  "VALUE; an = is not part of a short option");
    }
    // Short flags cannot be bundled: "-vq" was split into "-v" with the value "q" and is refused.
    if (parameter->flag && value && !option.starts_with("--")) {
      throw std::invalid_argument("the option " + option + " takes no value");
    }
    if (parameter->flag) {
      // A long flag may carry a value, so "--ssl=0" stores "0"; a bare flag stores "1".
      values[parameter->name] = value.value_or("1");
      continue;
    }
    if (!value) {
      if (i + 1 >= arguments.size()) {
        throw std::invalid_argument("the option " + option + " needs a value");
      }
      // The next argument is taken whatever it looks like, even with a leading dash, and the
      // increment keeps the loop from reading it as an option.
      value = arguments[++i];
    }
    values[parameter->name] = *value;
  }
  return values;
}

// Pass the main name: values are not stored under aliases, so asking for "plug" would miss a given
// "port". A stored value wins even when empty; an empty default counts as none and gives nullopt.
std::optional<std::string> FenceValue(const FenceValues& values, const std::string& name) {
  if (const auto found = values.find(name); found != values.end()) return found->second;
  const FenceParameter* parameter = FindFenceParameter(name);
  if (parameter != nullptr && *parameter->defaultValue != '\0') return parameter->defaultValue;
  return std::nullopt;
}

}  // namespace zvk
