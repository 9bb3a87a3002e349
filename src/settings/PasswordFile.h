#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>

namespace zvk {

/// The longest password line taken. A line without an end (a device, an endless pipe, a file of
/// hundreds of megabytes) must not fill the memory, and no password is this long.
inline constexpr std::size_t kMaxPasswordLine = 4096;

/// A password given as a line (typed, piped, a script's output): the line without the carriage
/// return that Windows editors and some terminals leave before its end.
std::string PasswordLine(std::string line);

/// The first line of `in`, as a password; `source` says where it comes from ("standard input").
/// Throws std::invalid_argument when the line is longer than kMaxPasswordLine.
std::string ReadPasswordLine(std::istream& in, const std::string& source);

/// The sentence for a password line longer than kMaxPasswordLine from `source`.
std::string PasswordLineTooLong(const std::string& source);

/// The first line of a password file. Refused, as ssh refuses a key, when anyone but its owner
/// may read it. Throws std::invalid_argument with a sentence.
std::string ReadPasswordFile(const std::filesystem::path& file);

/// A password a controllers file points to: the environment variable `env` where one is named,
/// else the password file `file` where one is named; nullopt where neither is. `whose` names its
/// owner in the sentences ("rack1", "the MQTT broker"). Throws std::invalid_argument.
std::optional<std::string> PasswordFromEnvOrFile(const std::string& whose, const std::string& env,
                                                 const std::string& file);

}  // namespace zvk
