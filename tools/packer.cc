// SPDX-License-Identifier: GPL-3.0-or-later
// LZW block compression and the compressed-file writer, which compresses
// the blocks of a large file on several threads.
#include "tools/packer.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "host/cpu/cores.h"
#include "host/drives/file_system.h"
#include "host/drives/same_file.h"
#include "host/text/ascii.h"
#include "install/files/expander.h"
#include "install/files/ordered_pool.h"

namespace tools {
namespace {

using install::files::kClearCode;
using install::files::kCounterLimit;
using install::files::kEndCode;
using install::files::kFirstStringCode;
using install::files::kMaxStringLength;

// Strings of the current dictionary generation, keyed by (prefix, byte). An
// entry holds the key plus one in its top 20 bits (so that prefix 0 and
// byte 0 do not match an empty slot) and the string's code in the low 12;
// 0 is an empty slot. At most 3837 strings live at a time in 32768 slots,
// so almost every lookup ends at its first slot, and the branch on whether
// the string was found, one per code, is the only one that is hard to
// predict. The first slot is the byte's own offset xor the prefix code (below
// 4096), one operation after the previous lookup; a collision steps on by
// an odd stride that depends on the byte, so strings with adjacent prefix
// codes do not pile up in one run of slots, and every slot is reached.
class StringTable {
 public:
  // The table of the calling thread, emptied; the slots are kept from one
  // block to the next (128 KiB is too large to allocate per block).
  static StringTable& ForThisThread() {
    thread_local std::unique_ptr<StringTable> table;
    if (!table) table = std::make_unique<StringTable>();
    table->Reset();
    return *table;
  }
  void Reset() { memset(slots_, 0, sizeof slots_); }
  static uint32_t Key(uint32_t prefix, uint8_t byte) {
    return ((prefix << 8) | byte) + 1;
  }
  static uint32_t Home(uint32_t prefix, uint8_t byte) {
    return ((byte * 0x9E3779B1u) >> (32 - kBits)) ^ prefix;
  }
  static uint32_t Stride(uint8_t byte) {
    return ((byte * 0x85EBCA77u) >> (32 - kBits)) | 1;
  }
  static uint32_t Next(uint32_t slot, uint32_t stride) {
    return (slot + stride) & (kSlots - 1);
  }
  static uint32_t Code(uint32_t entry) { return entry & 0xFFF; }
  static bool Holds(uint32_t entry, uint32_t key) {
    return (entry >> 12) == key;
  }
  uint32_t* slots() { return slots_; }

 private:
  static constexpr unsigned kBits = 15;
  static constexpr uint32_t kSlots = 1u << kBits;
  uint32_t slots_[kSlots];
};

}  // namespace

void CompressBlock(const uint8_t* data, size_t size,
                   std::vector<uint8_t>* out) {
  const size_t start = out->size();
  // Every code stands for at least one byte, and one clear code comes per
  // 3837 codes: at most size + size / 3837 + 3 codes of at most 12 bits,
  // plus the padding.
  out->resize(start + (size + size / 3837 + 4) * 3 / 2 + 16);
  uint8_t* put = out->data() + start;
  uint64_t bits = 0;   // pending bits, the oldest highest
  unsigned count = 0;  // how many
  auto write = [&](uint32_t code, unsigned width) {
    bits = (bits << width) | code;
    count += width;
    if (count >= 32) {
      count -= 32;
      const uint32_t word = static_cast<uint32_t>(bits >> count);
      put[0] = static_cast<uint8_t>(word >> 24);
      put[1] = static_cast<uint8_t>(word >> 16);
      put[2] = static_cast<uint8_t>(word >> 8);
      put[3] = static_cast<uint8_t>(word);
      put += 4;
    }
  };

  StringTable& table = StringTable::ForThisThread();
  uint32_t* const slots = table.slots();
  unsigned width = 9;
  uint32_t counter = kFirstStringCode;
  uint32_t widen_at = 512;  // the counter value at which codes grow a bit
  // Emits a code other than the clear code; true when a clear had to follow.
  auto emit = [&](uint32_t code) {
    write(code, width);
    if (++counter != widen_at) [[likely]]
      return false;
    if (counter == kCounterLimit) {
      write(kClearCode, width);
      width = 9;
      counter = kFirstStringCode;
      widen_at = 512;
      table.Reset();
      return true;
    }
    ++width;
    widen_at = widen_at == 2048 ? kCounterLimit : widen_at * 2;
    return false;
  };

  write(kClearCode, width);
  if (size > 0) {
    uint32_t w = data[0];
    size_t w_len = 1;
    for (size_t i = 1; i < size; ++i) {
      const uint8_t c = data[i];
      const uint32_t key = StringTable::Key(w, c);
      uint32_t slot = StringTable::Home(w, c);
      if (w_len < kMaxStringLength) [[likely]] {
        uint32_t entry = slots[slot];
        // Tested in this order, the common cases cost one branch.
        if (!StringTable::Holds(entry, key) && entry != 0) [[unlikely]] {
          // Another string holds the first slot: step on to this one or to
          // an empty slot.
          const uint32_t stride = StringTable::Stride(c);
          do {
            slot = StringTable::Next(slot, stride);
            entry = slots[slot];
          } while (entry != 0 && !StringTable::Holds(entry, key));
        }
        if (StringTable::Holds(entry, key)) {
          w = StringTable::Code(entry);
          ++w_len;
          continue;
        }
      }
      // The expander adds this string when it reads the next code, unless
      // a clear comes first; its code is the one the counter just passed.
      if (!emit(w) && w_len < kMaxStringLength)
        slots[slot] = (key << 12) | (counter - 1);
      w = c;
      w_len = 1;
    }
    emit(w);
  }
  emit(kEndCode);
  // Zero bits up to a whole byte, then a zero byte up to a whole 16-bit word.
  while (count >= 8) {
    count -= 8;
    *put++ = static_cast<uint8_t>(bits >> count);
  }
  if (count > 0) *put++ = static_cast<uint8_t>(bits << (8 - count));
  size_t length = static_cast<size_t>(put - (out->data() + start));
  if (length % 2 != 0) {
    *put++ = 0;
    ++length;
  }
  out->resize(start + length);
}

bool IsStorableName(const std::string& name, std::string* why) {
  if (name.empty()) {
    *why = "the name is empty";
    return false;
  }
  if (name.size() > 31) {
    *why = "the name is longer than 31 bytes";
    return false;
  }
  if (name[0] == '.') {
    *why = "the name begins with a dot";
    return false;
  }
  if (std::count(name.begin(), name.end(), '.') > 1) {
    *why = "the name has more than one dot";
    return false;
  }
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F || strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) {
      *why = "the name holds a character that a DOS file name cannot hold";
      return false;
    }
  }
  return true;
}

namespace {

void PutBig16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBig32(uint8_t* p, uint32_t v) {
  PutBig16(p, v >> 16);
  PutBig16(p + 2, v & 0xFFFF);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool PackFile(const std::string& input, const std::string& output,
              const PackOptions& options, std::string* err) {
  namespace f = install::files;
  if (options.block_size == 0 || options.block_size > f::kMaxBlockSize) {
    *err = "block size must be 1 to " + std::to_string(f::kMaxBlockSize);
    return false;
  }
  std::string name = options.stored_name;
  if (name.empty()) {
    name = host::text::AsciiUpper(BaseName(input));
  }
  std::string why;
  if (!IsStorableName(name, &why)) {
    *err = "cannot store the name \"" + name + "\": " + why +
           " (choose another with -n)";
    return false;
  }

  host::drives::HostFileSystem files;
  host::drives::FileStatus status;
  std::unique_ptr<host::drives::File> in;
  host::Error rc = files.Stat(input, &status);
  if (!rc && status.directory) rc = host::Error::kIsADirectory;
  if (!rc) rc = files.OpenRead(input, &in);
  if (rc) {
    *err = input + ": " + rc.text();
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(status.size);
  const uint32_t block_size = options.block_size;
  const uint64_t count64 = size == 0 ? 1 : (size + block_size - 1) / block_size;
  if (count64 > f::kMaxBlockCount) {
    *err = input + ": too large for block size " + std::to_string(block_size) +
           " (at most " + std::to_string(f::kMaxBlockCount) + " blocks)";
    return false;
  }
  const uint32_t count = static_cast<uint32_t>(count64);
  const uint32_t last_size =
      static_cast<uint32_t>(size - uint64_t{count - 1} * block_size);

  // Header, block directory, block-size table, then the blocks.
  const uint32_t directory_at = f::kHeaderSize;
  const uint32_t table_at = directory_at + f::kDirectorySize;
  const uint32_t first_at = table_at + 2 * count;
  std::vector<uint8_t> head(first_at, 0);
  memcpy(head.data(), f::kCompressedSignature, f::kSignatureSize);
  memcpy(head.data() + f::kHeaderNameOffset, name.data(), name.size());
  const uint32_t time = static_cast<uint32_t>(
      std::clamp<int64_t>(status.mtime, 0, int64_t{UINT32_MAX}));
  for (int i = 0; i < 4; ++i)
    head[f::kHeaderTimeOffset + i] = static_cast<uint8_t>(time >> (8 * i));
  PutBig32(&head[f::kHeaderDirectoryOffset], directory_at);
  uint8_t* directory = &head[directory_at];
  PutBig16(directory + f::kDirectoryBlockSizeOffset, block_size);
  PutBig16(directory + f::kDirectoryLastSizeOffset, last_size);
  PutBig32(directory + f::kDirectoryBlockCountOffset, count);
  PutBig32(directory + f::kDirectoryTableOffset, table_at);
  PutBig32(directory + f::kDirectoryFirstBlockOffset, first_at);

  // Creating the output would empty the input before it is read.
  if (host::drives::SameHostFile(input, output)) {
    *err = output + ": is the input file; choose another output";
    return false;
  }
  std::unique_ptr<host::drives::File> out;
  rc = files.Create(output, false, &out);
  if (rc) {
    *err = output + ": " + rc.text();
    return false;
  }
  auto write = [&](const void* data, size_t n) {
    int64_t put = out->Write(data, n);
    if (put == static_cast<int64_t>(n)) return true;
    host::Error why = put < 0 ? out->error() : host::Error::kNoSpace;
    *err = output + ": write failed: " + why.text();
    return false;
  };
  if (!write(head.data(), head.size())) return false;

  // Blocks are read in order into a ring of slots, compressed on worker
  // threads and written in order.
  const unsigned cores =
      options.threads != 0 ? options.threads : host::cpu::AvailableCores();
  const unsigned threads = count >= f::kMinThreadedBlocks && cores > 1
                               ? std::min(cores, f::kMaxExpandThreads)
                               : 0;
  const uint32_t slot_count = threads == 0 ? 1 : 4 * threads;
  struct Slot {
    std::vector<uint8_t> data;    // the block's bytes
    std::vector<uint8_t> packed;  // its compressed form
  };
  std::vector<Slot> slots(slot_count);
  for (Slot& slot : slots) {
    slot.data.reserve(block_size);
    slot.packed.reserve(block_size * 2 + 16);
  }
  install::files::OrderedPool pool(
      slot_count, threads, [&](uint32_t k, unsigned) {
        slots[k].packed.clear();
        CompressBlock(slots[k].data.data(), slots[k].data.size(),
                      &slots[k].packed);
      });
  uint32_t read = 0;  // blocks read and handed to the pool
  for (uint32_t i = 0; i < count; ++i) {
    if (read < count && read - i <= slot_count / 2) {
      const uint32_t first = read;
      while (read < count && read - i < slot_count) {
        std::vector<uint8_t>& data = slots[read % slot_count].data;
        data.resize(read + 1 == count ? last_size : block_size);
        size_t got = 0;
        while (got < data.size()) {
          int64_t n = in->Read(data.data() + got, data.size() - got);
          if (n <= 0) {
            *err = input + (n < 0 ? ": read failed: " + in->error().text()
                                  : ": the file became shorter while packing");
            return false;
          }
          got += static_cast<size_t>(n);
        }
        ++read;
      }
      pool.Submit(first, read - first);
    }
    pool.Wait(i);
    const std::vector<uint8_t>& packed = slots[i % slot_count].packed;
    if (packed.size() > 0xFFFF) {  // cannot happen for blocks of <= 32766 bytes
      *err = "internal error: a block does not fit its size entry";
      return false;
    }
    PutBig16(&head[table_at + 2 * i], static_cast<uint32_t>(packed.size()));
    if (!write(packed.data(), packed.size())) return false;
  }
  if (!out->Seek(table_at)) {
    *err = output + ": seek failed";
    return false;
  }
  return write(&head[table_at], 2 * size_t{count});
}

}  // namespace tools
