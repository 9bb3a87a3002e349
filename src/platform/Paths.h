#pragma once

#include <filesystem>
#include <string>

namespace zvk {

/// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config; on Windows %APPDATA%.
std::filesystem::path UserConfigHome();

/// A path as UTF-8 text for a message, on every platform (Windows paths are wide).
std::string PathText(const std::filesystem::path& path);

}  // namespace zvk
