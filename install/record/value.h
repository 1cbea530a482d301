// SPDX-License-Identifier: GPL-3.0-or-later
// Values of the record: JSON through nlohmann-json, read by tolerant
// accessors (a member that is missing or of another kind reads as its
// fallback, never throws), and the byte texts the record holds (paths and
// lines in any code page) carried losslessly in JSON strings.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace install::record {

/// One JSON value of the manifest. Objects keep their keys sorted.
using Json = nlohmann::json;

/// A member of an object; a null value when `value` is no object or lacks
/// the key.
const Json& Member(const Json& value, const char* key);
/// A string member, "" when missing or of another kind.
const std::string& Text(const Json& value, const char* key);
/// A whole-number member that fits in 64 bits, fallback otherwise.
int64_t Integer(const Json& value, const char* key, int64_t fallback = 0);
/// A boolean member, false when missing or of another kind.
bool Flag(const Json& value, const char* key);
/// True when the member is there and a string.
bool HasText(const Json& value, const char* key);

/// Compact JSON text on one line. Strings go through EncodeBytes first, so
/// any bytes can be given.
std::string DumpRecord(const Json& value);

/// JSON strings are UTF-8. Record texts are bytes: valid UTF-8 stays as it
/// is, and every other byte (a code page 437 name, a Latin-1 line) is
/// carried as one private-use character U+F780..U+F7FF, which DecodeBytes
/// turns back into that byte; a private-use character of that range in the
/// text is itself carried byte by byte. Both apply to every string of a
/// value, nested ones included.
void EncodeBytes(Json* value);
void DecodeBytes(Json* value);

}  // namespace install::record
