#pragma once

#include <cstddef>
#include <functional>

namespace zvk {

/// Runs `work(0)` to `work(count - 1)` on at most `parallel` threads at once and returns when all
/// have ended. `work` must not throw.
void ForEachInParallel(std::size_t count, std::size_t parallel,
                       const std::function<void(std::size_t)>& work);

}  // namespace zvk
