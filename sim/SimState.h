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
  bool ignoresSwitching = false;        ///< answers outlet requests but leaves the outlets alone
  std::vector<PostedForm> forms;        ///< every form posted, in order
  std::vector<std::string> scriptRuns;  ///< the line of each script start, as sent ("002")
};

}  // namespace zvk::sim
