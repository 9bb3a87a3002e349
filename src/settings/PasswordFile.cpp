#include "settings/PasswordFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace zvk {

std::string ReadPasswordFile(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    throw std::invalid_argument("The password file " + file.string() + " cannot be read.");
  }
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw std::invalid_argument("The password file " + file.string() +
                                " can be read by others (mode " + mode +
                                "); make it readable by its owner only (chmod 600).");
  }
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    throw std::invalid_argument("The password file " + file.string() + " cannot be read.");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace zvk
