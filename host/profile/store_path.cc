// SPDX-License-Identifier: GPL-3.0-or-later
// The store's path from option, variable or default; its check at start-up.
#include "host/profile/store_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/profile/program_list.h"

namespace host::profile {

// Settles which program-list store is used, tests whether it can serve, and hands it on. The path
// comes from the option, then the variable, then the default. ExportStorePath writes the same
// variable that StorePath reads, so a program started later without the option resolves to the
// same store.
std::string StorePath(const std::string& option) {
  if (!option.empty()) return option;
  const char* given = std::getenv(kProfileVariable);
  if (given && given[0]) return given;
  return ProgramList::DefaultPath();
}

bool CheckStorePath(const std::string& path, std::string* err) {
  size_t slash = path.find_last_of('/');
  // A bare name such as "list" belongs to ".". For "/list" the slash is at 0, and substr(0, 0)
  // would give an empty name that stat refuses, hence "/".
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : path.substr(0, slash);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *err = path + ": no directory " + dir + " to keep the program list in";
    return false;
  }
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file may pass here; adding an entry needs both write and search permission on
    // the directory.
    if (errno != ENOENT || ::access(dir.c_str(), W_OK | X_OK) != 0) {
      *err = path +
             ": cannot create the program list here: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = path + ": not a program-list store (not a file)";
    return false;
  }
  if (st.st_size == 0) return true;
  // An existing store of ours opens without being changed; anything else is
  // refused by the same test the store applies.
  return ProgramList::Open(path, err) != nullptr;
}

bool StoreExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void ExportStorePath(const std::string& path) {
  if (path.empty()) return;
  std::string absolute = path;
  // A started program may run in another working directory, where a relative path would name a
  // different file.
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + path;
  }
  ::setenv(kProfileVariable, absolute.c_str(), 1);
}

}  // namespace host::profile
