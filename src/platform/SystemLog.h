#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zvk {

/// The local account the program runs as ("alice"); "uid 1000" where the account has no name.
std::string LocalUserName();

/// One line to the system log under the tag "zvk" (syslog: the journal shows it with
/// `journalctl -t zvk`), at warning level where `failed`; Windows keeps no such log here.
void ToSystemLog(const std::string& line, bool failed);

/// Appends `line` to `file` in one write (O_APPEND, so lines of several programs never mix),
/// creating it readable by its owner only. Empty when it went; else why not, as a sentence's end
/// ("permission denied").
std::string AppendWhole(const std::filesystem::path& file, std::string_view line);

}  // namespace zvk
