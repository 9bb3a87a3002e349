#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zvk {

/// The zvk command line: runs `arguments` (without the program name) and returns the exit
/// status: 0 done, 1 the controller or the network failed (one line on `err`), 2 a usage error.
/// The password comes from ZVK_PASSWORD or, with --password-stdin, the first line of `in`.
int RunCli(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
           std::ostream& err);

}  // namespace zvk
