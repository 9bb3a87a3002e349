#pragma once

#include <string>

#include "SimState.h"

namespace zvk::sim {

// The pages a controller of each model serves, carrying exactly the markers by which the
// program reads the status and tells the models apart. Models 0 and 2 serve pages that identify
// nothing.

inline constexpr int kHighestModel = 20;

/// The status page "/index.htm": state and lock bytes, controller and outlet names, and outlet
/// links in the dialect of the model (model 1 speaks the older one).
std::string StatusPage(const SimState& state);

/// The support page "/support.htm".
std::string SupportPage(int model);

/// The register page "/register.htm".
std::string RegisterPage(int model);

}  // namespace zvk::sim
