// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the drive tests.
#include "host/drives/drive_test_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

namespace host::drives::test_util {

// mkdtemp rewrites the X's in place, so the pattern has to be a mutable string. If it fails, path_
// is left unassigned, and the destructor takes an empty path_ to mean there is nothing to remove.
TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/drives.XXXXXX";
  if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The error_code overloads keep filesystem errors from throwing out of the destructor.
  std::error_code ec;
  // Read-only directories made by a test would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator yields a directory before descending into it, so the chmod comes in time for
    // the next increment. Symlinks are skipped because chmod would follow them out of the tree.
    if (!it->is_symlink() && it->is_directory())
      ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

bool Shell(const std::string& command) {
  std::string line = command + " >/dev/null";
  return system(line.c_str()) == 0;
}

// Single-quotes text for the shell. A quote inside closes the string, adds an escaped quote and
// reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// The same size and seed always give the same bytes, and a shorter result is a prefix of a longer
// one.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // The low bits of this generator repeat quickly, the lowest merely alternating, so the byte
    // comes from bits 16 to 23.
    bytes[i] = static_cast<char>(x >> 16);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& content,
               int64_t mtime) {
  // The temporary stream closes at the end of this statement. A later flush would overwrite the
  // mtime set below; a negative mtime keeps the time of writing.
  std::ofstream(path, std::ios::binary) << content;
  if (mtime >= 0) {
    timespec times[2] = {{static_cast<time_t>(mtime), 0},
                         {static_cast<time_t>(mtime), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Short reads are fine, since only 0 ends the loop. On failure, content keeps what was read before
// the error.
bool ReadToEnd(File* file, std::string* content, size_t chunk) {
  content->clear();
  std::string buffer(chunk, '\0');
  for (;;) {
    int64_t got = file->Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    content->append(buffer.data(), static_cast<size_t>(got));
  }
}

void PatchFile(const std::string& path, uint64_t offset,
               const std::string& bytes) {
  // Without O_CREAT or O_TRUNC, a missing file stays missing and bytes outside the patch survive.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t put =
      ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  (void)put;
  ::close(fd);
}

std::vector<uint8_t> ToImageDisk(const std::string& raw, const Conversion& c) {
  std::string text = "IMD 1.18: 21/12/2026 12:00:00\r\nconverted\r\n";
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0x1A);
  uint32_t track_bytes = c.sectors_per_track * 512;
  // A trailing partial track is dropped: with 9 sectors a track is 4608 bytes, so 10000 bytes give
  // 2 tracks.
  uint32_t tracks = static_cast<uint32_t>(raw.size() / track_bytes);
  std::vector<uint32_t> order(tracks);
  std::iota(order.begin(), order.end(), 0);
  if (c.reverse_tracks) std::reverse(order.begin(), order.end());
  for (uint32_t t : order) {
    // Reversal changes only the order of the records; each still carries its true position. With 2
    // heads, t = 5 is cylinder 2, head 1.
    uint8_t cylinder = static_cast<uint8_t>(t / c.heads);
    uint8_t head = static_cast<uint8_t>(t % c.heads);
    out.insert(out.end(),
               {5, cylinder, static_cast<uint8_t>(head | (c.maps ? 0xC0 : 0)),
                static_cast<uint8_t>(c.sectors_per_track), 2});
    // Interleaved numbering: physical slot i holds sector number map[i].
    std::vector<uint8_t> map(c.sectors_per_track, 0);
    uint32_t slot = 0;
    // Zero marks a free slot, so numbering starts at 1. With 8 sectors and interleave 2, numbers 1
    // to 4 take slots 0, 2, 4, 6; 5 then finds slot 0 taken and moves to 1, giving 1 5 2 6 3 7 4
    // 8.
    for (uint32_t n = 1; n <= c.sectors_per_track; ++n) {
      while (map[slot] != 0) slot = (slot + 1) % c.sectors_per_track;
      map[slot] = static_cast<uint8_t>(n);
      slot = (slot + c.interleave) % c.sectors_per_track;
    }
    out.insert(out.end(), map.begin(), map.end());
    if (c.maps) {
      out.insert(out.end(), c.sectors_per_track, cylinder);
      out.insert(out.end(), c.sectors_per_track, head);
    }
    for (uint8_t number : map) {
      // Data follows slot order, while raw is in logical order. For t = 3, 9 sectors and number 4,
      // logical is 30.
      uint32_t logical = t * c.sectors_per_track + number - 1;
      const char* data = raw.data() + uint64_t{logical} * 512;
      bool uniform =
          std::all_of(data, data + 512, [&](char b) { return b == data[0]; });
      uint8_t type = c.fill_sectors && uniform ? 2 : 1;
      // Forced types override the choice above, and the last match wins.
      for (const auto& [sector, forced] : c.types)
        if (sector == logical) type = forced;
      out.push_back(type);
      if (type == 0) continue;
      // Even types store one fill byte, odd types all 512, and type 0 nothing.
      if (type % 2 == 0)
        out.push_back(static_cast<uint8_t>(data[0]));
      else
        out.insert(out.end(), data, data + 512);
    }
  }
  return out;
}

// Works as an allowlist: one unrecognised line makes the result false, while an empty report gives
// true.
bool OnlyClustersToReclaim(const std::string& report) {
  static const char* const kBenign[] = {
      "fsck.fat ",          "FATs differ but appear to be intact",
      "Using first FAT",    "Reclaimed ",
      "Leaving filesystem", "cluster chain length is > ",
      "Truncating file to", " files, ",
  };
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    // A message about a file starts with its path alone on a line.
    if (line.empty() || (line[0] == '/' && line.find(' ') == std::string::npos))
      continue;
    bool known = false;
    for (const char* benign : kBenign)
      known = known || line.find(benign) != std::string::npos;
    if (!known) return false;
  }
  return true;
}

}  // namespace host::drives::test_util
