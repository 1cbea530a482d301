// SPDX-License-Identifier: GPL-3.0-or-later
// The plain two-step block decoder that the tests hold ExpandBlock to.
#include "install/files/reference_decoder.h"

#include "install/files/expander.h"

namespace install::files {

// Decoding takes two passes: the packed bits become a list of codes, then the list is expanded
// through a dictionary rebuilt after each clear code. The passes share only that list, and each
// keeps its own count from kFirstStringCode, one to choose code widths and the other to number
// entries.
bool UnpackCodes(const uint8_t* block, size_t byte_count,
                 std::vector<uint16_t>* codes) {
  codes->clear();
  const size_t total_bits = byte_count * 8;
  size_t bit = 0;
  unsigned width = 9;
  uint32_t counter = kFirstStringCode;
  for (;;) {
    // Checked before any bit is read: two bytes hold one 9-bit code, and a second would need 18
    // bits.
    if (bit + width > total_bits) return false;
    uint32_t code = 0;
    for (unsigned k = 0; k < width; ++k, ++bit)
      code = (code << 1) | ((block[bit / 8] >> (7 - bit % 8)) & 1);
    codes->push_back(static_cast<uint16_t>(code));
    if (code == kClearCode) {
      counter = kFirstStringCode;
      width = 9;
      continue;
    }
    // Every code except a clear code counts, the end code included.
    if (++counter > kCounterLimit) return false;
    if (code == kEndCode) return true;
    if (counter == 512 || counter == 1024 || counter == 2048) ++width;
  }
}

bool DecodeBlock(const std::vector<uint16_t>& codes, size_t limit,
                 std::vector<uint8_t>* out) {
  out->clear();
  if (codes.empty() || codes[0] != kClearCode) return false;
  uint8_t last[kDictionarySize];
  uint16_t length[kDictionarySize];
  uint16_t prefix[kDictionarySize];
  for (unsigned c = 0; c < 256; ++c) {
    last[c] = static_cast<uint8_t>(c);
    length[c] = 1;
  }
  uint32_t next_free = kFirstStringCode;
  int prev = -1;  // none right after a clear code
  for (size_t i = 1;; ++i) {
    if (i == codes.size()) return false;
    const uint32_t code = codes[i];
    if (code == kEndCode) return true;
    if (code == kClearCode) {
      next_free = kFirstStringCode;
      prev = -1;
      continue;
    }
    // With no previous string there is nothing to extend, so this code adds no entry.
    if (prev < 0) {
      if (code > 255 || out->size() >= limit) return false;
      out->push_back(static_cast<uint8_t>(code));
      prev = static_cast<int>(code);
      continue;
    }
    if (code > next_free) return false;
    // This code's entry does not exist yet. After "a", it yields "aa", copying the first byte from
    // where the previous output began.
    const bool repeat = code == next_free;  // prev's string and its first byte
    const size_t len = repeat ? length[prev] + 1u : length[code];
    if (len > kMaxStringLength || out->size() + len > limit) return false;
    const size_t start = out->size();
    out->resize(start + len);
    size_t at = start + len - 1;
    uint32_t c = code;
    if (repeat) {
      (*out)[at--] = (*out)[start - length[prev]];
      c = static_cast<uint32_t>(prev);
    }
    for (; c >= kFirstStringCode; c = prefix[c]) (*out)[at--] = last[c];
    (*out)[at] = static_cast<uint8_t>(c);
    // The new entry is the previous string plus the first byte just written, so this must follow
    // the output. Its prefix is always a lower index, which ends the backward walk above.
    last[next_free] = (*out)[start];
    length[next_free] = static_cast<uint16_t>(length[prev] + 1);
    prefix[next_free] = static_cast<uint16_t>(prev);
    if (++next_free >= kDictionarySize) return false;
    prev = static_cast<int>(code);
  }
}

bool ReferenceDecode(const uint8_t* block, size_t byte_count, size_t limit,
                     std::vector<uint8_t>* out) {
  std::vector<uint16_t> codes;
  // If unpacking fails, *out keeps its earlier contents.
  return UnpackCodes(block, byte_count, &codes) &&
         DecodeBlock(codes, limit, out);
}

}  // namespace install::files
