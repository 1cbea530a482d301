// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a compressed file, expanded in memory into an
// empty directory. The expansion may fail; when it succeeds, the one file it
// made sits in that directory under the stored name and holds exactly the
// size the file's directory declares (or nothing, for a file stored without
// expansion), and the same bytes as the reference decoder gives block by
// block.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz/memory_drive.h"
#include "install/files/expander.h"
#include "install/files/reference_decoder.h"

namespace {

namespace inf = install::files;

[[noreturn]] void Broken(const char* what) {
  fprintf(stderr, "expander_fuzz: %s\n", what);
  abort();
}

uint32_t Big(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// The file's content as the reference decoder sees it, block by block;
// false when it refuses a block that the expansion accepted.
bool ReferenceContent(const uint8_t* data, size_t size, std::string* out) {
  const uint8_t* dir = data + Big(data + inf::kHeaderDirectoryOffset, 4);
  const uint32_t block_size = Big(dir + inf::kDirectoryBlockSizeOffset, 2);
  const uint32_t last_size = Big(dir + inf::kDirectoryLastSizeOffset, 2);
  const uint32_t count = Big(dir + inf::kDirectoryBlockCountOffset, 4);
  const uint8_t* table = data + Big(dir + inf::kDirectoryTableOffset, 4);
  size_t at = Big(dir + inf::kDirectoryFirstBlockOffset, 4);
  std::vector<uint8_t> block;
  for (uint32_t i = 0; i < count; ++i) {
    size_t stored = Big(table + 2 * i, 2);
    size_t expected = i + 1 == count ? last_size : block_size;
    if (at + stored > size ||
        !inf::ReferenceDecode(data + at, stored, expected, &block) ||
        block.size() != expected)
      return false;
    out->append(block.begin(), block.end());
    at += stored;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::MemoryDrives drives;
  host::drives::MemoryMedium& c = drives.medium();
  c.Put("INPUT.CMP", input);
  c.PutDirectory("OUT");
  inf::ExpandResult result;
  inf::ExpandOptions options;
  options.result = &result;
  // One input in eight (picked by its bytes, so that a find reproduces) is
  // decoded on two threads, the rest on this one: starting threads for every
  // input would cost most of the time.
  uint32_t pick = 2166136261u;
  for (size_t i = 0; i < size; ++i) pick = (pick ^ data[i]) * 16777619u;
  options.threads = pick % 8 == 0 ? 2 : 1;
  int status = inf::ExpandCompressedFile(drives.table(), "C:\\INPUT.CMP",
                                         "C:\\OUT\\", options);

  // Nothing but the input, the directory and at most one file in it.
  std::vector<std::string> tree;
  fuzz::Tree(c, "", &tree);
  size_t outputs = 0;
  for (const std::string& path : tree) {
    if (path == "INPUT.CMP" || path == "OUT/") continue;
    if (path.rfind("OUT/", 0) != 0 || path.back() == '/' ||
        path.find('/', 4) != std::string::npos)
      Broken("the expansion wrote outside its directory");
    ++outputs;
  }
  if (outputs > 1) Broken("more than one output file");
  std::string now;
  if (!c.Get("INPUT.CMP", &now) || now != input) Broken("the input changed");
  if (status != 0) return 0;

  std::string output;
  if (outputs != 1 ||
      !fuzz::ReadWhole(drives.table(), result.output_path, &output))
    Broken("success without an output file");
  if (Big(data + inf::kHeaderFlagOffset, 2) != 0) {
    if (!output.empty()) Broken("a stored file gave bytes");
    return 0;
  }
  const uint8_t* dir = data + Big(data + inf::kHeaderDirectoryOffset, 4);
  const uint64_t count = Big(dir + inf::kDirectoryBlockCountOffset, 4);
  const uint64_t declared =
      count == 0 ? 0
                 : (count - 1) * Big(dir + inf::kDirectoryBlockSizeOffset, 2) +
                       Big(dir + inf::kDirectoryLastSizeOffset, 2);
  if (output.size() != declared) Broken("the output is not its declared size");
  std::string reference;
  if (!ReferenceContent(data, size, &reference) || reference != output)
    Broken("the expansion and the reference decoder disagree");
  return 0;
}
