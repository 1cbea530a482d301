// SPDX-License-Identifier: GPL-3.0-or-later
// A pool of worker threads that runs one job per item of a sequence: items
// are handed over and collected in order, each in its own slot of a ring,
// so a producer can read ahead and a consumer write behind with a fixed
// amount of memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace install::files {

class OrderedPool {
 public:
  /// job(slot, worker) does the work of the item in slot (item % slots);
  /// worker (below the number of workers, or 0 on the calling thread) names
  /// the thread, for per-thread scratch memory.
  using Job = std::function<void(uint32_t slot, unsigned worker)>;

  /// Starts up to workers threads (fewer when the system refuses more);
  /// with none, Submit runs the jobs on the calling thread.
  OrderedPool(uint32_t slots, unsigned workers, Job job);
  /// Stops the workers; jobs not yet started are dropped, running ones end.
  ~OrderedPool();
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  /// Hands over items first to first + count - 1, which must follow the
  /// items handed over before, each in its slot and no more than slots
  /// items beyond the oldest one not yet waited for.
  void Submit(uint32_t first, uint32_t count);
  /// Waits until the job of item is done.
  void Wait(uint32_t item);

 private:
  void Work(unsigned worker);

  const uint32_t slots_;
  const Job job_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // items handed over, or stopping
  std::condition_variable item_done_;   // a job ended
  std::vector<uint32_t> done_;          // per slot: 1 + the last item done
  uint32_t submitted_ = 0;              // items handed over
  uint32_t taken_ = 0;                  // items a worker has started on
  bool stopping_ = false;
};

}  // namespace install::files
