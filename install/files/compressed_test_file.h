// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed files built for tests: code streams packed into blocks, and
// whole files laid out from their blocks with any field overridden.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "install/files/expander.h"

namespace install::files::test_file {

using Bytes = std::vector<uint8_t>;
using Codes = std::vector<uint16_t>;

// Packs codes most significant bit first at the widths the code counter
// gives, padded with zero bits to a whole 16-bit word.
inline Bytes PackCodes(const Codes& codes) {
  Bytes out;
  uint64_t bits = 0;
  unsigned count = 0, width = 9, counter = 258;
  auto put = [&](unsigned code, unsigned w) {
    bits = (bits << w) | code;
    for (count += w; count >= 8; count -= 8)
      out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
  };
  for (uint16_t code : codes) {
    put(code, width);
    if (code == 256) {
      counter = 258;
      width = 9;
    } else if (++counter == 512 || counter == 1024 || counter == 2048) {
      ++width;
    }
  }
  if (count > 0) put(0, 8 - count);
  if (out.size() % 2) out.push_back(0);
  return out;
}

// A compressed file laid out as header, directory, table, blocks; the
// fields can be overridden to damage it.
struct Layout {
  std::string name = "abc.txt";
  uint32_t time = 0x12345678;
  uint32_t block_size = 3;  // S
  uint32_t last_size = 3;   // L
  std::vector<Bytes> blocks = {{0x80, 0x18, 0x4C, 0x46, 0x38, 0x08}};
  uint16_t flag = 0;
  int64_t count = -1;         // N; -1: blocks.size()
  int64_t directory_at = -1;  // -1: right after the header
  int64_t table_at = -1;      // E
  int64_t first_at = -1;      // F
  int zero_entry = -1;        // table entry set to 0
  size_t cut = 0;             // bytes cut off the end
  size_t pad = 0;             // zero bytes added at the end
};

inline void Put16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
inline void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

inline Bytes Build(const Layout& l) {
  const size_t n = l.blocks.size();
  Bytes file(122 + 2 * n, 0);
  memcpy(file.data(), kCompressedSignature, kSignatureSize);
  memcpy(file.data() + 18, l.name.data(), std::min<size_t>(l.name.size(), 32));
  for (int i = 0; i < 4; ++i)
    file[54 + i] = static_cast<uint8_t>(l.time >> (8 * i));
  Put32(&file, 78,
        l.directory_at < 0 ? 100 : static_cast<uint32_t>(l.directory_at));
  Put16(&file, 82, l.flag);
  Put16(&file, 102, l.block_size);
  Put16(&file, 104, l.last_size);
  Put32(&file, 106, l.count < 0 ? n : static_cast<uint32_t>(l.count));
  Put32(&file, 110, l.table_at < 0 ? 122 : static_cast<uint32_t>(l.table_at));
  Put32(&file, 114,
        l.first_at < 0 ? 122 + 2 * n : static_cast<uint32_t>(l.first_at));
  for (size_t i = 0; i < n; ++i) {
    Put16(&file, 122 + 2 * i,
          static_cast<int>(i) == l.zero_entry ? 0 : l.blocks[i].size());
    file.insert(file.end(), l.blocks[i].begin(), l.blocks[i].end());
  }
  file.resize(file.size() - l.cut + l.pad);
  return file;
}

// A run of zeros from strings of every length from 1 to longest: code
// 258 + k - 2 stands for k zeros.
inline Codes ZeroStrings(size_t longest) {
  Codes codes = {256, 0};
  for (uint16_t code = 258; code <= 258 + longest - 2; ++code)
    codes.push_back(code);
  codes.push_back(257);
  return codes;
}

// A sound file of count blocks that each expand to kZeroBlockSize zeros.
inline constexpr uint32_t kZeroBlockSize = 255 * 256 / 2;
inline Layout ZeroBlocks(const std::string& name, size_t count) {
  Layout l;
  l.name = name;
  l.block_size = l.last_size = kZeroBlockSize;
  l.blocks.assign(count, PackCodes(ZeroStrings(255)));
  return l;
}

}  // namespace install::files::test_file
