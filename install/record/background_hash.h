// SPDX-License-Identifier: GPL-3.0-or-later
// Hashing a file beside its writing, on threads of their own, through a
// ring of fixed size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/drives/file_system.h"
#include "install/record/digest.h"

namespace install::record {

/// Bytes a kernel transfer into a recorded file moves at most, and the bytes
/// a recorded file takes before its hash moves beside the writing: a file
/// this small is hashed in one go, a larger one beside its copy or its
/// expansion.
inline constexpr int64_t kKernelHashStep = int64_t{16} << 20;

/// Hashes what is written to a file, in order, on a thread of its own, from
/// a ring of fixed size. Bytes the caller writes it hands over (Feed: they
/// are copied into the ring; it waits while the ring is full). Bytes the
/// caller does not see (a kernel copy, or what was written before the hash
/// began) it announces (WrittenTo), and a second thread reads them back into
/// the ring from the file being written, by reads that leave its position
/// alone. Reading back and hashing then overlap: the hash alone takes as
/// long as the copy.
class BackgroundHash {
 public:
  /// Hashes from `from` on into `hash`; `file` (null when nothing is to be
  /// read back) is the file being written. Both must outlive this object.
  /// With mark_step, the digest of the bytes so far is kept each time the
  /// hash passes another multiple of it (TakeMark).
  BackgroundHash(Digest* hash, int64_t from, const host::drives::File* file,
                 int64_t mark_step = 0);
  ~BackgroundHash();
  BackgroundHash(const BackgroundHash&) = delete;
  BackgroundHash& operator=(const BackgroundHash&) = delete;

  /// The file is written up to end, by bytes that are to be read back.
  void WrittenTo(int64_t end);
  /// Hands over the next n bytes, which follow everything announced.
  void Feed(const void* data, size_t n);
  /// Waits until everything written is hashed; false when a read failed.
  [[nodiscard]] bool Finish();
  /// The last mark the hash passed, its bytes from the start and their
  /// digest; false when there is none since the last call.
  bool TakeMark(int64_t* bytes, std::string* digest);
  /// Waits until the hash has passed `bytes` (or a read failed).
  void WaitFor(int64_t bytes);

 private:
  void WakeAll();
  void Fill();  // the filling thread
  void Run();   // the hashing thread

  Digest* hash_;
  const host::drives::File* file_;  // or null
  std::mutex mutex_;
  std::condition_variable announced_more_;  // for the filler
  std::condition_variable filled_more_;     // for the hashing thread
  std::condition_variable room_or_done_;    // hashed_ moved, or the filler
                                            // caught up, or a failure
  int64_t hashed_;                          // bytes given to hash_
  int64_t filled_;                          // bytes put in the ring
  int64_t announced_;                       // bytes written to the file so far
  bool stopping_ = false, failed_ = false;
  // The marks: their step, the next one, the last passed and not taken.
  const int64_t mark_step_;
  int64_t next_mark_ = 0, mark_bytes_ = -1;
  std::string mark_digest_;
  std::vector<char> ring_;  // bytes at their offset % its size
  std::thread thread_, filler_;
};

}  // namespace install::record
