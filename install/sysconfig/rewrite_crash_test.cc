// SPDX-License-Identifier: GPL-3.0-or-later
// Kills a process at random moments while it rewrites a large win.ini or
// CONFIG.SYS over and over, and checks that the file is always wholly its
// old or wholly its new text.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "host/drives/directory_medium.h"
#include "host/drives/drive_table.h"
#include "host/drives/drive_test_util.h"
#include "host/drives/fault_medium.h"
#include "install/sysconfig/config_sys.h"
#include "install/sysconfig/ini_file.h"

namespace install::sysconfig {
namespace {

using host::drives::test_util::ReadHostFile;
using host::drives::test_util::TempDir;
using host::drives::test_util::WriteFile;

constexpr int kRuns = 25;
constexpr size_t kFileBytes = 3 << 19;  // 1.5 MB

/// Drive C: on a scratch directory whose writes each take an extra
/// millisecond, as on a slow disk, so that the writing phases of a rewrite
/// take a fair share of its time and the kills land in them too.
class SlowDriveC {
 public:
  SlowDriveC() {
    faults_.write = [](size_t n) {
      usleep(1000);
      return static_cast<int64_t>(n);
    };
    std::string err;
    auto medium = host::drives::DirectoryMedium::Open(dir_.path(), "", &err);
    EXPECT_TRUE(medium) << err;
    std::vector<std::unique_ptr<host::drives::Medium>> media;
    media.push_back(std::make_unique<host::drives::FaultMedium>(
        std::move(medium), &faults_));
    EXPECT_TRUE(drives_.Insert('C', std::move(media), &err)) << err;
    drives_.SelectDrive(3);
  }
  host::drives::FileSystem& fs() { return drives_; }
  /// The host path of a file on the drive.
  std::string File(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    return names;
  }

 private:
  TempDir dir_;
  host::drives::Faults faults_;
  host::drives::DriveTable drives_;
};

double Seconds(std::function<void()> work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

void RemoveTemporaries(const SlowDriveC& dir, const std::string& keep) {
  for (const std::string& name : dir.Names())
    if (name != keep) unlink(dir.File(name).c_str());
}

/// Runs `step` in a child again and again, each step turning the file into
/// the other of its two texts (step(true) makes it new), kills the child
/// after a random part of three steps' time, and checks the file.
void KillAtRandomMoments(const SlowDriveC& dir, const std::string& name,
                         const std::string& old_text,
                         const std::string& new_text, double cycle_seconds,
                         const std::function<void(bool)>& step) {
  unsigned seed = static_cast<unsigned>(time(nullptr)) ^ getpid();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(
      200, 200 + static_cast<int>(1.5e6 * cycle_seconds));
  int saw_old = 0, saw_new = 0;
  bool is_new = ReadHostFile(dir.File(name)) == new_text;
  for (int run = 0; run < kRuns; ++run) {
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;; is_new = !is_new) step(!is_new);
    }
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string now = ReadHostFile(dir.File(name));
    if (now == old_text) {
      ++saw_old;
      is_new = false;
    } else if (now == new_text) {
      ++saw_new;
      is_new = true;
    } else {
      ADD_FAILURE() << "run " << run << ": " << name << " holds " << now.size()
                    << " bytes, neither old nor new text";
      return;
    }
    RemoveTemporaries(dir, name);
  }
  printf("%s: %d runs ended with the old text, %d with the new\n", name.c_str(),
         saw_old, saw_new);
}

TEST(RewriteCrash, WinIniIsAlwaysWhole) {
  SlowDriveC dir;
  host::drives::FileSystem& fs = dir.fs();
  std::string old_text;
  for (int section = 0; old_text.size() < kFileBytes; ++section) {
    old_text += "[section" + std::to_string(section) + "]\r\n";
    for (int line = 0; line < 40; ++line)
      old_text += "key" + std::to_string(line) +
                  "=a value long enough to make the file big\r\n";
    old_text += "\r\n";
  }
  const std::string section = "[section500]";
  WriteFile(dir.File("win.ini"), old_text);
  ASSERT_TRUE(IniAddLine(fs, "C:\\", section, "added=1"));
  const std::string new_text = ReadHostFile(dir.File("win.ini"));
  ASSERT_TRUE(new_text != old_text);
  double cycle = Seconds([&] {
    ASSERT_TRUE(IniDeleteLine(fs, "C:\\", section, "added=1"));
    ASSERT_TRUE(IniAddLine(fs, "C:\\", section, "added=1"));
  });
  ASSERT_TRUE(ReadHostFile(dir.File("win.ini")) == new_text);
  KillAtRandomMoments(dir, "win.ini", old_text, new_text, cycle,
                      [&](bool to_new) {
                        if (to_new)
                          IniAddLine(fs, "C:\\", section, "added=1");
                        else
                          IniDeleteLine(fs, "C:\\", section, "added=1");
                      });
}

TEST(RewriteCrash, ConfigSysIsAlwaysWhole) {
  SlowDriveC dir;
  host::drives::FileSystem& fs = dir.fs();
  std::string old_text = "FILES=10\r\n";
  while (old_text.size() < kFileBytes)
    old_text += "REM a line that makes CONFIG.SYS large for this test\r\n";
  const std::string path = dir.File("CONFIG.SYS");
  auto rewrite_once = [&] {
    TempRewrite rewrite(fs);
    if (BuildConfigSys(fs, "C:\\CONFIG.SYS", "C:\\", &rewrite) ==
        ConfigBuild::kChanged)
      rewrite.Commit("C:\\CONFIG.SYS");
  };
  // The old text comes back through a rename of its own, so that the file
  // only ever changes in whole steps.
  auto restore = [&] {
    WriteFile(dir.File("restore"), old_text);
    rename(dir.File("restore").c_str(), path.c_str());
  };
  WriteFile(path, old_text);
  rewrite_once();
  const std::string new_text = ReadHostFile(path);
  ASSERT_TRUE(new_text != old_text);
  double cycle = Seconds([&] {
    restore();
    rewrite_once();
  });
  ASSERT_TRUE(ReadHostFile(path) == new_text);
  KillAtRandomMoments(dir, "CONFIG.SYS", old_text, new_text, cycle,
                      [&](bool to_new) {
                        if (to_new)
                          rewrite_once();
                        else
                          restore();
                      });
}

}  // namespace
}  // namespace install::sysconfig
