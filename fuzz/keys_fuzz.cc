// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: keys-file text. Keys and comments never cross a line, so the
// text must give the keys of its lines one after another, and fail on the
// same line as the first line that fails on its own; every key read back as
// RAW:cc:ss must come out the same.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/console/headless_console.h"

namespace {

namespace hc = host::console;

bool Same(const std::vector<hc::Key>& a, const std::vector<hc::Key>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].scan != b[i].scan) return false;
  return true;
}

[[noreturn]] void Broken(const char* what) {
  fprintf(stderr, "keys_fuzz: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<hc::Key> keys;
  std::string err;
  bool ok = hc::ParseKeys(text, "k", &keys, &err);
  if (!ok && err.rfind("k:", 0) != 0) Broken("message does not name the file");

  std::vector<hc::Key> by_lines;
  size_t start = 0;
  for (int line = 1; start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line_err;
    if (!hc::ParseKeys(text.substr(start, end - start), "k", &by_lines,
                       &line_err)) {
      if (ok) Broken("a line fails that the whole text accepts");
      std::string expected = "k:" + std::to_string(line) + ":";
      if (err.rfind(expected, 0) != 0 ||
          err.substr(expected.size()) != line_err.substr(4))
        Broken("the failure is not the first failing line's");
      return 0;
    }
    start = end + 1;
  }
  if (!ok) Broken("the text fails but every line on its own is accepted");
  if (!Same(keys, by_lines)) Broken("the lines give other keys");

  std::string raw;
  char token[16];
  for (const hc::Key& k : keys) {
    snprintf(token, sizeof token, "raw:%02x:%02X\n", k.ch, k.scan);
    raw += token;
  }
  std::vector<hc::Key> again;
  if (!hc::ParseKeys(raw, "raw", &again, &err) || !Same(keys, again))
    Broken("RAW:cc:ss does not give the key back");
  return 0;
}
