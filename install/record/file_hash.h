// SPDX-License-Identifier: GPL-3.0-or-later
// Digests of whole files and of parts of open files, read in fixed chunks
// so that no file is ever held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/drives/drives.h"
#include "install/record/digest.h"

namespace install::record {

/// A text longer than this (system files are a few kilobytes) is recorded
/// by its digests and saved copy only, without line edits.
inline constexpr size_t kMaxDiffBytes = size_t{1} << 20;

/// Hashes a file from its position to its end. With text given, also
/// collects the contents while they stay under kMaxDiffBytes (*text is left
/// empty and *whole false past that). False when a read fails.
bool HashRest(host::drives::File& file, std::string* digest, int64_t* size,
              std::string* text = nullptr, bool* whole = nullptr);

/// The same for a file named by its path on the drives, from its start.
bool HashFile(host::drives::Drives* drives, const std::string& path,
              std::string* digest, int64_t* size, std::string* text = nullptr,
              bool* whole = nullptr);

/// Adds the bytes from `from` to `to` of an open file to a digest, by reads
/// that leave the file's position alone. False when a read fails or the
/// file ends before `to`.
bool HashRange(const host::drives::File& file, int64_t from, int64_t to,
               Digest* digest);

}  // namespace install::record
