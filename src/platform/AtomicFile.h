#pragma once

#include <filesystem>
#include <string_view>

namespace zvk {

/// Replaces `target` with `text` in one step: the text goes to a temporary file beside it, is
/// flushed to the disk, renamed over the target, and the folder is flushed too, so a crash at any
/// moment leaves the old file or the new one, never a mix. The file is readable by its owner
/// only; missing folders are created. Temporary files that an earlier, killed replacement of the
/// same target left behind are removed first. False when the file could not be replaced.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view text);

}  // namespace zvk
