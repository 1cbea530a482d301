// SPDX-License-Identifier: GPL-3.0-or-later
// The packer: LZW compression of blocks and whole compressed distribution
// files, in the layout that the expander reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

/// Compresses size bytes (at most 32766) into one block appended to out: a
/// clear code first, 9- to 12-bit codes, a clear code whenever the code
/// counter reaches 4095, no string longer than 255 bytes, the end code, and
/// zero bits up to a whole 16-bit word. Each calling thread keeps a string
/// table of 128 KiB from one call to the next.
void CompressBlock(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

/// True when name can be stored in a compressed file and created on a DOS
/// drive: one plain file name of 1 to 31 bytes of printable ASCII without
/// blanks or the characters " * + , / : ; < = > ? [ \ ] |, and at most one
/// dot, not leading. Otherwise false with the reason in *why.
bool IsStorableName(const std::string& name, std::string* why);

/// What goes into one compressed file besides its contents.
struct PackOptions {
  uint32_t block_size = 32766;  ///< S, 1 to 32766.
  std::string stored_name;      ///< Empty: the input's base name in upper case.
  /// Threads that compress blocks; 0: one per processor this process may
  /// run on, at most 8. The output does not depend on it.
  unsigned threads = 0;
};

/// Writes a compressed file of the host file input to the host path output,
/// with the input's last-write time. False with a message naming the file
/// and the problem.
bool PackFile(const std::string& input, const std::string& output,
              const PackOptions& options, std::string* err);

}  // namespace tools
