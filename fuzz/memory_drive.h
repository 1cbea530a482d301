// SPDX-License-Identifier: GPL-3.0-or-later
// Drives for the fuzz targets: a drive table whose letters hold media in
// memory, and the whole-file reads and tree listings the targets check with.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "host/drives/drive_table.h"
#include "host/drives/memory_medium.h"

namespace fuzz {

/// A drive table with memory media in the given letters.
class MemoryDrives {
 public:
  explicit MemoryDrives(const std::string& letters = "C") {
    for (char letter : letters) {
      auto medium = std::make_unique<host::drives::MemoryMedium>();
      media_.push_back(medium.get());
      std::vector<std::unique_ptr<host::drives::Medium>> one;
      one.push_back(std::move(medium));
      std::string err;
      if (!table_.Insert(letter, std::move(one), &err)) {
        fprintf(stderr, "fuzz: %s\n", err.c_str());
        abort();
      }
    }
  }
  host::drives::DriveTable& table() { return table_; }
  /// The medium of the n-th letter given (0 for the first).
  host::drives::MemoryMedium& medium(size_t n = 0) { return *media_[n]; }

 private:
  host::drives::DriveTable table_;
  std::vector<host::drives::MemoryMedium*> media_;
};

/// Every file and directory below dir on a medium ("A/B.TXT", directories
/// with a trailing "/"), in listing order.
inline void Tree(const host::drives::MemoryMedium& medium,
                 const std::string& dir, std::vector<std::string>* out) {
  for (const std::string& name : medium.Names(dir)) {
    std::string path = dir.empty() ? name : dir + "/" + name;
    host::drives::FileStatus status;
    if (medium.Status(path, &status) && status.directory) {
      out->push_back(path + "/");
      Tree(medium, path, out);
    } else {
      out->push_back(path);
    }
  }
}

/// The whole content of a file through a file system; false when it cannot
/// be opened or a read fails.
inline bool ReadWhole(host::drives::FileSystem& files, const std::string& path,
                      std::string* bytes) {
  std::unique_ptr<host::drives::File> file;
  if (files.OpenRead(path, &file)) return false;
  bytes->clear();
  char buffer[4096];
  for (;;) {
    int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace fuzz
