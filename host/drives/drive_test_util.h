// Helpers for the drive tests: scratch directories, shell commands that
// build FAT images, files with known contents and dates.
#pragma once

#include <cstdint>
#include <string>

#include "host/drives/file_system.h"

namespace host::drives::test_util {

/// A fresh directory under the temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

/// Runs a shell command; true when it exits with status 0. Its standard
/// output is dropped.
bool Shell(const std::string& command);

/// Quotes text for the shell.
std::string Quote(const std::string& text);

/// Deterministic bytes that differ from cluster to cluster.
std::string Pattern(size_t size, unsigned seed);

/// Writes a host file; sets its last-write time unless mtime is negative.
void WriteFile(const std::string& path, const std::string& content,
               int64_t mtime = -1);

/// Reads a host file whole ("" when it cannot be read).
std::string ReadHostFile(const std::string& path);

/// Reads an open file to its end in reads of `chunk` bytes; false when a read
/// fails.
bool ReadToEnd(File* file, std::string* content, size_t chunk = 65536);

/// Overwrites bytes of a file at an offset.
void PatchFile(const std::string& path, uint64_t offset,
               const std::string& bytes);

}  // namespace host::drives::test_util
