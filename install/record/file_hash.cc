// SPDX-License-Identifier: GPL-3.0-or-later
// File digests in chunks of a fixed buffer.
#include "install/record/file_hash.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace install::record {
namespace {

namespace d = host::drives;

// Feeds file contents to a Digest one chunk at a time. HashFile opens a path and passes the file
// to HashRest, which reads on from the file's own position and so moves it. HashRange reads at
// explicit offsets instead and adds to a digest the caller already holds.
constexpr size_t kReadChunk = size_t{256} << 10;

}  // namespace

bool HashRest(d::File& file, std::string* digest, int64_t* size,
              std::string* text, bool* whole) {
  Digest hash;
  std::vector<char> buffer(kReadChunk);
  int64_t total = 0;
  if (whole) *whole = true;
  for (;;) {
    int64_t got = file.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    hash.Update(buffer.data(), static_cast<size_t>(got));
    total += got;
    // A caller that passes text must pass whole too, as it is read here. Once it is false, later
    // chunks are only hashed.
    if (text && *whole) {
      if (text->size() + static_cast<size_t>(got) > kMaxDiffBytes) {
        *whole = false;
        text->clear();
      } else {
        text->append(buffer.data(), static_cast<size_t>(got));
      }
    }
  }
  *digest = hash.HexDigest();
  *size = total;
  return true;
}

bool HashFile(d::Drives* drives, const std::string& path, std::string* digest,
              int64_t* size, std::string* text, bool* whole) {
  std::unique_ptr<d::File> file;
  // OpenRead gives an error that tests true on failure.
  if (drives->OpenRead(path, &file)) return false;
  return HashRest(*file, digest, size, text, whole);
}

bool HashRange(const d::File& file, int64_t from, int64_t to, Digest* digest) {
  // A small file is read in one call into a buffer of its size.
  std::vector<char> buffer(
      static_cast<size_t>(std::clamp<int64_t>(to - from, 1, kReadChunk)));
  // An empty range reads nothing and succeeds. Short reads are fine, since from moves on by what
  // was actually read.
  while (from < to) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(to - from, static_cast<int64_t>(buffer.size())));
    int64_t got = file.ReadAt(from, buffer.data(), want);
    if (got <= 0) return false;
    digest->Update(buffer.data(), static_cast<size_t>(got));
    from += got;
  }
  return true;
}

}  // namespace install::record
