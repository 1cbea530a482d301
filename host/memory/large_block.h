// Large blocks of memory straight from the system, offered for huge pages,
// for allocators that carve many small records out of few big pieces.
#pragma once

#include <cstddef>

namespace host::memory {

/// Alignment and size granule of large blocks: 2 MiB.
constexpr size_t kLargeBlock = size_t{2} << 20;

/// A zero-filled block of `size` bytes (a multiple of kLargeBlock) aligned to
/// kLargeBlock, marked as a candidate for huge pages; none when the system
/// has no memory to give.
void* AllocateLargeBlock(size_t size);
/// Gives back a block from AllocateLargeBlock with the same size.
void ReleaseLargeBlock(void* block, size_t size);

}  // namespace host::memory
