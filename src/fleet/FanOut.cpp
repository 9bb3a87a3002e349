/*
 * Spreads numbered jobs over threads that take the next index from one shared counter, so a slow
 * job holds up just its own thread.
 */
#include "fleet/FanOut.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zvk {

void ForEachInParallel(std::size_t count, std::size_t parallel,
                       const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  const std::size_t threads = std::clamp<std::size_t>(parallel, 1, std::max<std::size_t>(count, 1));
  // Each jthread joins when the pool is destroyed, before next goes.
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();  // this thread works too
}

}  // namespace zvk
