// Helpers for the drive tests.
#include "host/drives/drive_test_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace host::drives::test_util {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/drives.XXXXXX";
  if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Read-only directories made by a test would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink() && it->is_directory())
      ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

bool Shell(const std::string& command) {
  std::string line = command + " >/dev/null";
  return system(line.c_str()) == 0;
}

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

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 16);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& content,
               int64_t mtime) {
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
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t put =
      ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  (void)put;
  ::close(fd);
}

}  // namespace host::drives::test_util
