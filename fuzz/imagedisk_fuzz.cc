// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as an ImageDisk image, decoded in memory. Reads of
// the decoded disk agree with what the decoder says is readable; a disk whose
// FAT volume opens is walked as the FAT target walks a raw image.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz/image_walk.h"
#include "host/drives/fat_image.h"
#include "host/drives/imagedisk.h"

namespace hd = host::drives;
using fuzz_image::Broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::string err;
  auto disk = hd::ImageDiskImage::Decode(bytes, &err);
  if (!disk) {
    if (err.empty()) Broken("refused without words", "");
    return 0;
  }
  if (disk->size() % disk->sector_size() != 0)
    Broken("a disk of part of a sector", "");
  // Every sector reads exactly when it is readable.
  std::vector<uint8_t> sector(disk->sector_size());
  for (uint64_t at = 0; at < disk->size(); at += disk->sector_size()) {
    bool readable = disk->Readable(at, sector.size());
    if (disk->Read(at, sector.data(), sector.size()) != readable)
      Broken("a read that disagrees with Readable", std::to_string(at));
  }
  if (disk->Read(disk->size(), sector.data(), 1))
    Broken("a read past the end of the disk", "");

  auto source = hd::MemorySource(std::string(bytes.begin(), bytes.end()));
  auto decoded = hd::OpenImageDiskSource(*source, "fuzz.imd", &err);
  if (!decoded) Broken("decoded once, refused the second time", err);
  auto volume = hd::FatImage::Open(decoded, "fuzz.imd", &err);
  if (!volume) return 0;
  fuzz_image::CheckVolume(*volume);
  return 0;
}
