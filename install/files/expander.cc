// SPDX-License-Identifier: GPL-3.0-or-later
// Expansion of compressed distribution files: block decoding in one pass
// straight from the bits, blocks decoded on a pool of threads and written in
// order, and the file-level steps through FileRecords.
#include "install/files/expander.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "host/cpu/cores.h"
#include "host/text/ascii.h"
#include "install/files/file_record.h"
#include "install/files/ordered_pool.h"

namespace install::files {
namespace {

// Buffer positions are kept in 16 bits.
constexpr size_t kMaxDecodeLimit = 65535 - kDecodeHeadroom;

uint32_t Big16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}
uint32_t Little32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[1]} << 8) | p[0];
}

// Working memory of one expansion, given back when it goes out of scope.
class Buffers {
 public:
  explicit Buffers(ExpanderMemory& memory) : memory_(memory) {}
  ~Buffers() {
    for (void* block : blocks_)
      if (block) memory_.Release(block);
  }
  template <typename T>
  T* Get(size_t count) {
    void* block = memory_.Allocate(std::max<size_t>(count, 1) * sizeof(T));
    blocks_[used_++] = block;
    return static_cast<T*>(block);
  }

 private:
  ExpanderMemory& memory_;
  void* blocks_[5] = {};
  int used_ = 0;
};

}  // namespace

bool HasCompressedSignature(const uint8_t* bytes, size_t size) {
  return size >= kSignatureSize &&
         memcmp(bytes, kCompressedSignature, kSignatureSize) == 0;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':')
      return false;
  return true;
}

namespace {

// A string of len bytes (1 to 255) that starts distance bytes before dst is
// copied in 16-byte moves, writing up to 15 bytes past it. Every string but
// the one that repeats the previous string lies wholly before dst (distance
// >= len); that one (distance == len - 1) ends with its own first byte.
inline void CopyString(uint8_t* dst, const uint8_t* src, size_t len) {
  uint8_t chunk[16];
  if (len <= 16) [[likely]] {
    // Loaded before stored: bytes read from dst on are stale and land past
    // the string, except the last byte of a repeated string, set below.
    memcpy(chunk, src, 16);
    memcpy(dst, chunk, 16);
    if (static_cast<size_t>(dst - src) < len) [[unlikely]]
      dst[len - 1] = src[0];
    return;
  }
  // Longer strings start at least 16 bytes back, so each move reads only
  // bytes already final.
  for (size_t k = 0; k < len; k += 16) {
    memcpy(chunk, src + k, 16);
    memcpy(dst + k, chunk, 16);
  }
}

// Marks the clear and end codes in the length table: no string is this long,
// so one length test sends them off the common path.
constexpr uint16_t kNotAString = 0xFFFF;

}  // namespace

bool ExpandBlock(const uint8_t* block, size_t byte_count, uint16_t* offsets,
                 uint16_t* lengths, uint8_t* buffer, size_t buffer_size,
                 size_t limit, size_t* written) {
  *written = 0;
  if (buffer_size < kDecodeHeadroom + kDecodeTail) return false;
  limit = std::min(
      {limit, buffer_size - kDecodeHeadroom - kDecodeTail, kMaxDecodeLimit});
  const size_t total_bits = byte_count * 8;
  // Below this bit a code can be taken from an 8-byte load.
  const size_t fast_bits = byte_count >= 8 ? (byte_count - 7) * 8 : 0;
  size_t bit = 0;
  auto take = [&](unsigned width, uint32_t* code) {
    if (bit < fast_bits) [[likely]] {
      uint64_t word;
      memcpy(&word, block + (bit >> 3), 8);
      word = __builtin_bswap64(word);
      *code = static_cast<uint32_t>((word << (bit & 7)) >> (64 - width));
    } else {
      if (bit + width > total_bits) return false;
      uint32_t window = 0;  // 24 bits from the code's first byte
      for (size_t k = 0; k < 3; ++k) {
        size_t at = (bit >> 3) + k;
        window = (window << 8) | (at < byte_count ? block[at] : 0);
      }
      *code = (window >> (24 - (bit & 7) - width)) & ((1u << width) - 1);
    }
    bit += width;
    return true;
  };

  uint32_t code;
  if (!take(9, &code) || code != kClearCode) return false;
  for (unsigned c = 0; c < 256; ++c) {
    buffer[c] = static_cast<uint8_t>(c);
    offsets[c] = static_cast<uint16_t>(c);
    lengths[c] = 1;
  }
  lengths[kClearCode] = lengths[kEndCode] = kNotAString;
  const size_t end = kDecodeHeadroom + limit;
  size_t pos = kDecodeHeadroom;
  for (;;) {
    // After a clear code (the counter at 258, codes of 9 bits): more clear
    // codes, the end code or a single byte.
    do {
      if (!take(9, &code)) return false;
    } while (code == kClearCode);
    if (code == kEndCode) break;
    if (code > 255 || pos >= end) return false;
    buffer[pos] = static_cast<uint8_t>(code);
    size_t prev_at = pos++;
    size_t prev_len = 1;
    // The counter is always one above the next free index here; the width
    // grows when the index reaches widen_at.
    uint32_t next_free = kFirstStringCode;
    unsigned width = 9;
    uint32_t widen_at = 511;
    for (;;) {
      if (!take(width, &code)) [[unlikely]]
        return false;
      // The next entry is the previous string and its successor's first
      // byte; stored first, it also serves a code equal to next_free.
      offsets[next_free] = static_cast<uint16_t>(prev_at);
      lengths[next_free] = static_cast<uint16_t>(prev_len + 1);
      if (code > next_free) [[unlikely]]
        return false;
      const size_t from = offsets[code];
      const size_t len = lengths[code];
      if (len > kMaxStringLength || len > end - pos) [[unlikely]] {
        if (code != kClearCode && code != kEndCode) return false;
        break;
      }
      CopyString(buffer + pos, buffer + from, len);
      prev_at = pos;
      prev_len = len;
      pos += len;
      if (++next_free == widen_at) [[unlikely]] {
        if (width == kMaxCodeWidth) {
          // The counter is at 4095: only a clear code may follow.
          if (!take(width, &code) || code != kClearCode) return false;
          break;
        }
        ++width;
        widen_at =
            width == kMaxCodeWidth ? kCounterLimit - 1 : widen_at * 2 + 1;
      }
    }
    if (code == kEndCode) break;
  }
  *written = pos - kDecodeHeadroom;
  return true;
}

void* ExpanderMemory::Allocate(size_t size) { return calloc(1, size); }
void ExpanderMemory::Release(void* block) { free(block); }

namespace {

// Blocks in flight per decoding thread. The reading and writing thread
// refills the slots in batches, once half of them are free, so that the
// workers are woken once per batch rather than once per block.
constexpr uint32_t kSlotsPerThread = 4;

// One block on its way from the input to the output.
struct Slot {
  uint8_t* block = nullptr;   // its stored bytes
  uint8_t* buffer = nullptr;  // decoding buffer, headroom and tail included
  size_t stored = 0;          // bytes in block
  size_t expected = 0;        // bytes it must expand to
  bool ok = false;            // it expanded to exactly expected bytes
};

// The number of decoding threads for a file of count blocks; 0 keeps the
// work on the calling thread.
unsigned DecodingThreads(unsigned asked, uint32_t count) {
  unsigned threads = asked != 0 ? asked : host::cpu::AvailableCores();
  threads = std::min(threads, kMaxExpandThreads);
  if (threads < 2 || count < kMinThreadedBlocks) return 0;
  return threads;
}

// The block loop: steps after both files are open and the output created.
// Blocks are read ahead into free slots and written in file order; the
// first block that cannot be read, decoded or written ends the loop with
// its status, all blocks before it written and none after it.
int ExpandBlocks(FileRecord* in, FileRecord* out, const uint8_t* header,
                 ExpanderMemory& memory, const ExpandOptions& options) {
  const int64_t length = FileLength(in);
  const int64_t directory_at = Big32(header + kHeaderDirectoryOffset);
  if (FileSeek(in, directory_at) != kFileOk) return kSeekFailed;
  if (length < 0 || directory_at + int64_t{kDirectorySize} > length)
    return kDamagedFile;
  uint8_t directory[kDirectorySize] = {};
  size_t got;
  if (FileRead(in, sizeof directory, directory, &got) != kFileOk)
    return kReadFailed;
  const uint32_t block_size = Big16(directory + kDirectoryBlockSizeOffset);
  const uint32_t last_size = Big16(directory + kDirectoryLastSizeOffset);
  const uint32_t count = Big32(directory + kDirectoryBlockCountOffset);
  const uint32_t table_at = Big32(directory + kDirectoryTableOffset);
  const uint32_t first_at = Big32(directory + kDirectoryFirstBlockOffset);
  if (block_size == 0 || block_size > kMaxBlockSize || last_size > block_size ||
      count > kMaxBlockCount ||
      int64_t{table_at} + 2 * int64_t{count} > length ||
      (count > 0 && first_at > length))  // no blocks: F is never read
    return kDamagedFile;

  Buffers buffers(memory);
  uint8_t* table = buffers.Get<uint8_t>(2 * size_t{count});
  if (!table) return kNoBufferMemory;
  if (FileSeek(in, table_at) != kFileOk) return kSeekFailed;
  if (FileRead(in, 2 * size_t{count}, table, &got) != kFileOk)
    return kReadFailed;
  size_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = Big16(table + 2 * i);
    if (entry == 0) return kDamagedFile;
    largest = std::max(largest, entry);
  }
  const unsigned threads = DecodingThreads(options.threads, count);
  const uint32_t slot_count = threads == 0 ? 1 : threads * kSlotsPerThread;
  const unsigned dictionaries = std::max(threads, 1u);
  const size_t block_buffer_size = (largest + 1) & ~size_t{1};
  uint8_t* blocks = buffers.Get<uint8_t>(slot_count * block_buffer_size);
  const size_t output_size = kDecodeHeadroom + block_size + kDecodeTail;
  uint8_t* outputs = buffers.Get<uint8_t>(slot_count * output_size);
  if (!blocks || !outputs) return kNoBufferMemory;
  uint16_t* offsets = buffers.Get<uint16_t>(dictionaries * kDictionarySize);
  uint16_t* lengths = buffers.Get<uint16_t>(dictionaries * kDictionarySize);
  if (!offsets || !lengths) return kNoDictionaryMemory;

  if ((count > 0 && FileSeek(in, first_at) != kFileOk) ||
      FileSeek(out, 0) != kFileOk)
    return kSeekFailed;
  std::vector<Slot> slots(slot_count);
  for (uint32_t k = 0; k < slot_count; ++k) {
    slots[k].block = blocks + k * block_buffer_size;
    slots[k].buffer = outputs + k * output_size;
  }
  // Declared after the buffers, so its threads stop before they are freed.
  OrderedPool pool(slot_count, threads, [&](uint32_t k, unsigned worker) {
    Slot& slot = slots[k];
    size_t produced = 0;
    slot.ok = ExpandBlock(slot.block, slot.stored,
                          offsets + size_t{worker} * kDictionarySize,
                          lengths + size_t{worker} * kDictionarySize,
                          slot.buffer, output_size, slot.expected, &produced) &&
              produced == slot.expected;
  });
  uint32_t read = 0;  // blocks read and handed to the pool
  bool read_failed = false;
  int64_t unreported = 0;  // bytes written since the last progress call
  for (uint32_t i = 0; i < count; ++i) {
    if (!read_failed && read < count && read - i <= slot_count / 2) {
      const uint32_t first = read;
      while (read < count && read - i < slot_count) {
        Slot& slot = slots[read % slot_count];
        slot.stored = Big16(table + 2 * read);
        slot.expected = read + 1 == count ? last_size : block_size;
        if (FileRead(in, slot.stored, slot.block, &got) != kFileOk) {
          read_failed = true;
          break;
        }
        ++read;
      }
      if (read > first) pool.Submit(first, read - first);
    }
    if (read == i) return kReadFailed;
    pool.Wait(i);
    const Slot& slot = slots[i % slot_count];
    if (!slot.ok) return kDamagedFile;
    size_t written;
    if (FileWrite(out, slot.expected, slot.buffer + kDecodeHeadroom,
                  &written) != kFileOk)
      return kWriteFailed;
    // Here, between the writes, rather than in the workers: the caller's
    // progress draws on the console, which only this thread may touch.
    unreported += static_cast<int64_t>(slot.expected);
    if (unreported >= kExpandProgressBytes && options.progress) {
      unreported -= kExpandProgressBytes;
      options.progress();
    }
  }
  return kFileOk;
}

}  // namespace

int ExpandOpenFile(host::drives::FileSystem& files,
                   std::unique_ptr<host::drives::File> source,
                   const uint8_t* header,
                   const std::string& destination_directory,
                   const ExpandOptions& options) {
  ExpanderMemory heap;
  ExpanderMemory& memory = options.memory ? *options.memory : heap;
  ExpandResult ignored;
  ExpandResult& result = options.result ? *options.result : ignored;
  result = ExpandResult();

  const char* stored =
      reinterpret_cast<const char*>(header + kHeaderNameOffset);
  const size_t name_length = strnlen(stored, kHeaderNameSize);
  if (!HasCompressedSignature(header, kHeaderSize) ||
      name_length == kHeaderNameSize)
    return kDamagedFile;
  std::string name(stored, name_length);
  if (!IsPlainFileName(name)) return kDamagedFile;

  std::string path = destination_directory;
  if (options.upper_case == UpperCase::kWholePath) {
    path += name;
    path = host::text::AsciiUpper(path);
  } else {
    name = host::text::AsciiUpper(name);
    path += name;
  }
  FileRecord out;
  FileInit(&out, files, path);
  if (FileCreate(&out) != kFileOk) {
    result.system_error = out.system_error;
    return kTargetUnavailable;
  }
  result.output_path = path;
  if (Big16(header + kHeaderFlagOffset) != 0) return kFileOk;

  FileRecord in;
  FileInit(&in, files, std::string());
  FileAdoptRead(&in, std::move(source));
  int status = ExpandBlocks(&in, &out, header, memory, options);
  // The date goes through the open output where the file system allows it.
  if (status == kFileOk)
    status = FileSetTime(&out, Little32(header + kHeaderTimeOffset));
  FileClose(&out);
  FileClose(&in);
  if (status == kReadFailed) {
    result.system_error = in.system_error;
  } else if (status == kWriteFailed || status == kSetTimeFailed) {
    result.system_error = out.system_error;
  } else if (status == kSeekFailed) {
    result.system_error = in.system_error ? in.system_error : out.system_error;
  }
  return status;
}

int ExpandCompressedFile(host::drives::FileSystem& files,
                         const std::string& source,
                         const std::string& destination_directory,
                         const ExpandOptions& options) {
  ExpandResult ignored;
  ExpandResult& result = options.result ? *options.result : ignored;
  result = ExpandResult();
  FileRecord in;
  FileInit(&in, files, source);
  if (FileOpenRead(&in) != kFileOk) {
    result.system_error = in.system_error;
    return kSourceUnavailable;
  }
  uint8_t header[kHeaderSize] = {};
  size_t got;
  if (FileRead(&in, sizeof header, header, &got) != kFileOk) {
    result.system_error = in.system_error;
    return kReadFailed;
  }
  return ExpandOpenFile(files, std::move(in.handle), header,
                        destination_directory, options);
}

}  // namespace install::files
