// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a generated benchmark corpus: text, binary, zeros or random bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

// Builds the whole corpus in memory, then writes it to OUT in one call. One branch per kind
// appends generated bytes until at least the requested size is there, and a common tail trims the
// excess and writes. The random kinds draw from one generator with a fixed seed, so any added or
// reordered draw changes the bytes after it. Exit code 2 means bad arguments, 1 a file error.
int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr,
            "usage: expander_corpus text|binary|zeros|random MIB OUT\n");
    return 2;
  }
  const std::string kind = argv[1];
  // MIB counts units of 2^20 bytes: 3 gives 3145728. Text that is not a number gives 0 and so an
  // empty file.
  const size_t size = static_cast<size_t>(atol(argv[2])) << 20;
  FILE* out = fopen(argv[3], "wb");
  if (!out) {
    perror(argv[3]);
    return 1;
  }
  std::mt19937_64 random(42);
  std::vector<unsigned char> data;
  // Room for the last append to run past size without a reallocation; the longest single append
  // round is 84 bytes.
  data.reserve(size + 4096);
  if (kind == "zeros") {
    data.assign(size, 0);
  } else if (kind == "random") {
    while (data.size() < size) {
      uint64_t v = random();
      data.insert(data.end(), reinterpret_cast<unsigned char*>(&v),
                  reinterpret_cast<unsigned char*>(&v) + 8);
    }
  } else if (kind == "text") {
    // Words of a 4000-word vocabulary drawn with Zipf-like frequencies, in
    // sentences and CR LF lines of about 70 columns.
    std::vector<std::string> words;
    const char* syllables[] = {"in",   "sta", "ll", "er",  "dis", "ko", "pro",
                               "gram", "fi",  "le", "co",  "py",  "ta", "ble",
                               "the",  "on",  "ar", "ent", "ma",  "ni"};
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      // One to three syllables. Only 20 one-syllable words exist, so the vocabulary holds
      // duplicates.
      int n = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < n; ++k) w += syllables[random() % 20];
      words.push_back(w);
    }
    std::vector<double> weights;
    // Entry 0 is drawn twice as often as entry 1 and 4000 times as often as the last.
    for (int i = 0; i < 4000; ++i) weights.push_back(1.0 / (i + 1));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    size_t column = 0;
    bool sentence_start = true;
    while (data.size() < size) {
      std::string w = words[pick(random)];
      if (sentence_start) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      // Decides for this word's full stop and the next word's capital together.
      sentence_start = random() % 12 == 0;
      if (sentence_start)
        w += '.';
      else if (random() % 15 == 0)
        w += ',';
      // The joining space is not counted here: at column 60 a 10-character word still fits, and
      // the line ends at 71.
      if (column + w.size() > 70) {
        data.push_back('\r');
        data.push_back('\n');
        column = 0;
      } else if (column > 0) {
        data.push_back(' ');
        ++column;
      }
      data.insert(data.end(), w.begin(), w.end());
      column += w.size();
    }
  } else if (kind == "binary") {
    // Program-like data: records of small integers and offsets, short
    // repeated instruction patterns, string tables and some noise.
    const unsigned char patterns[][6] = {{0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08},
                                         {0x8B, 0x46, 0x04, 0x50, 0xE8, 0x00},
                                         {0x5D, 0xC3, 0x90, 0x90, 0x00, 0x00},
                                         {0xFF, 0x76, 0x06, 0x9A, 0x00, 0x00}};
    uint32_t counter = 0;
    while (data.size() < size) {
      switch (random() % 4) {
        case 0:
          for (int k = 0; k < 16; ++k) {
            // The counter runs on across records, so values climb by 4; one in four gets up to 255
            // added.
            uint32_t v =
                counter++ * 4 + (random() % 4 == 0 ? random() % 256 : 0);
            data.insert(data.end(), reinterpret_cast<unsigned char*>(&v),
                        reinterpret_cast<unsigned char*>(&v) + 4);
          }
          break;
        case 1:
          for (int k = 0; k < 12; ++k) {
            const unsigned char* p = patterns[random() % 4];
            data.insert(data.end(), p, p + 6);
            data.push_back(static_cast<unsigned char>(random() % 32));
          }
          break;
        case 2: {
          const char* s = random() % 2 ? "Cannot open file\0" : "Insert disk\0";
          // Copies the terminating NUL too, as in a string table.
          data.insert(data.end(), s, s + strlen(s) + 1);
          break;
        }
        default:
          for (int k = 0; k < 8; ++k)
            data.push_back(static_cast<unsigned char>(random()));
      }
    }
  } else {
    fprintf(stderr, "expander_corpus: unknown kind %s\n", kind.c_str());
    return 2;
  }
  data.resize(size);
  // Buffered bytes may reach the disk only in fclose, so its failure counts as a write error.
  if (fwrite(data.data(), 1, data.size(), out) != data.size() || fclose(out)) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
