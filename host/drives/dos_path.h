// SPDX-License-Identifier: GPL-3.0-or-later
// DOS paths taken apart: the optional drive letter, the separators, "." and
// "..", and the 127-character limit every DOS path call shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace host::drives {

/// The longest DOS path, with its drive letter, that a call accepts.
constexpr size_t kMaxDosPath = 127;

/// A path on one medium: its components from the root, in order.
using MediumPath = std::vector<std::string>;

/// True for "\" and "/", which both separate components.
inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

/// True when a name holds "*" or "?": a pattern, never a name on a medium.
inline bool HasWildcard(std::string_view name) {
  for (char c : name)
    if (c == '?' || c == '*') return true;
  return false;
}

/// Takes the drive off a DOS path: *drive is 1 for A: to 26 for Z:, or 0 when
/// the path names none, and *rest the text after the colon. kNameTooLong for
/// a path longer than kMaxDosPath, kInvalidName for a NUL byte or a drive
/// that is not a letter.
Error SplitDrive(std::string_view path, int* drive, std::string_view* rest);

/// Applies the components of `rest` to *parts, which holds the drive's
/// current directory: a leading separator starts again from the root, "."
/// and empty components are skipped, and ".." drops the last component but
/// stays at the root.
void ApplyComponents(std::string_view rest, MediumPath* parts);

/// The absolute DOS path of parts on a drive: "C:\" or "C:\APPS\BIN".
std::string FormatDosPath(int drive, const MediumPath& parts);

/// The length of FormatDosPath(drive, parts), without making it.
size_t DosPathLength(const MediumPath& parts);

}  // namespace host::drives
