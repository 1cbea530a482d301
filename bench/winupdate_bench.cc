// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark driver: one WINUPDATE of many entries on a large win.ini, timed
// in-process, with and without flushing each rewrite to stable storage.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "host/drives/file_system.h"
#include "install/sysconfig/ini_file.h"

namespace {

using host::drives::File;
using host::drives::HostFileSystem;

/// Host files whose Sync does nothing: shows what the flushes cost. Exists
/// only in this driver.
class NoSyncFileSystem : public HostFileSystem {
 public:
  // Opens the file through the base class and, only on success, wraps it. The wrapper takes
  // ownership of the real file, so callers use it unchanged except that Sync does nothing.
  host::Error Create(const std::string& path, bool exclusive,
                     std::unique_ptr<File>* file) override {
    host::Error rc = HostFileSystem::Create(path, exclusive, file);
    if (rc.ok()) *file = std::make_unique<NoSync>(std::move(*file));
    return rc;
  }
  // A bare rename in place of the base class's Replace; on POSIX it puts the new file over an
  // existing target in one step. Every failure becomes kIo.
  host::Error Replace(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0 ? host::Error::kNone
                                                      : host::Error::kIo;
  }

 private:
  class NoSync : public File {
   public:
    explicit NoSync(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}
    int64_t Read(void* b, size_t n) override { return inner_->Read(b, n); }
    int64_t Write(const void* b, size_t n) override {
      return inner_->Write(b, n);
    }
    bool Seek(int64_t o) override { return inner_->Seek(o); }
    int64_t Size() override { return inner_->Size(); }
    int64_t Position() override { return inner_->Position(); }
    // Reports success without flushing, so the caller goes on as after a real flush.
    bool Sync() override { return true; }

   private:
    std::unique_ptr<File> inner_;
  };
};

// Each section takes lines / sections lines: a header, the keys and a blank line. With 1000 lines
// and 50 sections that is 20 lines, keys 1 to 18. A remainder is dropped, and a section has at
// least its header and blank line. The stream closes on return, before the edits start.
void WriteWinIni(const std::string& path, int lines, int sections) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  int per_section = lines / sections;
  for (int s = 0; s < sections; ++s) {
    out << "[section" << s << "]\r\n";
    for (int l = 1; l < per_section - 1; ++l)
      out << "key" << l << "=value of line " << l << " in section " << s
          << "\r\n";
    out << "\r\n";
  }
}

double RunEdits(host::drives::FileSystem& fs, const std::string& directory,
                int entries, int sections) {
  auto start = std::chrono::steady_clock::now();
  // Entries go round the sections: with 50 sections, entry 50 is back in section 0. The "added"
  // names are distinct and match no generated key.
  for (int e = 0; e < entries; ++e)
    install::sysconfig::ApplyIniEntry(
        fs, "", directory, "[section" + std::to_string(e % sections) + "]",
        "added" + std::to_string(e) + "=1");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s DIRECTORY LINES ENTRIES\n", argv[0]);
    return 2;
  }
  // File names are appended directly, so the directory must end in a slash.
  std::string directory = std::string(argv[1]) + "/";
  int lines = atoi(argv[2]);
  int entries = atoi(argv[3]);
  const int sections = 50;
  HostFileSystem synced;
  NoSyncFileSystem unsynced;
  WriteWinIni(directory + "win.ini", lines, sections);
  double with_sync = RunEdits(synced, directory, entries, sections);
  // Written anew so that the second run starts from the same file, not one that already holds the
  // added entries.
  WriteWinIni(directory + "win.ini", lines, sections);
  double without_sync = RunEdits(unsynced, directory, entries, sections);
  printf("winupdate_with_fsync_s %.6f\nwinupdate_without_fsync_s %.6f\n",
         with_sync, without_sync);
  return 0;
}
