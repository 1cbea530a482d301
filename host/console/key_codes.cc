// SPDX-License-Identifier: GPL-3.0-or-later
// Scan codes of a US keyboard, the keys-file key names, and the reverse
// code page 437 table.
#include "host/console/key_codes.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/text/ascii.h"

namespace host::console {
namespace {

// Scan codes of the printable characters 0x20 to 0x7E (shifted characters
// share the scan code of their key).
// clang-format off
constexpr uint8_t kPrintableScan[95] = {
    // sp    !     "     #     $     %     &     '
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,
    // (     )     *     +     ,     -     .     /
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    // 0     1     2     3     4     5     6     7
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    // 8     9     :     ;     <     =     >     ?
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    // @     A     B     C     D     E     F     G
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    // H     I     J     K     L     M     N     O
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // P     Q     R     S     T     U     V     W
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    // X     Y     Z     [     \     ]     ^     _
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    // `     a     b     c     d     e     f     g
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    // h     i     j     k     l     m     n     o
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // p     q     r     s     t     u     v     w
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    // x     y     z     {     |     }     ~
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};
// clang-format on

struct NamedKeyEntry {
  const char* name;
  Key key;
};

// clang-format off
constexpr NamedKeyEntry kNamedKeys[] = {
    {"ENTER", {0x0D, 0x1C}},      {"BACKSPACE", {0x08, 0x0E}},
    {"TAB", {0x09, 0x0F}},        {"ESC", {0x1B, 0x01}},
    {"SPACE", {0x20, 0x39}},      {"F1", {0x00, 0x3B}},
    {"F2", {0x00, 0x3C}},         {"F3", {0x00, 0x3D}},
    {"F4", {0x00, 0x3E}},         {"F5", {0x00, 0x3F}},
    {"F6", {0x00, 0x40}},         {"F7", {0x00, 0x41}},
    {"F8", {0x00, 0x42}},         {"F9", {0x00, 0x43}},
    {"F10", {0x00, 0x44}},        {"UP", {kExtended, 0x48}},
    {"DOWN", {kExtended, 0x50}},  {"LEFT", {kExtended, 0x4B}},
    {"RIGHT", {kExtended, 0x4D}}, {"HOME", {kExtended, 0x47}},
    {"END", {kExtended, 0x4F}},   {"PGUP", {kExtended, 0x49}},
    {"PGDN", {kExtended, 0x51}},  {"INS", {kExtended, 0x52}},
    {"DEL", {kExtended, 0x53}},
};
// clang-format on

// Every byte with the code point it shows as, sorted by code point.
using ReverseTable = std::array<std::pair<char32_t, uint8_t>, 256>;

ReverseTable BuildReverse() {
  ReverseTable table{};
  for (int b = 0; b < 256; ++b)
    table[b] = {Cp437ToCodePoint(static_cast<uint8_t>(b)),
                static_cast<uint8_t>(b)};
  std::sort(table.begin(), table.end());
  return table;
}

}  // namespace

Key KeyForChar(uint8_t ch) {
  switch (ch) {
    case 0x0D:
      return {0x0D, 0x1C};
    case 0x0A:
      return {0x0A, 0x1C};  // Ctrl+Enter
    case 0x08:
      return {0x08, 0x0E};
    case 0x09:
      return {0x09, 0x0F};
    case 0x1B:
      return {0x1B, 0x01};
    case 0x7F:
      return {0x7F, 0x0E};  // Ctrl+Backspace
    default:
      break;
  }
  if (ch >= 0x20 && ch <= 0x7E) return {ch, kPrintableScan[ch - 0x20]};
  if (ch >= 0x01 && ch <= 0x1A)
    return {ch, kPrintableScan['A' + ch - 1 - 0x20]};
  return {ch, 0};
}

bool NamedKey(std::string_view name, Key* key) {
  for (const NamedKeyEntry& entry : kNamedKeys) {
    if (text::EqualIgnoringCase(name, entry.name)) {
      *key = entry.key;
      return true;
    }
  }
  return false;
}

char32_t Cp437ToCodePoint(uint8_t ch) {
  char32_t cp = 0;
  DecodeUtf8(Cp437ToUtf8(ch), &cp);
  return cp;
}

int Cp437FromCodePoint(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return static_cast<int>(cp);
  static const ReverseTable table = BuildReverse();
  auto it = std::lower_bound(table.begin(), table.end(),
                             std::pair<char32_t, uint8_t>{cp, 0});
  if (it == table.end() || it->first != cp) return -1;
  return it->second;
}

size_t DecodeUtf8(std::string_view text, char32_t* cp) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(0);
  size_t length;
  char32_t value;
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *cp = value;
  return length;
}

}  // namespace host::console
