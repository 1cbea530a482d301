// SPDX-License-Identifier: GPL-3.0-or-later
// The built sample product's disks and the keys that install it, for the
// end-to-end tests that install it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e.h"

namespace sample {

/// build/examples, where the sample's disks are built (beside CTL_BIN).
inline std::string Examples() {
  return std::filesystem::path(e2e::Program("")).parent_path().parent_path() /
         "examples";
}

/// The --drive A: value of the built sample, in the order disk1, disk2, disk3.
inline std::string DriveA() {
  std::string e = Examples();
  return e + "/disk1.img," + e + "/disk2.img," + e + "/disk3@SAMPLE3";
}

/// Keys that install the package BASE and leave: PRE's prompt, BASE marked in
/// the main menu, `select` in the optional-files menu, the destination
/// accepted and confirmed, `disks` at the disk prompts, no to the AUTOEXEC
/// prompt (CONFIG asks nothing on the fresh C:), the last prompt, then
/// "Leave Setup".
inline std::string Keys(const std::string& select,
                        const std::string& disks = "ENTER ENTER ENTER") {
  return "ENTER\nENTER F1\n" + select + "\nENTER ENTER\n" + disks +
         "\nn\nENTER\nEND ENTER F1\n";
}

/// Keys that install every package with every optional file: CONFIG.SYS
/// and AUTOEXEC.BAT updated, the serif font, German menus, then "Leave".
inline const char kEveryPackage[] =
    "ENTER\n"
    "ENTER DOWN ENTER DOWN ENTER DOWN ENTER DOWN ENTER F1\n"
    "DOWN DOWN ENTER F1\n"
    "ENTER ENTER\n"
    "ENTER ENTER ENTER\n"
    "u\n"
    "ENTER ENTER\n"
    "ENTER\n"
    "DOWN ENTER F1\n"
    "DOWN ENTER F1\n"
    "ENTER\n"
    "ENTER F1\n";

/// Arguments that give install the sample's drive A: and a C: in dir
/// (created here).
inline std::vector<std::string> Args(const e2e::TempDir& dir,
                                     const std::string& drive_a = DriveA()) {
  std::filesystem::create_directories(dir.path() + "/c");
  return {"--drive",    "A:=" + drive_a,
          "--drive",    "C:=" + dir.path() + "/c",
          "--profile",  dir.path() + "/profile.db",
          "C:\\WINDOWS"};
}

/// One file of a tree: its bytes and last-write time.
struct Entry {
  std::string content;
  time_t mtime = 0;
};

/// Every regular file below root, by relative path.
inline std::map<std::string, Entry> Tree(const std::string& root) {
  std::map<std::string, Entry> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    struct stat st;
    ::stat(it->path().c_str(), &st);
    files[std::filesystem::relative(it->path(), root).string()] = {
        e2e::ReadFile(it->path()), st.st_mtime};
  }
  return files;
}

/// The entry of a built file of the sample (path below build/examples).
inline Entry Built(const std::string& relative) {
  struct stat st;
  std::string path = Examples() + "/" + relative;
  ::stat(path.c_str(), &st);
  return {e2e::ReadFile(path), st.st_mtime};
}

}  // namespace sample
