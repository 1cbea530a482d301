// Helpers for the configuration-edit tests: a scratch directory, whole-file
// reads and writes, a file system whose writes run out of space, and the base
// fixture of the executor tests.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/drives/file_system.h"
#include "install/sysconfig/config_sys.h"
#include "install/ui/test_context.h"

namespace install::sysconfig::testing {

/// A fresh directory under TMPDIR, removed with its files at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/sysconfig-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~ScratchDir() {
    for (const std::string& name : Names())
      unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  /// The directory with a trailing "/", ready to take a file name.
  std::string prefix() const { return path_ + "/"; }
  std::string File(const std::string& name) const { return prefix() + name; }
  /// The names in the directory, "." and ".." left out.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  std::ifstream in(path, std::ios::binary);
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
  return bytes;
}

/// Turns LF into CR LF, so that cases can be written with plain line ends.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// A host file system whose files together accept only `budget` more bytes;
/// the write that crosses it stores what fits and reports a short count, as
/// a full disk does.
class FullDiskFileSystem : public host::drives::HostFileSystem {
 public:
  explicit FullDiskFileSystem(int64_t budget) : budget_(budget) {}
  int Create(const std::string& path, bool exclusive,
             std::unique_ptr<host::drives::File>* file) override {
    int rc = HostFileSystem::Create(path, exclusive, file);
    if (rc == 0) *file = std::make_unique<Limited>(std::move(*file), &budget_);
    return rc;
  }

 private:
  class Limited : public host::drives::File {
   public:
    Limited(std::unique_ptr<host::drives::File> inner, int64_t* budget)
        : inner_(std::move(inner)), budget_(budget) {}
    int64_t Read(void* buffer, size_t n) override {
      return inner_->Read(buffer, n);
    }
    int64_t Write(const void* buffer, size_t n) override {
      size_t allowed = *budget_ > 0 ? static_cast<size_t>(*budget_) : 0;
      if (allowed == 0) return -1;
      size_t put = n < allowed ? n : allowed;
      int64_t done = inner_->Write(buffer, put);
      if (done > 0) *budget_ -= done;
      return done;
    }
    bool Seek(int64_t offset) override { return inner_->Seek(offset); }
    int64_t Size() override { return inner_->Size(); }
    int64_t Position() override { return inner_->Position(); }
    bool Sync() override { return inner_->Sync(); }

   private:
    std::unique_ptr<host::drives::File> inner_;
    int64_t* budget_;
  };
  int64_t budget_;
};

/// Base of the executor tests: a scratch directory, the host file system and
/// a context over a fake console and clock whose end of the installer throws.
class ExecutorTest : public ::testing::Test {
 protected:
  /// The file `name` of the scratch directory, reached through `fs`, with
  /// its temporary files beside it.
  SysFileTarget Target(host::drives::FileSystem& fs, const std::string& name) {
    SysFileTarget target;
    target.fs = &fs;
    target.path = dir_.File(name);
    target.temp_prefix = dir_.prefix();
    return target;
  }

  ScratchDir dir_;
  host::drives::HostFileSystem fs_;
  ui::testing::TestContext t_;
  host::console::FakeConsole& console_ = t_.console;
  host::clock::FakeClock& clock_ = t_.clock;
  Context& context_ = t_.context;
};

}  // namespace install::sysconfig::testing
