#pragma once

namespace zvk {

/// Makes the process non-dumpable, as password managers do: it holds the controller's password,
/// so neither a crash's core dump nor another process of the same user may read its memory.
void ProtectFromMemoryDumps();

}  // namespace zvk
