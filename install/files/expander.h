// SPDX-License-Identifier: GPL-3.0-or-later
// The compressed distribution file: its layout, and the expander that
// recreates the original file from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/drives/file_system.h"

namespace install::files {

// Layout of a compressed file. Numbers are big-endian except the time.
inline constexpr char kCompressedSignature[] = "VOREN LZW   1.00";
inline constexpr size_t kSignatureSize = 16;
inline constexpr size_t kHeaderSize = 100;
inline constexpr size_t kHeaderNameOffset = 18;  // 32 bytes, zero-terminated
inline constexpr size_t kHeaderNameSize = 32;
inline constexpr size_t kHeaderTimeOffset = 54;       // 32 bits, little-endian
inline constexpr size_t kHeaderDirectoryOffset = 78;  // 32 bits
inline constexpr size_t kHeaderFlagOffset = 82;       // 16 bits, 0 to expand
inline constexpr size_t kDirectorySize = 22;
inline constexpr size_t kDirectoryBlockSizeOffset = 2;    // S, 16 bits
inline constexpr size_t kDirectoryLastSizeOffset = 4;     // L, 16 bits
inline constexpr size_t kDirectoryBlockCountOffset = 6;   // N, 32 bits
inline constexpr size_t kDirectoryTableOffset = 10;       // E, 32 bits
inline constexpr size_t kDirectoryFirstBlockOffset = 14;  // F, 32 bits
inline constexpr uint32_t kMaxBlockSize = 32766;
inline constexpr uint32_t kMaxBlockCount = 32767;

// The code stream of one block.
inline constexpr uint16_t kClearCode = 256;
inline constexpr uint16_t kEndCode = 257;
inline constexpr uint16_t kFirstStringCode = 258;
inline constexpr unsigned kMaxCodeWidth = 12;
inline constexpr uint16_t kCounterLimit = 4095;  // a clear code must follow
inline constexpr size_t kMaxStringLength = 255;
inline constexpr size_t kDictionarySize = 4096;

/// True when the first 16 of size bytes are the compressed-file signature.
bool HasCompressedSignature(const uint8_t* bytes, size_t size);

/// True when name is one plain file name that cannot leave a directory: not
/// empty, not "." or "..", no "\", "/", ":" and no control characters.
bool IsPlainFileName(const std::string& name);

/// Room that ExpandBlock needs around the block's bytes in its buffer: the
/// 256 single bytes before them, and 16 bytes after for whole-word copies.
inline constexpr size_t kDecodeHeadroom = 256;
inline constexpr size_t kDecodeTail = 16;

/// Decodes the block of byte_count bytes in one pass, taking each code from
/// its bits (9 to 12 bits, most significant bit first, the width following
/// the code counter) as it comes. The bytes go to buffer (buffer_size bytes)
/// from buffer + kDecodeHeadroom on, at most limit of them (limit is also
/// taken as at most buffer_size - kDecodeHeadroom - kDecodeTail, and at most
/// 65279); their number is stored in *written. offsets and lengths
/// (kDictionarySize entries each) hold the block's dictionary; nothing in
/// them is read before this call writes it, so one pair serves any number of
/// blocks, one block at a time. False when the block breaks a rule of the
/// format: no leading clear code, a string code right after a clear code, a
/// code above the next free index, a string longer than 255 bytes, more than
/// limit bytes, the counter reaching 4096, a code whose bits run past the
/// stored bytes, or no end code. Reads only block[0, byte_count).
bool ExpandBlock(const uint8_t* block, size_t byte_count, uint16_t* offsets,
                 uint16_t* lengths, uint8_t* buffer, size_t buffer_size,
                 size_t limit, size_t* written);

/// Source of the expander's working memory. Failure is reported (403, 404),
/// never fatal.
class ExpanderMemory {
 public:
  virtual ~ExpanderMemory() = default;
  /// size zero-filled bytes, or null when there is no memory.
  virtual void* Allocate(size_t size);
  /// Gives back a block from Allocate.
  virtual void Release(void* block);
};

/// Which part of the output path is turned to upper case.
enum class UpperCase {
  kWholePath,   ///< Destination directory and stored name (DOS paths).
  kStoredName,  ///< The stored name only (host directories).
};

/// What an expansion did, for messages.
struct ExpandResult {
  std::string output_path;   ///< The file created, empty when none was.
  host::Error system_error;  ///< Why the failed file operation failed.
};

/// Choices of one expansion; the defaults are those of the installer.
struct ExpandOptions {
  UpperCase upper_case = UpperCase::kWholePath;
  ExpanderMemory* memory = nullptr;  ///< Null: the process heap.
  ExpandResult* result = nullptr;    ///< Filled when not null.
  /// Threads that decode blocks; 0: one per processor this process may run
  /// on, at most kMaxExpandThreads. A file of fewer than
  /// kMinThreadedBlocks blocks is always decoded on the calling thread.
  unsigned threads = 0;
  /// Called, when set, after every kExpandProgressBytes of output written,
  /// on the calling thread (never on a decoding thread), so that a long
  /// expansion can show it is alive.
  std::function<void()> progress;
};

inline constexpr int64_t kExpandProgressBytes = int64_t{16} << 20;

inline constexpr unsigned kMaxExpandThreads = 8;
inline constexpr uint32_t kMinThreadedBlocks = 8;

/// Expands a compressed file that is open for reading, its kHeaderSize-byte
/// header already read into header, into destination_directory, which must
/// end with its path separator; the output is named by the name stored in
/// the file. Returns 0, 103 (output cannot be created), 105 (a read failed),
/// 106 (a write failed), 107 (a seek failed), 111 (the date cannot be set),
/// 403/404 (no memory) or 405 (damaged file, an unsafe stored name included;
/// such a name creates nothing). A nonzero expansion flag leaves an empty
/// output and returns 0. After a failure the output stays as far as it was
/// written: every block before the first one that failed, in file order, and
/// nothing after it. Blocks are decoded on several threads (see
/// ExpandOptions::threads) and written in order, with a fixed number of
/// blocks in memory at a time whatever the file's size.
int ExpandOpenFile(host::drives::FileSystem& files,
                   std::unique_ptr<host::drives::File> source,
                   const uint8_t* header,
                   const std::string& destination_directory,
                   const ExpandOptions& options = {});

/// ExpandOpenFile for the file at path source, which it opens (101 when it
/// cannot) and whose header it reads (105 when it cannot).
int ExpandCompressedFile(host::drives::FileSystem& files,
                         const std::string& source,
                         const std::string& destination_directory,
                         const ExpandOptions& options = {});

}  // namespace install::files
