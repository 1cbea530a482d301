// SPDX-License-Identifier: GPL-3.0-or-later
// Whether two names lead to one file, so that a copy, rename or join never
// opens its own source for writing or deletes what it keeps.
#pragma once

#include <string>

#include "host/drives/drives.h"

namespace host::drives {

/// True when the DOS paths a and b both name one existing file or directory:
/// on a directory medium the same host file (aliases, case variants and hard
/// links included), on an image medium the same entry. False when either
/// does not exist.
bool SameDosFile(Drives& drives, const std::string& a, const std::string& b);

/// SameDosFile for a b that was just opened as b_file: a is looked up, and
/// where both are host files the open file's identity answers for b, which
/// is then not looked up again (nor at all when a does not exist).
bool SameDosFile(Drives& drives, const std::string& a, const std::string& b,
                 const File& b_file);

/// True when the host paths a and b both name one existing file (links
/// followed).
bool SameHostFile(const std::string& a, const std::string& b);

}  // namespace host::drives
