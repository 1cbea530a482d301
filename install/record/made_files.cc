// SPDX-License-Identifier: GPL-3.0-or-later
// The run's own files: a table probed in place and a ring of what was
// remembered last.
#include "install/record/made_files.h"

#include <algorithm>
#include <bit>

namespace install::record {

size_t MadeFiles::Probe(const TextId& id) const {
  size_t i = id.low & mask_;
  while (slots_[i].change >= 0 && !(slots_[i].id == id)) i = (i + 1) & mask_;
  return i;
}

int64_t MadeFiles::Find(const TextId& id) const {
  if (slots_.empty()) return -1;
  return slots_[Probe(id)].change;
}

void MadeFiles::Grow(size_t slots) {
  std::vector<Slot> old(slots, Slot{});
  old.swap(slots_);
  mask_ = slots - 1;
  for (const Slot& slot : old)
    if (slot.change >= 0) slots_[Probe(slot.id)] = slot;
}

void MadeFiles::Remember(const TextId& id, int64_t change) {
  if (capacity_ == 0 || change < 0) return;
  if (ring_.size() == capacity_) {
    // The oldest place is taken: its file goes unless remembered since.
    const Slot oldest = ring_[next_];
    if (Find(oldest.id) == oldest.change) Forget(oldest.id);
    ring_[next_] = Slot{id, change};
    next_ = (next_ + 1) % capacity_;
  } else {
    ring_.push_back(Slot{id, change});
  }
  // Every file known has its place in the ring: with twice the ring's
  // places, the table stays at most half full.
  if (slots_.size() < 2 * ring_.size())
    Grow(std::bit_ceil(std::max<size_t>(2 * ring_.size(), 64)));
  Slot& slot = slots_[Probe(id)];
  slot.id = id;
  slot.change = change;
}

void MadeFiles::Forget(const TextId& id) {
  if (slots_.empty()) return;
  size_t hole = Probe(id);
  if (slots_[hole].change < 0) return;
  // Moves back each later member of the run of full slots that may no
  // longer be reached past the hole.
  for (size_t i = (hole + 1) & mask_; slots_[i].change >= 0;
       i = (i + 1) & mask_) {
    const size_t home = slots_[i].id.low & mask_;
    // Reached from home only through the hole: between them, cyclically.
    if (((i - home) & mask_) >= ((i - hole) & mask_)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = Slot{};
}

}  // namespace install::record
