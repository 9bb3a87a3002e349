/*
 * Obtains a password from a stream, a file or an environment variable, and reports failure as
 * std::invalid_argument with a sentence for the user. PasswordFromEnvOrFile picks the source; a
 * file has its permissions checked before its first line is read under the length limit.
 */
#include "settings/PasswordFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/Paths.h"

namespace zvk {

std::string PasswordLine(std::string line) {
  // Takes off one carriage return at most.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string PasswordLineTooLong(const std::string& source) {
  return "The first line of " + source + " is longer than " + std::to_string(kMaxPasswordLine) +
         " bytes: no password is that long.";
}

std::string ReadPasswordLine(std::istream& in, const std::string& source) {
  std::string line;
  // Read byte by byte, so the limit acts before an endless line fills the memory. The int keeps
  // the end of input apart from a byte of 255.
  for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
    // 4096 bytes pass; one more before the newline throws, even a carriage return.
    if (line.size() == kMaxPasswordLine) throw std::invalid_argument(PasswordLineTooLong(source));
    line += static_cast<char>(c);
  }
  return PasswordLine(std::move(line));
}

std::string ReadPasswordFile(const std::filesystem::path& file) {
  std::error_code error;
  [[maybe_unused]] const auto permissions = std::filesystem::status(file, error).permissions();
  if (error) {
    throw std::invalid_argument("The password file " + PathText(file) + " cannot be read.");
  }
#ifndef _WIN32  // Windows guards a user's files with access lists, not these bits
  const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
  // Any group or other bit refuses the file: 0640 leaves 040 and fails, 0600 leaves nothing and
  // passes.
  if ((permissions & others) != std::filesystem::perms::none) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(permissions) & 07777u);
    throw std::invalid_argument("The password file " + PathText(file) +
                                " can be read by others (mode " + mode +
                                "); make it readable by its owner only (chmod 600).");
  }
#endif
  std::ifstream in(file, std::ios::binary);
  // The peek also refuses an empty file; one holding just a newline gives an empty password.
  if (!in || in.peek() == std::char_traits<char>::eof()) {
    throw std::invalid_argument("The password file " + PathText(file) + " cannot be read.");
  }
  return ReadPasswordLine(in, "the password file " + PathText(file));
}

std::optional<std::string> PasswordFromEnvOrFile(const std::string& whose, const std::string& env,
                                                 const std::string& file) {
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    // A named variable that is unset or empty throws; it does not fall back to the file.
    if (value == nullptr || *value == '\0') {
      throw std::invalid_argument("The password of " + whose + " is to come from $" + env +
                                  ", which is not set.");
    }
    return value;
  }
  if (!file.empty()) return ReadPasswordFile(file);
  return std::nullopt;
}

}  // namespace zvk
