// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any text as a --drive value. The parser runs in an empty
// directory of the target's own, so relative sources never find the files
// of whoever started the fuzzer, which it only looks at, never changes. A
// refused value gives a message; an accepted one names a letter A to Z and one
// source per comma-separated item, each item being its source's path, followed
// by "@" and its label when the path names no existing file and the item holds
// an "@".
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/drives/drive_mapping.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& text) {
  fprintf(stderr, "drive_mapping_fuzz: %s: '%s'\n", what, text.c_str());
  abort();
}

char g_dir[] = "/tmp/drive_mapping_fuzz.XXXXXX";
int g_home = -1;  // the directory the fuzzer was started in

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_home < 0 || !mkdtemp(g_dir)) abort();
  atexit([] { rmdir(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  char letter = 0;
  std::vector<host::drives::MediumSource> sources;
  std::string err;
  // The parse looks sources up from the empty directory; the fuzzer goes on
  // in its own, where it keeps its corpus.
  if (chdir(g_dir) != 0) abort();
  bool parsed = host::drives::ParseMapping(text, &letter, &sources, &err);
  if (fchdir(g_home) != 0) abort();
  if (!parsed) {
    if (err.empty()) Broken("refused without a message", text);
    return 0;
  }
  if (letter < 'A' || letter > 'Z') Broken("no drive letter", text);
  if ((text[0] & ~0x20) != letter) Broken("another letter", text);
  std::vector<std::string> items;
  size_t start = 3;
  for (;;) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (items.size() != sources.size()) Broken("not one source per item", text);
  for (size_t i = 0; i < items.size(); ++i) {
    const host::drives::MediumSource& s = sources[i];
    std::string back =
        s.label.empty() && items[i].find('@') == std::string::npos
            ? s.path
            : s.path + "@" + s.label;
    if (s.path.empty() || (back != items[i] && s.path != items[i]))
      Broken("a source is not its item", text);
    if (s.label.size() > 11) Broken("a label of more than 11 characters", text);
    if (s.image && !s.label.empty()) Broken("an image with a label", text);
  }
  return 0;
}
