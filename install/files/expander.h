// The compressed distribution file: its layout, and the expander that
// recreates the original file from it.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// The number of codes that a block of byte_count bytes can hold at most
/// (each code takes at least 9 bits), plus one; UnpackCodes never stores more.
size_t CodeCapacity(size_t byte_count);

/// Splits a block of byte_count bytes into codes (9 to 12 bits, most
/// significant bit first), applying the code-width rules, up to and including
/// the end code. False when a code would need bits past the stored bytes, the
/// counter would reach 4096, or more than capacity codes would be stored.
bool UnpackCodes(const uint8_t* block, size_t byte_count, uint16_t* codes,
                 size_t capacity, size_t* code_count);

/// Strings of the current block: each code from 258 on is a run of bytes
/// already decoded into the output buffer.
struct Dictionary {
  uint16_t offset[kDictionarySize];  // where the string starts in the output
  uint16_t length[kDictionarySize];  // its length in bytes
};

/// Room that DecodeBlock needs around the block's bytes in its buffer: the
/// 256 single bytes before them, and 16 bytes after for whole-word copies.
inline constexpr size_t kDecodeHeadroom = 256;
inline constexpr size_t kDecodeTail = 16;

/// Decodes codes into buffer (buffer_size bytes): the block's bytes start at
/// buffer + kDecodeHeadroom, at most limit of them (limit is also taken as at
/// most buffer_size - kDecodeHeadroom - kDecodeTail, and at most 65279), and
/// their number is stored in *written. False when the block breaks a rule of
/// the format: no leading clear code, a string code right after a clear code,
/// a code above the next free index, a string longer than 255 bytes, more
/// than limit bytes, a full dictionary, or no end code. Never reads or writes
/// outside codes[0, code_count) and buffer[0, buffer_size).
bool DecodeBlock(const uint16_t* codes, size_t code_count,
                 Dictionary* dictionary, uint8_t* buffer, size_t buffer_size,
                 size_t limit, size_t* written);

/// One pass over a block of byte_count bytes: the codes are taken from its
/// bits and decoded as they come. Accepts exactly the blocks that UnpackCodes
/// followed by DecodeBlock accept and writes the same bytes; offsets and
/// lengths (kDictionarySize entries each) play the dictionary's part, and
/// buffer, limit and *written are as for DecodeBlock. Reads only
/// block[0, byte_count).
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
  std::string output_path;  ///< The file created, empty when none was.
  int system_error = 0;     ///< errno of the failed file operation, or 0.
};

/// Choices of one expansion; the defaults are those of the installer.
struct ExpandOptions {
  UpperCase upper_case = UpperCase::kWholePath;
  ExpanderMemory* memory = nullptr;  ///< Null: the process heap.
  ExpandResult* result = nullptr;    ///< Filled when not null.
};

/// Expands the compressed file source into destination_directory, which must
/// end with its path separator; the output is named by the name stored in
/// the file. Returns 0, 101 (source cannot be opened), 103 (output cannot be
/// created), 105 (a read failed), 106 (a write failed), 107 (a seek failed),
/// 111 (the date cannot be set), 403/404 (no memory) or 405 (damaged file,
/// an unsafe stored name included; such a name creates nothing). A nonzero
/// expansion flag leaves an empty output and returns 0. After a failure the
/// output stays as far as it was written.
int ExpandCompressedFile(host::drives::FileSystem& files,
                         const std::string& source,
                         const std::string& destination_directory,
                         const ExpandOptions& options = {});

}  // namespace install::files
