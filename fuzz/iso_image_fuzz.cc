// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a CD image. The system's ISO 9660 library reads
// images by path, so each input is written to one scratch file first. An
// image that opens is walked from its root; every file is read to its end,
// and either a read fails (an extent beyond the image) or it gives exactly
// the file's size, then nothing more. Directories answer with their entries
// or EIO, and no directory record makes the reader allocate more than the
// image holds (the fuzzer's allocation limit stops it otherwise).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fuzz/image_walk.h"
#include "host/drives/iso_image.h"

namespace hd = host::drives;
using fuzz_image::Broken;

namespace {

std::string g_path;  // the scratch file, made once

bool WriteScratch(const uint8_t* data, size_t size) {
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/isofuzz.XXXXXX";
  if (!mkdtemp(dir.data())) abort();
  g_path = dir + "/cd.iso";
  // The scratch directory goes when the fuzzer ends.
  static std::string scratch = dir;
  atexit([] {
    unlink(g_path.c_str());
    rmdir(scratch.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteScratch(data, size)) Broken("cannot write the scratch image", "");
  std::string err;
  std::shared_ptr<hd::ByteSource> source = hd::OpenHostSource(g_path, &err);
  if (!source) Broken("cannot open the scratch image", err);
  uint8_t sector16[8];
  if (!source->ReadAt(16 * 2048, sector16, sizeof sector16) ||
      !hd::IsoImage::Recognize(sector16, sizeof sector16))
    return 0;
  auto image = hd::IsoImage::Open(source, g_path, &err);
  if (!image) {
    if (err.rfind(g_path + ": ", 0) != 0) Broken("refused without words", err);
    return 0;
  }
  fuzz_image::CheckVolume(*image);
  return 0;
}
