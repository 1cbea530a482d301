// Large blocks mapped from the system and aligned for huge pages.
#include "host/memory/large_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace host::memory {

void* AllocateLargeBlock(size_t size) {
  const size_t span = size + kLargeBlock;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // Trim the mapping to an aligned block, so the kernel can back it with
  // huge pages (far fewer page faults for a large model).
  const uintptr_t base = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (base + kLargeBlock - 1) & ~(kLargeBlock - 1);
  if (aligned > base) munmap(mapped, aligned - base);
  const uintptr_t tail = aligned + size;
  if (base + span > tail)
    munmap(reinterpret_cast<void*>(tail), base + span - tail);
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, size, MADV_HUGEPAGE);  // A hint; ordinary pages work too.
  return block;
}

void ReleaseLargeBlock(void* block, size_t size) { munmap(block, size); }

}  // namespace host::memory
