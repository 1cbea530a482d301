// SPDX-License-Identifier: GPL-3.0-or-later
// The record of an installation, end to end: the sample product installed
// and undone from its manifest, changes made since kept, a killed run undone
// as far as it went, and manifests that cannot be used refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "tests/e2e.h"
#include "tests/sample_disks.h"

namespace {

namespace fs = std::filesystem;

// Every file (bytes and date) and directory (date) below root, and root.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  struct stat top;
  if (::stat(root.c_str(), &top) == 0)
    tree["."] = "(directory)@" + std::to_string(top.st_mtime);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    struct stat st;
    ::stat(entry.path().c_str(), &st);
    const std::string date = "@" + std::to_string(st.st_mtime);
    tree[name] = entry.is_directory() ? "(directory)" + date
                                      : e2e::ReadFile(entry.path()) + date;
  }
  return tree;
}

using sample::kEveryPackage;

// It has a [fonts] section with a line of its own, so a test can tell lines that were there before
// from lines added later. The expected text in ChangesMadeSinceAreKeptAndListed is this text plus
// one line.
const char kWinIni[] =
    "[windows]\r\nload=\r\n\r\n[fonts]\r\nArial=ARIAL.FON\r\n";

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    args_ = sample::Args(dir_);
    args_.insert(args_.end(), {"--env", "PATH=C:\\DOS"});
    dir_.Write("c/WINDOWS/WIN.INI", kWinIni);
    dir_.Write("c/CONFIG.SYS", "FILES=10\r\nDEVICE=X.SYS\r\n");
    dir_.Write("c/AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\n\x1a");
    // Old enough that a new date shows: on C:\, where the run makes its
    // directory, and on WINDOWS, whose WIN.INI is rewritten through a
    // temporary file.
    for (const std::string& dir : {C(), C() + "/WINDOWS"})
      fs::last_write_time(
          dir, fs::file_time_type::clock::now() - std::chrono::hours(24 * 300));
    // No program list yet: the run makes it, and undoing takes it away.
    ASSERT_EQ(ProgramList().exit_code, 0);
  }

  // No display: the progent that SPAWN starts ends at once.
  e2e::Run Install(const std::string& keys,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), args_.begin(), args_.end());
    return e2e::RunInstall(
        dir_, keys, args, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  }
  e2e::Run Uninstall(const std::string& manifest, bool dry_run = false) {
    std::vector<std::string> args = {"--uninstall", manifest};
    if (dry_run) args.push_back("--dry-run");
    return e2e::RunProgram(e2e::Program("ctlinstall"), args);
  }
  e2e::Run ProgramList() {
    return e2e::RunProgram(e2e::Program("proglist"),
                           {"--profile", dir_.path() + "/profile.db"});
  }
  // The manifests written so far.
  std::vector<std::string> Manifests() {
    std::vector<std::string> found;
    std::string installs = dir_.path() + "/xdg-state/ctlinstall/installs";
    if (!fs::exists(installs)) return found;
    // A hidden directory is a run's before its manifest had its head: a run
    // killed then, which changed nothing, leaves it, and it is no record.
    for (const auto& run : fs::directory_iterator(installs))
      if (run.path().filename().string()[0] != '.')
        found.push_back(run.path() / "manifest.json");
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string C() const { return dir_.path() + "/c"; }

  e2e::TempDir dir_;
  std::vector<std::string> args_;
};

TEST_F(Record, TheSampleUndoneLeavesDriveCAndTheProgramListAsBefore) {
  auto before = Snapshot(C());
  std::string list_before = ProgramList().out;
  e2e::Run run = Install(kEveryPackage, {"--log", dir_.path() + "/log"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(Manifests().size(), 1u);
  std::string manifest = Manifests()[0];
  std::string log = e2e::ReadFile(dir_.path() + "/log");
  EXPECT_NE(log.find(" create dos=C:\\SAMPLE\\README.TXT (" + C() +
                     "/SAMPLE/README.TXT)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(ProgramList().out, list_before);

  // A dry run changes nothing and says what the real run then says.
  auto installed = Snapshot(C());
  std::string list_installed = ProgramList().out;
  e2e::Run dry = Uninstall(manifest, /*dry_run=*/true);
  EXPECT_EQ(dry.exit_code, 0) << dry.out << dry.err;
  EXPECT_EQ(Snapshot(C()), installed);
  EXPECT_EQ(ProgramList().out, list_installed);

  e2e::Run undo = Uninstall(manifest);
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  EXPECT_EQ(dry.out, undo.out);
  EXPECT_NE(undo.out.find("removed C:\\SAMPLE\\README.TXT (" + C() +
                          "/SAMPLE/README.TXT)\n"),
            std::string::npos)
      << undo.out;
  EXPECT_NE(undo.out.find("removed entry Sample Office of Main Group\n"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(Snapshot(C()), before);
  EXPECT_EQ(ProgramList().out, list_before);
  // Undoing again finds everything undone already.
  e2e::Run again = Uninstall(manifest);
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
}

TEST_F(Record, ChangesMadeSinceAreKeptAndListed) {
  ASSERT_EQ(Install(kEveryPackage).exit_code, 0);
  auto verify = [&] {
    return e2e::RunProgram(e2e::Program("ctlinstall"),
                           {"--verify", Manifests()[0]});
  };
  e2e::Run same = verify();
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
  std::string readme = C() + "/SAMPLE/README.TXT";
  std::ofstream(readme, std::ios::app) << "my notes\r\n";
  e2e::Run changed = verify();
  EXPECT_EQ(changed.exit_code, 1);
  EXPECT_EQ(changed.out, "changed C:\\SAMPLE\\README.TXT (" + readme + ")\n");
  std::string edited = e2e::ReadFile(readme);
  // A line added by hand to a section the installation also changed.
  std::string ini = e2e::ReadFile(C() + "/WINDOWS/WIN.INI");
  size_t fonts = ini.find("[fonts]\r\n");
  ASSERT_NE(fonts, std::string::npos) << ini;
  ini.insert(fonts + 9, "Mine=MINE.FON\r\n");
  std::ofstream(C() + "/WINDOWS/WIN.INI", std::ios::binary) << ini;

  e2e::Run undo = Uninstall(Manifests()[0]);
  EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
  EXPECT_NE(undo.out.find("skipped C:\\SAMPLE\\README.TXT (" + readme +
                          ") (changed since the installation)\n"),
            std::string::npos)
      << undo.out;
  EXPECT_NE(undo.out.find("skipped directory C:\\SAMPLE (" + C() +
                          "/SAMPLE) (not empty)\n"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(e2e::ReadFile(readme), edited);
  EXPECT_EQ(e2e::ReadFile(C() + "/WINDOWS/WIN.INI"),
            "[windows]\r\nload=\r\n\r\n[fonts]\r\nMine=MINE.FON\r\n"
            "Arial=ARIAL.FON\r\n");
  // What nobody touched went back.
  EXPECT_EQ(e2e::ReadFile(C() + "/CONFIG.SYS"), "FILES=10\r\nDEVICE=X.SYS\r\n");
  EXPECT_FALSE(fs::exists(C() + "/SAMPLE/SAMPLE.EXE"));
}

// Killed at spread-out moments of the installation, the run leaves a
// manifest that undoes what it did up to then: drive C: is as before.
TEST_F(Record, AKilledInstallationIsUndoneAsFarAsItWent) {
  auto before = Snapshot(C());
  std::string list_before = ProgramList().out;
  std::string keys_path = dir_.path() + "/keys.txt";
  std::ofstream(keys_path) << kEveryPackage;
  std::vector<std::string> args = {e2e::Program("ctlinstall"), "--keys",
                                   keys_path, "--no-pause"};
  args.insert(args.end(), args_.begin(), args_.end());
  // Starts the program without waiting, as the test needs the process id to kill it. Each pid
  // returned must be reaped with waitpid. XDG_STATE_HOME has to name the directory that
  // Manifests() looks in.
  auto start = [&] {
    return e2e::StartProgram(
        args[0], std::vector<std::string>(args.begin() + 1, args.end()),
        {"XDG_STATE_HOME=" + dir_.path() + "/xdg-state",
         "XDG_RUNTIME_DIR=" + dir_.path(),
         "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  };
  // One complete run is timed first, to learn over what span the kills should be spread.
  auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(start(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
  // Undoing the timed run brings drive C: back to its starting state, which each round below
  // depends on.
  ASSERT_EQ(Uninstall(Manifests()[0]).exit_code, 0);
  ASSERT_EQ(Snapshot(C()), before);

  // The fixed seed gives the same sequence of random draws each time; the actual moments still
  // scale with the measured span.
  std::mt19937 random(4711);
  int cut_short = 0;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    std::vector<std::string> earlier = Manifests();
    pid_t pid = start();
    // The delay lies between a tenth of the measured time and all of it: for a span of 2,000,000
    // microseconds, between 0.2 and 2 seconds.
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(span / 10, span)(random)));
    // SIGKILL cannot be caught, so the program gets no chance to tidy up. If the run has already
    // ended, the signal does no harm: the child is not reaped yet, so its pid cannot belong to
    // another process.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++cut_short;
    // Manifests of earlier rounds are still listed and are passed over. A run killed before it
    // made a manifest adds none; then nothing is undone, and drive C: must be unchanged anyway.
    for (const std::string& manifest : Manifests()) {
      if (std::count(earlier.begin(), earlier.end(), manifest)) continue;
      e2e::Run undo = Uninstall(manifest);
      EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
    }
    // An assertion that stops the test, because a leftover would make the following rounds fail
    // for the wrong reason.
    ASSERT_EQ(Snapshot(C()), before);
    ASSERT_EQ(ProgramList().out, list_before);
  }
  // If every run had finished before its kill, the rounds would have shown nothing about
  // interrupted installations.
  EXPECT_GT(cut_short, 0);
}

// A record written by the earlier layout (SHA-256 digests, version 1; the
// fixture's host paths stand under @ROOT@) is still undone: files that hold
// what it wrote go, the replaced one gets its saved contents back, and a
// file changed since stays.
TEST_F(Record, ARecordOfTheFirstLayoutIsStillUndone) {
  std::string text =
      e2e::ReadFile(e2e::Source("tests/data/record-v1/manifest.json"));
  for (size_t at; (at = text.find("@ROOT@")) != std::string::npos;)
    text.replace(at, 6, dir_.path());
  const std::string manifest = dir_.Write("v1/manifest.json", text);
  dir_.Write("v1/saved/1",
             e2e::ReadFile(e2e::Source("tests/data/record-v1/saved/1")));
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "README.TXT edited since" : "as installed");
    fs::remove_all(C() + "/OLD");
    dir_.Write("c/OLD/NOTES.TXT", "new notes\r\n");
    dir_.Write("c/OLD/README.TXT", edited ? "mine\r\n" : "new readme\r\n");
    dir_.Write("c/OLD/SUB/DEEP.TXT", "deep\r\n");
    fs::remove(dir_.path() + "/v1/undone.json");  // undone by the last turn
    e2e::Run undo = Uninstall(manifest);
    EXPECT_EQ(undo.exit_code, edited ? 1 : 0) << undo.out << undo.err;
    EXPECT_EQ(e2e::ReadFile(C() + "/OLD/NOTES.TXT"), "old notes\r\n");
    EXPECT_FALSE(fs::exists(C() + "/OLD/SUB")) << undo.out;
    EXPECT_EQ(fs::exists(C() + "/OLD/README.TXT"), edited) << undo.out;
    if (edited) {
      EXPECT_NE(undo.out.find("skipped C:\\OLD\\README.TXT (" + C() +
                              "/OLD/README.TXT) (changed since"),
                std::string::npos)
          << undo.out;
    }
  }
}

TEST_F(Record, ManifestsThatCannotBeUsedAreRefusedInWords) {
  // In the damaged case the first change lacks its closing brace and another change follows, so
  // the fault is not merely at the end of the text.
  const struct {
    const char* what;
    const char* text;
    const char* says;
  } cases[] = {
      {"not JSON", "<html>\n", "not a manifest, or damaged"},
      {"damaged before its last change",
       "{\"format\":\"ctlinstall-manifest\",\"version\":1,\"changes\":[\n"
       "{\"op\":\"mkdir\",\"dos\":\"C:\\\\A\"\n,{\"op\":\"mkdir\"}\n",
       "not a manifest, or damaged"},
      {"someone else's JSON", "{\"name\":\"x\",\"changes\":[]}\n",
       "not a manifest of ctlinstall"},
      {"another version",
       "{\"format\":\"ctlinstall-manifest\",\"version\":9,\"changes\":[]}\n",
       "manifest version 9 is not one this program reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_.Write("m.json", c.text);
    auto tree = Snapshot(C());
    e2e::Run undo = Uninstall(path);
    EXPECT_EQ(undo.exit_code, 2);
    // The message must name the program and the path before the reason; more text may follow it.
    EXPECT_NE(undo.err.find("ctlinstall: " + path + ": " + c.says),
              std::string::npos)
        << undo.err;
    EXPECT_EQ(Snapshot(C()), tree);
  }
  e2e::Run missing = Uninstall(dir_.path() + "/none.json");
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos)
      << missing.err;
}

}  // namespace

namespace {

// A COPY of small files, then a long SLEEP (pauses are real here).
const char kCopyThenWait[] =
    "DEFINE DEST,C:\\OUT\r\nKEY\r\n{\r\nCONTINUE,c\r\nQUIT,q\r\n}\r\n"
    "SCREEN COPYING,5,5\r\n{\r\nCopying: $(CUR)\r\n}\r\n"
    "PACKAGE COPY,Copy the disk,9,DEST\r\n{\r\nDISKS SET\r\n{\r\n"
    "DISK 1,ONE,,COPYING\r\n{\r\nEXCEPT INSTALL.CTL\r\n}\r\n}\r\n"
    "COPY SET\r\nSLEEP 30\r\n}\r\n"
    "PACKAGE QUIT,Leave,0,DEST\r\n{\r\nEXIT\r\n}\r\n";

// Once a command is over, everything it wrote is recorded complete, even
// while the next one is still running: a run killed then leaves no file of
// that command looking half written.
TEST(RecordOfACommand, FilesOfAFinishedCommandAreComplete) {
  e2e::TempDir dir;
  constexpr int kFiles = 21;
  dir.Write("disk/INSTALL.CTL", kCopyThenWait);
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    snprintf(name, sizeof name, "disk/D/F%02d.DAT", i);
    dir.Write(name, std::string(3000 + 7 * i, static_cast<char>('a' + i)));
  }
  std::string keys = dir.Write("keys", "ENTER F1\nENTER\n");
  std::vector<std::string> args = {e2e::Program("ctlinstall"),
                                   "--keys",
                                   keys,
                                   "--drive",
                                   "A:=" + dir.path() + "/disk@ONE",
                                   "--drive",
                                   "C:=" + dir.path() + "/c",
                                   "--profile",
                                   dir.path() + "/profile.db"};
  fs::create_directories(dir.path() + "/c");
  pid_t pid = e2e::StartProgram(
      args[0], std::vector<std::string>(args.begin() + 1, args.end()),
      {"XDG_STATE_HOME=" + dir.path() + "/xdg-state"});
  ASSERT_GT(pid, 0);
  // The last file in place: the copy is over, and the SLEEP begins.
  char last[64];
  snprintf(last, sizeof last, "/c/OUT/D/F%02d.DAT", kFiles - 1);
  const std::string last_path = dir.path() + last;
  for (int wait = 0; wait < 1000; ++wait) {
    std::error_code ec;
    if (fs::file_size(last_path, ec) == 3000 + 7 * (kFiles - 1)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

  std::string installs = dir.path() + "/xdg-state/ctlinstall/installs";
  ASSERT_TRUE(fs::exists(installs));
  std::string manifest;
  for (const auto& run : fs::directory_iterator(installs))
    manifest = e2e::ReadFile(run.path() / "manifest.json");
  EXPECT_EQ(e2e::CountOf(manifest, "\"op\":\"create\""), kFiles) << manifest;
  EXPECT_EQ(e2e::CountOf(manifest, "\"op\":\"written\""), kFiles) << manifest;
}

}  // namespace
