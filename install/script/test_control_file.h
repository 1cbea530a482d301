// Test support: writes a control file into a fresh temporary directory and
// reads it into a Script.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/file_system.h"
#include "install/script/model.h"
#include "install/script/reader.h"

namespace install::script {

class TestControlFile {
 public:
  TestControlFile() {
    char pattern[] = "/tmp/ctlscript-XXXXXX";
    directory_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TestControlFile() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }

  std::string path() const { return directory_ + "/install.ctl"; }

  /// Writes `bytes` as the control file and reads it; returns the reader's
  /// result.
  int Read(const std::string& bytes) {
    std::ofstream(path(), std::ios::binary) << bytes;
    script_ = std::make_unique<Script>();
    return ReadControlFile(files_, path(), script_.get());
  }

  Script& script() { return *script_; }

 private:
  host::drives::HostFileSystem files_;
  std::string directory_;
  std::unique_ptr<Script> script_;
};

/// The records of a list, in order.
template <typename T>
std::vector<T*> ListOf(T* first) {
  std::vector<T*> out;
  for (T* node = first; node; node = node->next) out.push_back(node);
  return out;
}

}  // namespace install::script
