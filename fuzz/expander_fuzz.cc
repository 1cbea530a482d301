// Fuzz target: any input, expanded into an empty directory, must stay inside
// that directory and create at most one file there.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/drives/file_system.h"
#include "install/files/expander.h"

namespace {

// The scratch directory, kept in a plain array so that the handler removing
// it at exit never sees a destroyed string.
char g_root[] = "/tmp/expander_fuzz.XXXXXX";

const std::string& Root() {
  static const std::string root = [] {
    if (!mkdtemp(g_root)) abort();
    return std::string(g_root);
  }();
  static const bool cleanup = [] {
    return atexit([] {
             std::error_code ec;
             std::filesystem::remove_all(g_root, ec);
           }) == 0;
  }();
  (void)cleanup;
  return root;
}

size_t CountEntries(const std::string& dir) {
  size_t n = 0;
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    (void)entry;
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string root = Root();
  const std::string source = root + "/input.cmp";
  const std::string out = root + "/out";
  fs::remove_all(out);
  fs::create_directory(out);
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), size);

  host::drives::HostFileSystem files;
  install::files::ExpandOptions options;
  options.upper_case = install::files::UpperCase::kStoredName;
  install::files::ExpandCompressedFile(files, source, out + "/", options);

  // Only the input and the destination directory may exist beside each other.
  if (CountEntries(root) != 2 + CountEntries(out)) abort();
  if (CountEntries(out) > 1) abort();
  for (auto& entry : fs::directory_iterator(out))
    if (!entry.is_regular_file()) abort();
  return 0;
}
