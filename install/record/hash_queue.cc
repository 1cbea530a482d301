// SPDX-License-Identifier: GPL-3.0-or-later
// The hash queue: one thread, woken by batches of closed files.
#include "install/record/hash_queue.h"

#include <utility>

#include "install/record/file_hash.h"

namespace install::record {
namespace {

// Closed files waiting for their hash, and the batch that wakes the thread.
constexpr size_t kMaxPendingHashes = 32;
constexpr size_t kHashWakeBatch = 8;

}  // namespace

HashQueue::HashQueue() : thread_([this] { Run(); }) {}

HashQueue::~HashQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HashQueue::Add(Job job) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queued_.size() < kMaxPendingHashes; });
  queued_.push_back(std::move(job));
  const bool wake = queued_.size() >= kHashWakeBatch;
  lock.unlock();
  if (wake) changed_.notify_all();
}

std::vector<HashQueue::Job> HashQueue::Done(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) {
    changed_.notify_all();  // the thread may be waiting for a batch
    changed_.wait(lock, [&] { return queued_.empty() && !busy_; });
  }
  std::vector<Job> done;
  done.swap(done_);
  return done;
}

void HashQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping
    Job job = std::move(queued_.front());
    queued_.erase(queued_.begin());
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    if (HashRange(*job.file, job.from, job.size, job.hash.get()))
      job.digest = job.hash->HexDigest();
    job.file.reset();
    job.hash.reset();
    lock.lock();
    busy_ = false;
    done_.push_back(std::move(job));
    changed_.notify_all();
  }
}

}  // namespace install::record
