// SPDX-License-Identifier: GPL-3.0-or-later
// Hashing closed files on a thread of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/drives/file_system.h"
#include "install/record/digest.h"
#include "install/record/line.h"

namespace install::record {

/// Finishes the digests of files the copy has written and closed, on a
/// thread of its own, in the order given: each file comes still open, with
/// the digest of its first bytes, and the rest is read through that
/// descriptor (in the page cache, just written), never by opening the file
/// again. The results wait until the thread of the drives takes them
/// (Done), so that only that thread writes the manifest.
class HashQueue {
 public:
  struct Job {
    int64_t change = -1;
    FilePlace where;
    int64_t size = 0;
    int64_t from = 0;                          // bytes already in hash
    std::unique_ptr<Digest> hash;              // of the bytes before `from`
    std::unique_ptr<host::drives::File> file;  // closed once hashed
    std::string digest;  // the result; empty when reading failed
  };

  HashQueue();
  ~HashQueue();
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  /// Queues a file; waits while a few dozen are queued (each holds a
  /// descriptor). The thread is woken once per batch of files, not per
  /// file: a small file is hashed faster than the next one is copied, and
  /// waking the thread for each cost as much as hashing it.
  void Add(Job job);
  /// The jobs done since the last call; with wait, after every queued job.
  std::vector<Job> Done(bool wait);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;  // a job queued, started or done
  std::vector<Job> queued_, done_;
  bool busy_ = false, stopping_ = false;
  std::thread thread_;
};

}  // namespace install::record
