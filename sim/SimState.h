#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace zvk::sim {

struct SimOutlet {
  std::string name;
  bool on = false;
  bool locked = false;
};

/// A form as the controller received it: its path and its fields, decoded, in order.
struct PostedForm {
  std::string path;
  std::vector<std::pair<std::string, std::string>> fields;
};

struct SimLink {
  std::string description;
  std::string address;
};

/// Everything the simulated controller remembers. Text is UTF-8.
struct SimState {
  int model = 9;
  std::string controllerName = "Lab Rack A";
  std::array<SimOutlet, 8> outlets{{{"Web server", true, false},
                                    {"Router", true, false},
                                    {"Switch", true, false},
                                    {"NAS", true, false},
                                    {"Camera", false, false},
                                    {"Desk lamp", false, false},
                                    {"Fan", false, false},
                                    {"Spare", false, false}}};
  std::array<SimLink, 4> links{};
  bool ignoresSwitching = false;  ///< answers outlet requests but leaves the outlets alone
  /// The latest forms posted, in order, and the line of each latest script start as sent
  /// ("002"): at most kRecordCapacity each, so a long run keeps its memory.
  std::vector<PostedForm> forms;
  std::vector<std::string> scriptRuns;
  static constexpr std::size_t kRecordCapacity = 1024;
};

}  // namespace zvk::sim
