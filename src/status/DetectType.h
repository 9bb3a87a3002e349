#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "link/Task.h"

namespace zvk {

/// Fetches a controller page by path ("/support.htm"); throws the request's failure.
using PageFetcher = std::function<std::string(std::string_view path)>;
/// The same, for a task that awaits the page without holding a thread.
using PageTask = std::function<Task<std::string>(std::string_view path)>;

/// Whether the first `code` in `text` stands at position 11 or later and before `limit`.
bool CodeInWindow(std::string_view code, std::string_view text, std::size_t limit);

/// The memory size printed in front of the first "KiB" of `text`; 0 when unreadable.
int ParseMemorySize(std::string_view text);

/// Identifies the controller model from its support page and, failing that, its register page,
/// writing each finding into `controllerType` as it goes, so a failed request leaves what the
/// rules had found. Does nothing for type 1. Throws what `fetch` throws.
void DetectType(int& controllerType, const PageFetcher& fetch);

/// The same rules as a task, for pages fetched on a Loop.
Task<void> DetectTypeTask(int& controllerType, PageTask fetch);

}  // namespace zvk
