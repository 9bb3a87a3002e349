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

}  // namespace zvk
