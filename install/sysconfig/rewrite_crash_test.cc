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
#include <functional>
#include <memory>
#include <random>

#include "install/sysconfig/config_sys.h"
#include "install/sysconfig/ini_file.h"
#include "install/sysconfig/test_support.h"

namespace install::sysconfig {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

constexpr int kRuns = 25;
constexpr size_t kFileBytes = 3 << 19;  // 1.5 MB

/// A host file system whose writes each take an extra millisecond, as on a
/// slow disk, so that the writing phases of a rewrite take a fair share of
/// its time and the kills land in them too.
class SlowDiskFileSystem : public host::drives::HostFileSystem {
 public:
  int Create(const std::string& path, bool exclusive,
             std::unique_ptr<host::drives::File>* file) override {
    int rc = HostFileSystem::Create(path, exclusive, file);
    if (rc == 0) *file = std::make_unique<Slow>(std::move(*file));
    return rc;
  }
  int OpenReadWrite(const std::string& path,
                    std::unique_ptr<host::drives::File>* file) override {
    int rc = HostFileSystem::OpenReadWrite(path, file);
    if (rc == 0) *file = std::make_unique<Slow>(std::move(*file));
    return rc;
  }

 private:
  class Slow : public host::drives::File {
   public:
    explicit Slow(std::unique_ptr<host::drives::File> inner)
        : inner_(std::move(inner)) {}
    int64_t Read(void* buffer, size_t n) override {
      return inner_->Read(buffer, n);
    }
    int64_t Write(const void* buffer, size_t n) override {
      usleep(1000);
      return inner_->Write(buffer, n);
    }
    bool Seek(int64_t offset) override { return inner_->Seek(offset); }
    int64_t Size() override { return inner_->Size(); }
    int64_t Position() override { return inner_->Position(); }
    bool Sync() override { return inner_->Sync(); }

   private:
    std::unique_ptr<host::drives::File> inner_;
  };
};

double Seconds(std::function<void()> work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

void RemoveTemporaries(const ScratchDir& dir, const std::string& keep) {
  for (const std::string& name : dir.Names())
    if (name != keep) unlink(dir.File(name).c_str());
}

/// Runs `step` in a child again and again, each step turning the file into
/// the other of its two texts (step(true) makes it new), kills the child
/// after a random part of three steps' time, and checks the file.
void KillAtRandomMoments(const ScratchDir& dir, const std::string& name,
                         const std::string& old_text,
                         const std::string& new_text, double cycle_seconds,
                         const std::function<void(bool)>& step) {
  unsigned seed = static_cast<unsigned>(time(nullptr)) ^ getpid();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(
      200, 200 + static_cast<int>(1.5e6 * cycle_seconds));
  int saw_old = 0, saw_new = 0;
  bool is_new = ReadFile(dir.File(name)) == new_text;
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
    std::string now = ReadFile(dir.File(name));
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
  ScratchDir dir;
  SlowDiskFileSystem fs;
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
  ASSERT_TRUE(IniAddLine(fs, dir.prefix(), section, "added=1"));
  const std::string new_text = ReadFile(dir.File("win.ini"));
  ASSERT_TRUE(new_text != old_text);
  double cycle = Seconds([&] {
    ASSERT_TRUE(IniDeleteLine(fs, dir.prefix(), section, "added=1"));
    ASSERT_TRUE(IniAddLine(fs, dir.prefix(), section, "added=1"));
  });
  ASSERT_TRUE(ReadFile(dir.File("win.ini")) == new_text);
  KillAtRandomMoments(dir, "win.ini", old_text, new_text, cycle,
                      [&](bool to_new) {
                        if (to_new)
                          IniAddLine(fs, dir.prefix(), section, "added=1");
                        else
                          IniDeleteLine(fs, dir.prefix(), section, "added=1");
                      });
}

TEST(RewriteCrash, ConfigSysIsAlwaysWhole) {
  ScratchDir dir;
  SlowDiskFileSystem fs;
  std::string old_text = "FILES=10\r\n";
  while (old_text.size() < kFileBytes)
    old_text += "REM a line that makes CONFIG.SYS large for this test\r\n";
  const std::string path = dir.File("CONFIG.SYS");
  auto rewrite_once = [&] {
    TempRewrite rewrite(fs);
    if (BuildConfigSys(fs, path, dir.prefix(), &rewrite) ==
        ConfigBuild::kChanged)
      rewrite.Commit(path);
  };
  // The old text comes back through a rename of its own, so that the file
  // only ever changes in whole steps.
  auto restore = [&] {
    WriteFile(dir.File("restore"), old_text);
    rename(dir.File("restore").c_str(), path.c_str());
  };
  WriteFile(path, old_text);
  rewrite_once();
  const std::string new_text = ReadFile(path);
  ASSERT_TRUE(new_text != old_text);
  double cycle = Seconds([&] {
    restore();
    rewrite_once();
  });
  ASSERT_TRUE(ReadFile(path) == new_text);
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
