// SPDX-License-Identifier: GPL-3.0-or-later
// The headless console: keys from a keys file, screen dumps appended to a
// transcript file. OpenHeadless and OpenHeadlessFromText are in console.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/console/console.h"

namespace host::console {

/// Parses keys-file text: white-space separated tokens, `#` to the end of the
/// line a comment, named keys, "quoted text", single characters (UTF-8, typed
/// as their code page 437 byte) and RAW:cc:ss. Appends the keys in order.
/// False with "NAME:LINE: ..." naming the first token that is not a key.
bool ParseKeys(std::string_view text, const std::string& name,
               std::vector<Key>* keys, std::string* err);

/// The transcript entry of one screen: the header line with the number and
/// the cursor, then the 25 rows, each ending in a line feed.
std::string ScreenDump(const ScreenBuffer& screen, int number);

}  // namespace host::console
