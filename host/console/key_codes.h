// SPDX-License-Identifier: GPL-3.0-or-later
// Keys as the old keyboard gave them (character byte, scan code), and the
// reverse of the code page 437 table, shared by the console backends.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/console/console.h"

namespace host::console {

constexpr uint8_t kExtended = 0xE0;  ///< Character byte of the grey keys.

/// The key that types character byte ch on a US keyboard: printable ASCII
/// with its scan code, Enter, Backspace, Tab and Esc with theirs, control
/// characters with the scan code of their letter, anything else with scan 0.
Key KeyForChar(uint8_t ch);

/// The key of a keys-file name (ENTER, F1, PGDN, ...; A to Z matched without
/// regard to case). False when the name is none of them.
bool NamedKey(std::string_view name, Key* key);

/// The Unicode code point that code page 437 byte ch shows as.
char32_t Cp437ToCodePoint(uint8_t ch);

/// The code page 437 byte shown as code point cp, or -1 when none is.
/// U+0020 gives 0x20 (never 0x00, which also shows as a blank).
int Cp437FromCodePoint(char32_t cp);

/// Decodes one UTF-8 sequence at the start of text into *cp. Returns its
/// length, or 0 when text is empty or does not start with a valid sequence.
size_t DecodeUtf8(std::string_view text, char32_t* cp);

}  // namespace host::console
