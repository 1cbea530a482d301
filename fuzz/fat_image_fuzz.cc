// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a FAT image, read from memory. An image that
// opens is walked from its root; every file is read to its end, and either a
// read fails (a damaged cluster chain) or it gives exactly the file's size,
// then nothing more. Directories answer with their entries or EIO.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/image_walk.h"
#include "host/drives/fat_image.h"

namespace hd = host::drives;
using fuzz_image::Broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  auto image = hd::FatImage::Open(
      hd::MemorySource(std::string(reinterpret_cast<const char*>(data), size)),
      "fuzz.img", &err);
  if (!image) {
    if (err.rfind("fuzz.img", 0) != 0) Broken("refused without words", err);
    return 0;
  }
  fuzz_image::CheckVolume(*image);
  return 0;
}
