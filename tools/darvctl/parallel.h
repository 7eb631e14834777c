// Bounded parallel loops over an index range.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace darvctl {

// Runs `work` for every index with at most `workers` at once.
template <class F>
void Parallel(std::size_t count, int workers, F work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(workers, 1)));
  for (std::size_t t = 0; t < n; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace darvctl
