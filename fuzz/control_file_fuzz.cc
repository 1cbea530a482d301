// Fuzz target: arbitrary bytes as a control file, read through a temporary
// file, and checked as ctlcheck checks it (the reader's notices, the model).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "host/drives/file_system.h"
#include "install/script/model.h"
#include "install/script/reader.h"
#include "install/walk/check.h"

namespace {

/// One temporary file per process, rewritten for every input.
const std::string& TemporaryPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/ctlfuzz-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) abort();
    close(fd);
    return std::string(pattern);
  }();
  static const bool removed_at_exit = [] {
    atexit([] { unlink(path.c_str()); });
    return true;
  }();
  (void)removed_at_exit;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::drives::HostFileSystem files;
  const std::string& path = TemporaryPath();
  {
    std::unique_ptr<host::drives::File> file;
    if (files.Create(path, false, &file) != 0) abort();
    if (size > 0 && file->Write(data, size) != static_cast<int64_t>(size))
      abort();
  }
  install::script::Script script;
  install::walk::ReadLog log;
  if (install::script::ReadControlFile(files, path, &script, &log) != 1)
    abort();
  install::walk::CheckControlFile(script, log);
  return 0;
}
