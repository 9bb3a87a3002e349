#pragma once

#include <filesystem>
#include <istream>
#include <string>

namespace zvk {

/// A password given as a line (typed, piped, a script's output): the line without the carriage
/// return that Windows editors and some terminals leave before its end.
std::string PasswordLine(std::string line);

/// The first line of `in`, as a password.
std::string ReadPasswordLine(std::istream& in);

/// The first line of a password file. Refused, as ssh refuses a key, when anyone but its owner
/// may read it. Throws std::invalid_argument with a sentence.
std::string ReadPasswordFile(const std::filesystem::path& file);

}  // namespace zvk
