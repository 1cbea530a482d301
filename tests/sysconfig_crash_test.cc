// SPDX-License-Identifier: GPL-3.0-or-later
// Killing install at any moment of a win.ini or CONFIG.SYS rewrite leaves the
// file wholly old or wholly new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/e2e.h"

namespace {

using Clock = std::chrono::steady_clock;

class RewriteKill : public testing::Test {
 protected:
  // Starts install headless on the control file `ctl` with `keys`.
  pid_t Start(const std::string& ctl, const std::string& keys) {
    dir_.Write("a/install.ctl", e2e::Dos(ctl));
    dir_.Write("keys.txt", keys);
    return e2e::StartProgram(
        e2e::Program("ctlinstall"),
        {"--keys", dir_.path() + "/keys.txt", "--no-pause", "--drive",
         "A:=" + dir_.path() + "/a", "--drive", "C:=" + dir_.path() + "/c"},
        {"XDG_DATA_HOME=" + dir_.path(), "XDG_CONFIG_HOME=" + dir_.path(),
         "XDG_STATE_HOME=" + dir_.path()});
  }

  // Runs to the end once and returns the file's new text and how long it took.
  std::string RunWhole(const std::string& ctl, const std::string& keys,
                       const std::string& file, const std::string& old,
                       Clock::duration* took) {
    dir_.Write(file, old);
    auto start = Clock::now();
    pid_t pid = Start(ctl, keys);
    int status = 0;
    waitpid(pid, &status, 0);
    *took = Clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return e2e::ReadFile(dir_.path() + "/" + file);
  }

  // Kills install at spread-out moments of the rewrite; every time the file
  // must hold the old or the new text.
  void KillAtManyMoments(const std::string& ctl, const std::string& keys,
                         const std::string& file, const std::string& old) {
    Clock::duration took;
    std::string fresh = RunWhole(ctl, keys, file, old, &took);
    ASSERT_TRUE(fresh != old) << "the edit changed nothing";
    std::mt19937 random(12345);
    int64_t span =
        std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    int old_seen = 0, new_seen = 0;
    // The kills are spread over the whole run and a little past it; on a
    // busy machine a run may take longer, so go on until both outcomes have
    // been seen.
    for (int run = 0; run < 80; ++run) {
      SCOPED_TRACE(run);
      dir_.Write(file, old);
      pid_t pid = Start(ctl, keys);
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(0, span * 3 / 2)(random)));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      std::string now = e2e::ReadFile(dir_.path() + "/" + file);
      ASSERT_TRUE(now == old || now == fresh)
          << "a file of " << now.size() << " bytes is neither old nor new";
      (now == old ? old_seen : new_seen)++;
      if (run >= 30 && old_seen > 0 && new_seen > 0) break;
    }
    // Both outcomes occurred, so the kills did land during the rewrite.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
  }

  e2e::TempDir dir_;
};

std::string BigText(const std::string& first_lines, int lines) {
  std::string text = first_lines;
  for (int i = 0; i < lines; ++i)
    text += "setting" + std::to_string(i) + "=some value for line " +
            std::to_string(i) + "\r\n";
  return text;
}

TEST_F(RewriteKill, WinIniIsAlwaysWholeOldOrWholeNew) {
  const char ctl[] =
      "DEFINE WINDIR,C:\\WINDOWS\n"
      "PRE\n{\nWINUPDATE WINDIR\n{\n[fonts],New Font=NEWFONT.FON\n}\nEXIT\n}\n";
  KillAtManyMoments(ctl, "", "c/WINDOWS/WIN.INI",
                    BigText("[windows]\r\nload=\r\n", 60000) +
                        "\r\n[fonts]\r\nArial=ARIAL.FON\r\n");
}

TEST_F(RewriteKill, ConfigSysIsAlwaysWholeOldOrWholeNew) {
  const char ctl[] = "PRE\n{\nCONFIG\nEXIT\n}\n";
  KillAtManyMoments(ctl, "ENTER", "c/CONFIG.SYS",
                    "FILES=10\r\n" + BigText("", 60000));
}

}  // namespace
