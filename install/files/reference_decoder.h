// SPDX-License-Identifier: GPL-3.0-or-later
// The plain block decoder, for tests: codes are split off the block's bits
// one bit at a time, then decoded through a dictionary of (last byte,
// length, prefix) entries, each string written from its last byte back. It
// shares no code with ExpandBlock, which the tests compare against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace install::files {

/// Splits a block of byte_count bytes into codes (9 to 12 bits, most
/// significant bit first, the width following the code counter) up to and
/// including the end code. False when a code would need bits past the stored
/// bytes or the counter would reach 4096.
bool UnpackCodes(const uint8_t* block, size_t byte_count,
                 std::vector<uint16_t>* codes);

/// Decodes codes into *out (replacing its contents), at most limit bytes.
/// False when the codes break a rule of the format: no leading clear code, a
/// string code right after a clear code, a code above the next free index, a
/// string longer than 255 bytes, more than limit bytes, or no end code.
bool DecodeBlock(const std::vector<uint16_t>& codes, size_t limit,
                 std::vector<uint8_t>* out);

/// UnpackCodes, then DecodeBlock.
bool ReferenceDecode(const uint8_t* block, size_t byte_count, size_t limit,
                     std::vector<uint8_t>* out);

}  // namespace install::files
