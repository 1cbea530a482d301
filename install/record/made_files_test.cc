// SPDX-License-Identifier: GPL-3.0-or-later
// The run's own files: the flat table answers as a plain map with a queue
// of what was remembered would, through collisions, forgetting and the ring
// running over.
#include "install/record/made_files.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <utility>

namespace install::record {
namespace {

// What MadeFiles is to be: each Remember takes a place in a queue of
// `capacity`, and the file of the place it pushes out is forgotten unless
// it was remembered since.
class Model {
 public:
  explicit Model(size_t capacity) : capacity_(capacity) {}
  int64_t Find(uint64_t key) const {
    auto it = made_.find(key);
    return it == made_.end() ? -1 : it->second;
  }
  void Remember(uint64_t key, int64_t change) {
    if (capacity_ == 0) return;
    if (order_.size() == capacity_) {
      auto [oldest, by] = order_.front();
      order_.pop_front();
      if (Find(oldest) == by) made_.erase(oldest);
    }
    order_.emplace_back(key, change);
    made_[key] = change;
  }
  void Forget(uint64_t key) { made_.erase(key); }

 private:
  size_t capacity_;
  std::map<uint64_t, int64_t> made_;
  std::deque<std::pair<uint64_t, int64_t>> order_;
};

// Ids whose low halves share few home slots, so that probe runs are long
// and wrap around the end of the table.
TextId Id(uint64_t key) { return TextId{key * 7919, (key % 5) * 3 + 13}; }

TEST(MadeFiles, AnswersAsAMapWithAQueueOfWhatWasRemembered) {
  for (size_t capacity : {0, 1, 3, 8, 64, 1000}) {
    SCOPED_TRACE(capacity);
    std::mt19937_64 random(capacity);
    MadeFiles table(capacity);
    Model model(capacity);
    for (int64_t step = 0; step < 20000; ++step) {
      const uint64_t key = random() % (capacity * 3 + 4);
      switch (random() % 4) {
        case 0:
        case 1:
          table.Remember(Id(key), step);
          model.Remember(key, step);
          break;
        case 2:
          table.Forget(Id(key));
          model.Forget(key);
          break;
        default: {
          // The same change again under another name, as a rename gives.
          const uint64_t other = random() % (capacity * 3 + 4);
          const int64_t by = model.Find(key);
          if (by < 0) break;
          table.Forget(Id(key));
          model.Forget(key);
          table.Remember(Id(other), by);
          model.Remember(other, by);
        }
      }
      // Every key at every step while they are few; the large table, which
      // grows several times, now and then.
      if (capacity > 64 && step % 101 != 0) continue;
      for (uint64_t k = 0; k < capacity * 3 + 4; ++k)
        ASSERT_EQ(table.Find(Id(k)), model.Find(k))
            << "key " << k << " after step " << step;
    }
  }
}

}  // namespace
}  // namespace install::record
