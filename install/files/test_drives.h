// A test context whose drives are fresh host directories: C: always, A: on
// request, with helpers to write and read files below them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/drives/drive_table.h"
#include "install/ui/test_context.h"

namespace install::files::testing {

using ui::testing::Ended;

class DriveContext : public ui::testing::TestContext {
 public:
  DriveContext() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ctl-files-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    root_ = mkdtemp(buffer.data());
    Map('C', {{root_ + "/c", false, ""}});
    context.drives = &drives;
    context.state.start_drive = "A:";
  }
  ~DriveContext() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
      ::chmod(it->path().c_str(), 0755);
    std::filesystem::remove_all(root_, ec);
  }

  /// Maps a letter to host directories below the root (created as needed).
  void Map(char letter, std::vector<host::drives::MediumSource> sources) {
    for (auto& s : sources) std::filesystem::create_directories(s.path);
    std::string err;
    ASSERT_TRUE(drives.Map(letter, sources, false, &err)) << err;
  }
  /// Host path of a medium directory below the root ("a1", "c", ...).
  std::string Host(const std::string& relative) const {
    return root_ + "/" + relative;
  }
  /// Writes a host file below the root, optionally with a last-write time.
  std::string Write(const std::string& relative, const std::string& content,
                    time_t mtime = 0) {
    std::filesystem::path p = Host(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    if (mtime) {
      struct utimbuf times = {mtime, mtime};
      ::utime(p.c_str(), &times);
    }
    return p.string();
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& relative) const {
    struct stat st;
    return ::stat(Host(relative).c_str(), &st) == 0;
  }
  time_t MTime(const std::string& relative) const {
    struct stat st;
    return ::stat(Host(relative).c_str(), &st) == 0 ? st.st_mtime : -1;
  }
  /// The text of a screen row, trailing blanks removed.
  std::string Row(int row) { return console.screen().RowText(row); }

  host::drives::DriveTable drives;

 private:
  std::string root_;
};

}  // namespace install::files::testing
