#pragma once

#include <cstddef>

namespace zvk {

/// Makes the process non-dumpable, as password managers do: it holds the controller's password,
/// so neither a crash's core dump nor another process of the same user may read its memory.
void ProtectFromMemoryDumps();

/// Raises the soft limit of open files to the hard one (65,536 at most) and gives the limit now:
/// a program that holds many sockets should not stop at the usual 1,024. Windows counts sockets
/// apart from files, with no such limit: it answers 65,536.
std::size_t RaiseOpenFileLimit();

}  // namespace zvk
