#pragma once

#include <filesystem>
#include <string>

namespace zvk {

/// Why someone other than the user (or root) could change a file that decides where passwords
/// go: the file, or a folder on its way, is another user's or writable by others (a folder with
/// the sticky bit, such as /tmp, lets nobody replace another's file). Empty when nobody can;
/// `what` names the file in the sentence ("The controllers file"). Windows guards a user's files
/// with access lists: always empty there. `harm` says what such a person could do ("who could
/// send your passwords elsewhere").
std::string WhyOthersMayChange(const std::filesystem::path& file, const std::string& what,
                               const std::string& harm = "who could send your passwords elsewhere");

}  // namespace zvk
