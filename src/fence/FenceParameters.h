#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

/// One parameter of the fence agent, as the cluster's fencing daemon knows it: its name on
/// standard input, the names it is also known by, its command-line options, and what it holds.
struct FenceParameter {
  const char* name;
  std::vector<const char*> aliases;  ///< other names on standard input ("ip" for "ipaddr")
  std::vector<const char*> options;  ///< "-a", "--ip", "--ipaddr"
  bool flag;                         ///< takes no value on the command line
  const char* type;                  ///< "string", "integer", "second", "boolean", "select"
  const char* defaultValue;          ///< "" for none
  const char* shortdesc;
  /// What the parameter is, for a sentence that names it by its meaning where its name would
  /// mislead: the fencing daemon takes any failure that says "timeout" for a time that ran out.
  const char* meaning = "";
  /// The metadata marks it required: a device without it cannot work.
  bool required = false;
};

/// Every parameter, in the order the metadata lists them. The one table both the parsers and
/// the metadata use.
const std::vector<FenceParameter>& FenceParameters();

/// The parameter of that name or alias; nullptr when there is none.
const FenceParameter* FindFenceParameter(std::string_view name);

/// The actions the agent answers.
const std::vector<const char*>& FenceActions();

/// Parameter values by their main name ("ipaddr", never "ip"); flags hold "1".
using FenceValues = std::map<std::string, std::string>;

/// Whether the cluster manager passes this parameter to every agent for its own use ("nodename",
/// "port_as_ip", "pcmk_*", "CRM_meta_*"): taken without a word and never used.
bool IsClusterManagerParameter(std::string_view name);

/// Reads `name=value` lines: blank lines and lines starting with "#" are skipped, a value's
/// surrounding double quotes removed, and the last occurrence of a name wins. An unknown name is
/// ignored with a warning in `warnings`; the cluster manager's own parameters silently.
FenceValues ParseFenceInput(std::string_view text, std::vector<std::string>& warnings);

/// Reads command-line options ("-a HOST", "-aHOST", "--ip=HOST", "--ip HOST", "--ssl"). Throws
/// std::invalid_argument with a sentence for an unknown option or a missing value, naming the
/// option alone, never a value written into it.
FenceValues ParseFenceOptions(const std::vector<std::string>& arguments);

/// The value of a parameter, else its default; nullopt when it has neither.
std::optional<std::string> FenceValue(const FenceValues& values, const std::string& name);

}  // namespace zvk
