#pragma once

#include <memory>

#include "SimServer.h"
#include "app/Main.h"

namespace zvk::sim {

/// The window's demo: a simulated controller inside the program, with a password made up for
/// this run (none is built into the program), and the window's connection fields pointing at
/// it. It serves until the returned server is destroyed.
std::unique_ptr<SimServer> StartDemoController(TForm1& form);

}  // namespace zvk::sim
