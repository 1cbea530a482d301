// SPDX-License-Identifier: GPL-3.0-or-later
// The ordered worker pool: a counter of handed-over items that workers take
// from in turn, and per slot the last item whose job ended.
#include "install/files/ordered_pool.h"

#include <system_error>

namespace install::files {

OrderedPool::OrderedPool(uint32_t slots, unsigned workers, Job job)
    : slots_(slots), job_(std::move(job)), done_(slots, 0) {
  for (unsigned w = 0; w < workers; ++w) {
    try {
      threads_.emplace_back([this, w] { Work(w); });
    } catch (const std::system_error&) {
      break;  // the threads started so far do the work
    }
  }
}

OrderedPool::~OrderedPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void OrderedPool::Submit(uint32_t first, uint32_t count) {
  if (threads_.empty()) {
    for (uint32_t item = first; item < first + count; ++item) {
      job_(item % slots_, 0);
      done_[item % slots_] = item + 1;
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    submitted_ = first + count;
  }
  // One wake-up per batch: a worker that finds more than one item waiting
  // takes them one after the other without sleeping in between.
  if (count > 1)
    work_ready_.notify_all();
  else
    work_ready_.notify_one();
}

void OrderedPool::Wait(uint32_t item) {
  if (threads_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  item_done_.wait(lock, [&] { return done_[item % slots_] == item + 1; });
}

void OrderedPool::Work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
    if (stopping_) return;
    const uint32_t item = taken_++;
    lock.unlock();
    job_(item % slots_, worker);
    lock.lock();
    done_[item % slots_] = item + 1;
    item_done_.notify_one();
  }
}

}  // namespace install::files
