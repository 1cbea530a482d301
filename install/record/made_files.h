// SPDX-License-Identifier: GPL-3.0-or-later
// The files a run made itself, as the recording drives know them: looked
// up for every change, so kept in one flat table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "install/record/digest.h"

namespace install::record {

/// Files by the IdOf of their keys, each with the index of the change that
/// made it. Only the last `capacity` remembered are known: each Remember
/// takes a place in a ring of that size, and the file whose place it takes
/// is forgotten unless it was remembered again since. The memory, a few
/// dozen bytes a place, grows with the places taken.
class MadeFiles {
 public:
  explicit MadeFiles(size_t capacity) : capacity_(capacity) {}

  /// The change that made the file, -1 when it is not known.
  int64_t Find(const TextId& id) const;
  bool Contains(const TextId& id) const { return Find(id) >= 0; }
  /// Knows the file as made by change (>= 0), in place of what it was.
  void Remember(const TextId& id, int64_t change);
  /// Forgets the file, if known.
  void Forget(const TextId& id);

 private:
  struct Slot {
    TextId id;
    int64_t change = -1;  // -1: empty
  };
  // The slot of id, or the empty slot where it would go.
  size_t Probe(const TextId& id) const;
  // Puts the files known into a table of `slots` (a power of two).
  void Grow(size_t slots);

  size_t capacity_;
  // Open addressing with linear probing, at most half full.
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  // What each Remember did, oldest at next_ once the ring is full.
  std::vector<Slot> ring_;
  size_t next_ = 0;
};

}  // namespace install::record
