// Fuzz target: any bytes as a compressed file, expanded in memory into an
// empty directory. The expansion may fail; when it succeeds, the one file it
// made sits in that directory under the stored name and holds exactly the
// size the file's directory declares (or nothing, for a file stored without
// expansion), and the same bytes as the two-step decoder gives block by block.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz/memory_drive.h"
#include "install/files/expander.h"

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

// The file's content as the two-step decoder sees it; false when the
// decoder refuses a block that the one-pass expansion accepted.
bool DecodeInTwoSteps(const uint8_t* data, size_t size, std::string* out) {
  const uint8_t* dir = data + Big(data + inf::kHeaderDirectoryOffset, 4);
  const uint32_t block_size = Big(dir + inf::kDirectoryBlockSizeOffset, 2);
  const uint32_t last_size = Big(dir + inf::kDirectoryLastSizeOffset, 2);
  const uint32_t count = Big(dir + inf::kDirectoryBlockCountOffset, 4);
  const uint8_t* table = data + Big(dir + inf::kDirectoryTableOffset, 4);
  size_t at = Big(dir + inf::kDirectoryFirstBlockOffset, 4);
  static inf::Dictionary dictionary;
  std::vector<uint8_t> buffer(inf::kDecodeHeadroom + block_size +
                              inf::kDecodeTail);
  for (uint32_t i = 0; i < count; ++i) {
    size_t stored = Big(table + 2 * i, 2);
    if (at + stored > size) return false;
    std::vector<uint16_t> codes(inf::CodeCapacity(stored));
    size_t code_count = 0, written = 0;
    size_t expected = i + 1 == count ? last_size : block_size;
    if (!inf::UnpackCodes(data + at, stored, codes.data(), codes.size(),
                          &code_count) ||
        !inf::DecodeBlock(codes.data(), code_count, &dictionary, buffer.data(),
                          buffer.size(), expected, &written) ||
        written != expected)
      return false;
    out->append(
        reinterpret_cast<const char*>(buffer.data()) + inf::kDecodeHeadroom,
        written);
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
  std::string two_step;
  if (!DecodeInTwoSteps(data, size, &two_step) || two_step != output)
    Broken("the two decoders disagree");
  return 0;
}
