// SPDX-License-Identifier: GPL-3.0-or-later
// A control file written into a drive held in memory and read into a Script,
// for the tests of the reader and the parsers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/drives/drive_table.h"
#include "host/drives/memory_medium.h"
#include "install/script/model.h"
#include "install/script/reader.h"

namespace install::script {

class TestControlFile {
 public:
  TestControlFile() {
    auto medium = std::make_unique<host::drives::MemoryMedium>();
    medium_ = medium.get();
    std::vector<std::unique_ptr<host::drives::Medium>> media;
    media.push_back(std::move(medium));
    std::string err;
    drives_.Insert('A', std::move(media), &err);
  }

  std::string path() const { return "A:\\INSTALL.CTL"; }

  /// Writes `bytes` as the control file.
  void Write(const std::string& bytes) { medium_->Put("INSTALL.CTL", bytes); }
  /// Writes `bytes` as the control file and reads it; returns the reader's
  /// result.
  int Read(const std::string& bytes) {
    Write(bytes);
    script_ = std::make_unique<Script>();
    return ReadControlFile(drives_, path(), script_.get());
  }
  /// The drive the file is on.
  host::drives::FileSystem& files() { return drives_; }

  Script& script() { return *script_; }

 private:
  host::drives::DriveTable drives_;
  host::drives::MemoryMedium* medium_;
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
