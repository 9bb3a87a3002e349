#pragma once

#include <filesystem>
#include <string>

namespace zvk {

/// Why someone other than the user (or root) could change a file that decides where passwords
/// go: the file, or a folder on its way, is another user's or writable by others (a folder with
/// the sticky bit, such as /tmp, lets nobody replace another's file). Empty when nobody can;
/// `what` names the file in the sentence ("The controllers file"). Windows guards a user's files
/// with access lists: always empty there.
std::string WhyOthersMayChange(const std::filesystem::path& file, const std::string& what);

}  // namespace zvk
