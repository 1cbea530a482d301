// Fuzz target: any bytes as a FAT image, read from memory. An image that
// opens is walked from its root; every file is read to its end, and either a
// read fails (a damaged cluster chain) or it gives exactly the file's size,
// then nothing more. Directories answer with their entries or EIO.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "host/drives/fat_image.h"

namespace {

namespace hd = host::drives;

[[noreturn]] void Broken(const char* what, const std::string& name) {
  fprintf(stderr, "fat_image_fuzz: %s: %s\n", what, name.c_str());
  abort();
}

void ReadToEnd(hd::FatImage& image, const hd::FatEntry& entry) {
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

void Walk(hd::FatImage& image, const hd::FatEntry* directory,
          std::set<uint64_t>* seen, int depth) {
  const std::vector<hd::FatEntry>* listed = nullptr;
  int rc = image.List(directory, &listed);
  if (rc == EIO) return;
  if (rc != 0 || !listed) Broken("a listing neither given nor EIO", "");
  // The list stays valid only until the next call on the image.
  const std::vector<hd::FatEntry> entries = *listed;
  for (const hd::FatEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    if (!e.directory()) {
      ReadToEnd(image, e);
    } else if (depth < 16 && seen->insert(e.start).second) {
      Walk(image, &e, seen, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  auto image = hd::FatImage::Open(
      hd::MemorySource(std::string(reinterpret_cast<const char*>(data), size)),
      "fuzz.img", &err);
  if (!image) {
    if (err.rfind("fuzz.img", 0) != 0) Broken("refused without words", err);
    return 0;
  }
  std::string label;
  image->Label(&label);
  hd::Allocation allocation;
  image->FreeSpace(&allocation);
  std::set<uint64_t> seen;
  Walk(*image, nullptr, &seen, 0);
  return 0;
}
