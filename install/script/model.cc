// Lookups by name over the script model, the run-time change of values, and
// the memory the Store builds its records in.
#include "install/script/model.h"

#include <atomic>
#include <cstdint>

#include "host/memory/large_block.h"

namespace install::script {
namespace {

template <typename T>
T* FindNamed(T* first, const std::string& name) {
  for (T* node = first; node; node = node->next)
    if (node->named && NamesEqual(node->name, name)) return node;
  return nullptr;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

/// The first chunk is small, so that a short control file costs little;
/// later ones are large blocks of the system, so that a long one needs few
/// (and few page faults).
constexpr size_t kLargeChunk = host::memory::kLargeBlock;
constexpr size_t kFirstChunk = size_t{64} << 10;

}  // namespace

Store::Arena::~Arena() {
  for (Chunk* chunk = last_; chunk;) {
    Chunk* previous = chunk->previous;
    if (chunk->large)
      host::memory::ReleaseLargeBlock(chunk, chunk->size);
    else
      ::operator delete (static_cast<void*>(chunk), std::align_val_t{64});
    chunk = previous;
  }
}

void* Store::Arena::Allocate(size_t size, size_t align) {
  uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + align - 1) &
                 ~(uintptr_t{align} - 1);
  if (!next_ || at + size > reinterpret_cast<uintptr_t>(end_)) {
    AddChunk(size + align);
    at = (reinterpret_cast<uintptr_t>(next_) + align - 1) &
         ~(uintptr_t{align} - 1);
  }
  next_ = reinterpret_cast<char*>(at + size);
  return reinterpret_cast<void*>(at);
}

void Store::Arena::AddChunk(size_t at_least) {
  const size_t header = (sizeof(Chunk) + 63) / 64 * 64;
  size_t size = last_ ? kLargeChunk : kFirstChunk;
  while (size < header + at_least) size *= 2;
  void* memory =
      size >= kLargeChunk ? host::memory::AllocateLargeBlock(size) : nullptr;
  const bool large = memory != nullptr;
  if (!memory) memory = ::operator new (size, std::align_val_t{64});
  last_ = ::new (memory) Chunk{last_, size, large};
  next_ = static_cast<char*>(memory) + header;
  end_ = static_cast<char*>(memory) + size;
}

size_t Store::NextTypeId() {
  static std::atomic<size_t> next{0};
  return next++;
}

bool NamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

Definition* FindDefinition(const Script& script, const std::string& name) {
  return FindNamed(script.definitions, name);
}

void SetDefinition(Definition* definition, const std::string& text) {
  definition->value = text;
  definition->assigned = 1;
}

Screen* FindScreen(const Script& script, const std::string& name) {
  if (name.empty()) return nullptr;
  return FindNamed(script.screens, name);
}

KeyBinding* FindKey(const Script& script, const std::string& name) {
  return FindNamed(script.keys, name);
}

Package* FindPackage(const Script& script, const std::string& name) {
  return FindNamed(script.packages, name);
}

DiskSet* FindDiskSet(DiskSet* first, const std::string& name) {
  return FindNamed(first, name);
}

SourceDisk* FindSourceDisk(SourceDisk* first, const std::string& name) {
  return FindNamed(first, name);
}

}  // namespace install::script
