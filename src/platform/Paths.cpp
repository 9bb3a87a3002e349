/*
 * Finds the configuration folder from environment variables, counting an empty APPDATA or
 * XDG_CONFIG_HOME as unset, and turns paths into UTF-8 text.
 */
#include "platform/Paths.h"

#include <cstdlib>

namespace zvk {

std::filesystem::path UserConfigHome() {
#ifdef _WIN32
  if (const char* appData = std::getenv("APPDATA"); appData != nullptr && *appData != '\0') {
    return appData;
  }
#else
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return xdg;
#endif
  // Windows comes here too when APPDATA gives nothing; without HOME the result is "./.config".
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".config";
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace zvk
