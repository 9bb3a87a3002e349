#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zvk {

// The factory defaults, as the controller's own configuration forms take them: which forms,
// which fields in which order, and how long the controller is given after each post.

/// Where the default user links point unless configured otherwise.
inline constexpr const char* kDefaultLinkBaseAddress = "http://www.halvorn.example";

/// One form post of a reset: path, "name=value" fields in order, the prefix of its failure
/// message, and the pause after it (with or without handling the window's events).
struct FormPost {
  std::string path;
  std::vector<std::string> fields;
  std::string errorPrefix;
  std::chrono::milliseconds pauseAfter{0};
  bool processEventsAfter = true;
};

enum class ResetStep { OutletNames, PowerRecovery, Links, Delay, AutoPing, Users, Network };

struct ResetAllStep {
  ResetStep step;
  const char* statusText;
};

/// The steps of Reset All after the outlets are switched off, in order.
inline constexpr ResetAllStep kResetAllSteps[] = {
    {ResetStep::OutletNames, "Resetting Outlet Names"},
    {ResetStep::PowerRecovery, "Resetting Power Recovery Options"},
    {ResetStep::Links, "Resetting Links"},
    {ResetStep::Delay, "Resetting Delay and Refresh"},
    {ResetStep::AutoPing, "Resetting AutoPing Targets"},
    {ResetStep::Users, "Resetting Users"},
    {ResetStep::Network, "Resetting Network"},
};

/// The wait after the network reset, while the controller takes its new settings.
inline constexpr std::chrono::milliseconds kNetworkWait{8000};

/// The controller name (none for some types) and the eight outlet names of a type.
std::vector<std::string> UnitNameFields(int controllerType);

/// The four user links of a type: descriptions and addresses on `linkBaseAddress`.
std::vector<std::string> LinkFields(int controllerType, const std::string& linkBaseAddress);

/// Every post of one step, in order.
std::vector<FormPost> PostsOf(ResetStep step, int controllerType,
                              const std::string& linkBaseAddress);

}  // namespace zvk
