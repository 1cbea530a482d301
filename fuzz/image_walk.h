// SPDX-License-Identifier: GPL-3.0-or-later
// What the image fuzz targets check of an image volume that opened: every
// directory answers with its entries or EIO, and every file read to its end
// either fails (damaged data) or gives exactly its size, then nothing more.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/drives/image_medium.h"

namespace fuzz_image {

namespace hd = host::drives;

[[noreturn]] inline void Broken(const char* what, const std::string& name) {
  fprintf(stderr, "image fuzz: %s: %s\n", what, name.c_str());
  abort();
}

inline void ReadToEnd(hd::ImageVolume& image, const hd::VolumeEntry& entry) {
  std::unique_ptr<hd::File> file = image.Open(entry);
  if (!file) return;
  uint64_t total = 0;
  char buffer[4096];
  for (;;) {
    int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return;  // a damaged chain
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > entry.size)
      Broken("more bytes than the file's size", entry.name);
  }
  if (total != entry.size)
    Broken("fewer bytes than the file's size", entry.name);
  if (file->Read(buffer, 1) != 0) Broken("bytes after the end", entry.name);
}

inline void Walk(hd::ImageVolume& image, const hd::VolumeEntry* directory,
                 std::set<uint64_t>* seen, int depth) {
  const std::vector<hd::VolumeEntry>* listed = nullptr;
  host::Error rc = image.List(directory, &listed);
  if (rc == host::Error::kIo) return;
  if (rc || !listed) Broken("a listing neither given nor kIo", "");
  // The list stays valid only until the next call on the image.
  const std::vector<hd::VolumeEntry> entries = *listed;
  for (const hd::VolumeEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    if (!e.directory()) {
      ReadToEnd(image, e);
    } else if (depth < 16 && seen->insert(e.start).second) {
      Walk(image, &e, seen, depth + 1);
    }
  }
}

// Everything a volume that opened answers: its label, its allocation, and
// the walk of its tree from the root.
inline void CheckVolume(hd::ImageVolume& image) {
  std::string label;
  image.Label(&label);
  hd::Allocation allocation;
  image.FreeSpace(&allocation);
  std::set<uint64_t> seen;
  Walk(image, nullptr, &seen, 0);
}

}  // namespace fuzz_image
