#pragma once

#include <filesystem>
#include <string>

namespace zvk {

/// The first line of a password file. Refused, as ssh refuses a key, when anyone but its owner
/// may read it. Throws std::invalid_argument with a sentence.
std::string ReadPasswordFile(const std::filesystem::path& file);

}  // namespace zvk
