// SPDX-License-Identifier: GPL-3.0-or-later
// Background hashing: one thread hashes from the ring, another fills it
// with what was written without passing through Feed.
#include "install/record/background_hash.h"

#include <algorithm>
#include <cstring>

namespace install::record {
namespace {

// Hashed a piece at a time, so that room comes free as the hash goes; fed
// bytes wait for the hash in a ring of kHashRing bytes.
constexpr size_t kHashChunk = size_t{256} << 10;
constexpr size_t kHashRing = size_t{4} << 20;

}  // namespace

BackgroundHash::BackgroundHash(Digest* hash, int64_t from,
                               const host::drives::File* file,
                               int64_t mark_step)
    : hash_(hash),
      file_(file),
      hashed_(from),
      filled_(from),
      announced_(from),
      mark_step_(mark_step),
      next_mark_(mark_step > 0 ? (from / mark_step + 1) * mark_step : 0),
      ring_(kHashRing) {
  thread_ = std::thread([this] { Run(); });
  if (file_) filler_ = std::thread([this] { Fill(); });
}

BackgroundHash::~BackgroundHash() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  WakeAll();
  if (filler_.joinable()) filler_.join();
  thread_.join();
}

void BackgroundHash::WrittenTo(int64_t end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    announced_ = end;
  }
  announced_more_.notify_one();
}

void BackgroundHash::Feed(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  const int64_t capacity = static_cast<int64_t>(ring_.size());
  while (n > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Once what is to be read back is in the ring, the filler is idle and
    // the free room is this thread's.
    room_or_done_.wait(lock, [&] {
      return failed_ || (filled_ == announced_ && filled_ - hashed_ < capacity);
    });
    if (failed_) return;  // Finish reports it
    const int64_t at = filled_ % capacity;
    const size_t chunk = static_cast<size_t>(
        std::min<int64_t>({static_cast<int64_t>(n),
                           capacity - (filled_ - hashed_), capacity - at}));
    lock.unlock();
    memcpy(ring_.data() + at, p, chunk);
    lock.lock();
    filled_ += static_cast<int64_t>(chunk);
    announced_ = filled_;
    lock.unlock();
    filled_more_.notify_one();
    p += chunk;
    n -= chunk;
  }
}

bool BackgroundHash::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  room_or_done_.wait(lock, [&] { return failed_ || hashed_ == announced_; });
  return !failed_;
}

bool BackgroundHash::TakeMark(int64_t* bytes, std::string* digest) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mark_bytes_ < 0) return false;
  *bytes = mark_bytes_;
  *digest = std::move(mark_digest_);
  mark_bytes_ = -1;
  return true;
}

void BackgroundHash::WaitFor(int64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  room_or_done_.wait(lock, [&] { return failed_ || hashed_ >= bytes; });
}

void BackgroundHash::WakeAll() {
  announced_more_.notify_all();
  filled_more_.notify_all();
  room_or_done_.notify_all();
}

// Reads back what is announced and not yet in the ring, into its free room.
void BackgroundHash::Fill() {
  const int64_t capacity = static_cast<int64_t>(ring_.size());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    announced_more_.wait(lock,
                         [&] { return stopping_ || filled_ < announced_; });
    if (filled_ == announced_ || failed_) return;  // stopping
    room_or_done_.wait(lock,
                       [&] { return failed_ || filled_ - hashed_ < capacity; });
    if (failed_) return;
    const int64_t at = filled_ % capacity;
    const int64_t room =
        std::min<int64_t>({announced_ - filled_, capacity - (filled_ - hashed_),
                           capacity - at, int64_t{kHashChunk}});
    const int64_t from = filled_;
    lock.unlock();
    int64_t got =
        file_->ReadAt(from, ring_.data() + at, static_cast<size_t>(room));
    lock.lock();
    if (got <= 0) {
      failed_ = true;
      lock.unlock();
      WakeAll();
      return;
    }
    filled_ += got;
    filled_more_.notify_one();
    // A feed waits for the reading back to catch up.
    if (filled_ == announced_) room_or_done_.notify_all();
  }
}

void BackgroundHash::Run() {
  const int64_t capacity = static_cast<int64_t>(ring_.size());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    filled_more_.wait(
        lock, [&] { return stopping_ || failed_ || hashed_ < filled_; });
    if (hashed_ == filled_) return;  // stopping, or the filler failed
    const int64_t at = hashed_ % capacity;
    // A piece at a time, so that room comes free as the hash goes.
    const int64_t n = std::min<int64_t>(
        {filled_ - hashed_, capacity - at, int64_t{kHashChunk}});
    const bool marks = mark_step_ > 0 && hashed_ + n >= next_mark_;
    lock.unlock();
    hash_->Update(ring_.data() + at, static_cast<size_t>(n));
    // Only this thread adds to the hash while it runs.
    std::string mark = marks ? hash_->HexDigestSoFar() : std::string();
    lock.lock();
    hashed_ += n;
    if (marks) {
      mark_bytes_ = hashed_;
      mark_digest_ = std::move(mark);
      next_mark_ = (hashed_ / mark_step_ + 1) * mark_step_;
    }
    room_or_done_.notify_all();
  }
}

}  // namespace install::record
