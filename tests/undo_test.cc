// SPDX-License-Identifier: GPL-3.0-or-later
// Undo that gives everything back, end to end: small control files, one
// kind of change each and one with every file command, are installed,
// verified, undone and verified again, and drive C: (contents, dates,
// attributes) and the program list are as they were; a file edited since is
// kept and named; records are found by ID and listed with their state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "tests/e2e.h"

namespace {

namespace fs = std::filesystem;

// Root and every file and directory below it: kind, bytes, date,
// permissions and the DOS attributes kept beside them.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  auto add = [&](const fs::path& path) {
    struct stat st;
    ::lstat(path.c_str(), &st);
    char attributes[16] = "";
    ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", attributes,
                            sizeof attributes - 1);
    std::string state = std::to_string(st.st_mode) + " " +
                        std::string(attributes, n > 0 ? n : 0) + " ";
    if (S_ISDIR(st.st_mode))
      state += "(directory)";
    else
      state += e2e::ReadFile(path);
    tree[fs::relative(path, root).string()] =
        state + "@" + std::to_string(st.st_mtime);
  };
  if (fs::exists(root)) add(root);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    add(entry.path());
  return tree;
}

const char kCopy[] =
    "DISKS SET\r\n{\r\nDISK 1,ONE,,COPYING\r\n{\r\nEXCEPT INSTALL.CTL\r\n}\r\n"
    "}\r\nCOPY SET\r\n";

// Every file command, and a program entry.
const std::string kEvery =
    std::string(kCopy) +
    "ASSEMBLE BIG.DAT\r\n{\r\nP1\r\nP2\r\n}\r\n"
    "RENAME DEST,A.TXT,B.TXT\r\nDELETE DEST,B.TXT\r\n"
    "DELETE DEST,GONE.TXT\r\nRENAME DEST,OLD.TXT,KEEP.TXT\r\n"
    "MKDIR DEST,SUB,H\r\nMKDIR DEST,NEWDIR,H\r\n"
    "ADDMENU Test Entry,3,DEST,A.TXT\r\n";

// A control file whose first package runs body.
std::string ControlFile(const std::string& body) {
  return "DEFINE DEST,C:\\OUT\r\nKEY\r\n{\r\nCONTINUE,c\r\nQUIT,q\r\n}\r\n"
         "SCREEN COPYING,5,5\r\n{\r\nCopying: $(CUR)\r\n}\r\n"
         "PACKAGE GO,Go,9,DEST\r\n{\r\n" +
         body + "}\r\nPACKAGE QUIT,Leave,0,DEST\r\n{\r\nEXIT\r\n}\r\n";
}

// One product on its disk, a drive C: and the record's commands.
class Product {
 public:
  // The distribution disk and a drive C: with files of the user's, some of
  // them read-only or hidden, and dates of their own.
  void Lay(const std::string& body) {
    dir_.Write("disk/INSTALL.CTL", ControlFile(body));
    dir_.Write("disk/A.TXT", "from the disk\r\n");
    dir_.Write("disk/OVER.TXT", "the disk's over\r\n");
    dir_.Write("disk/P1", std::string(9000, '1'));
    dir_.Write("disk/P2", "two\r\n");
    dir_.Write("c/OUT/KEEP.TXT", "the user's keep\r\n");
    dir_.Write("c/OUT/OLD.TXT", "the user's old\r\n");
    dir_.Write("c/OUT/GONE.TXT", "the user's gone\r\n");
    dir_.Write("c/OUT/OVER.TXT", "the user's over\r\n");
    fs::create_directories(C() + "/OUT/SUB");
    for (const char* name : {"KEEP.TXT", "OLD.TXT", "OVER.TXT", "GONE.TXT"}) {
      const std::string path = C() + "/OUT/" + name;
      fs::last_write_time(path, fs::file_time_type::clock::now() -
                                    std::chrono::hours(24 * 400));
    }
    fs::permissions(C() + "/OUT/OVER.TXT", fs::perms::owner_write,
                    fs::perm_options::remove);
    EXPECT_EQ(::lsetxattr((C() + "/OUT/KEEP.TXT").c_str(), "user.DOSATTRIB",
                          "0x22", 4, 0),
              0);
    // The directories too, so that a new date on one shows.
    for (const std::string& dir : {C(), C() + "/OUT", C() + "/OUT/SUB"})
      fs::last_write_time(
          dir, fs::file_time_type::clock::now() - std::chrono::hours(24 * 300));
  }

  e2e::Run Install(bool copies, const std::vector<std::string>& env = {}) {
    return e2e::RunInstall(
        dir_, copies ? "ENTER F1\nENTER\nENTER F1\n" : "ENTER F1\nENTER F1\n",
        {"--drive", "A:=" + dir_.path() + "/disk@ONE", "--drive", "C:=" + C(),
         "--profile", dir_.path() + "/profile.db"},
        env);
  }
  // The installation of Install(true), started and left running.
  pid_t Start() {
    const std::string keys =
        dir_.Write("kill-keys", "ENTER F1\nENTER\nENTER F1\n");
    return e2e::StartProgram(
        e2e::Program("ctlinstall"),
        {"--keys", keys, "--no-pause", "--drive",
         "A:=" + dir_.path() + "/disk@ONE", "--drive", "C:=" + C(), "--profile",
         dir_.path() + "/profile.db"},
        {"XDG_STATE_HOME=" + dir_.path() + "/xdg-state",
         "XDG_RUNTIME_DIR=" + dir_.path()});
  }
  // Install(true) in a shell that lets the installer write no file past
  // `kib` KiB (ulimit -f, in KiB in bash).
  e2e::Run InstallWithin(int kib) {
    const std::string keys =
        dir_.Write("limited-keys", "ENTER F1\nENTER\nENTER F1\n");
    const std::string screens = dir_.path() + "/limited-screens.txt";
    e2e::Run run = e2e::RunProgram(
        "/bin/bash",
        {"-c", "ulimit -f " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
         e2e::Program("ctlinstall"), "--keys", keys, "--screens", screens,
         "--no-pause", "--drive", "A:=" + dir_.path() + "/disk@ONE", "--drive",
         "C:=" + C(), "--profile", dir_.path() + "/profile.db"},
        {"XDG_STATE_HOME=" + dir_.path() + "/xdg-state",
         "XDG_RUNTIME_DIR=" + dir_.path()});
    run.screens = e2e::ReadFile(screens);
    return run;
  }
  // The IDs of the records, oldest first.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    if (fs::exists(Installs()))
      for (const auto& run : fs::directory_iterator(Installs()))
        ids.push_back(run.path().filename());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  e2e::Run Ctl(std::vector<std::string> args) {
    return e2e::RunProgram(e2e::Program("ctlinstall"), args,
                           {"XDG_STATE_HOME=" + dir_.path() + "/xdg-state"});
  }
  e2e::Run ProgramList() {
    return e2e::RunProgram(e2e::Program("proglist"),
                           {"--profile", dir_.path() + "/profile.db"});
  }
  // The ID of the one record.
  std::string Id() {
    std::string installs = dir_.path() + "/xdg-state/ctlinstall/installs";
    std::string id;
    int n = 0;
    if (fs::exists(installs))
      for (const auto& run : fs::directory_iterator(installs)) {
        id = run.path().filename();
        ++n;
      }
    EXPECT_EQ(n, 1);
    return id;
  }
  std::string C() const { return dir_.path() + "/c"; }
  std::string Installs() const {
    return dir_.path() + "/xdg-state/ctlinstall/installs";
  }
  std::string Write(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }

 private:
  e2e::TempDir dir_;
};

// Each kind of change, then all file commands at once: undone, nothing of
// the run is left and nothing of the user's is lost; the dry run says what
// the real run says.
TEST(UndoEach, KindOfChangeGivesDriveCBack) {
  const std::string every = kEvery;
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"copy over a read-only file and beside it", kCopy},
      {"delete", "DELETE DEST,KEEP.TXT\r\n"},
      {"rename", "RENAME DEST,OLD.TXT,NEW.TXT\r\n"},
      {"rename onto an existing name", "RENAME DEST,OLD.TXT,KEEP.TXT\r\n"},
      {"hidden on a directory that was there", "MKDIR DEST,SUB,H\r\n"},
      {"a new hidden directory", "MKDIR DEST,NEWDIR,H\r\n"},
      {"assemble",
       std::string(kCopy) + "ASSEMBLE BIG.DAT\r\n{\r\nP1\r\nP2\r\n}\r\n"},
      {"the run's own file renamed and deleted",
       std::string(kCopy) + "RENAME DEST,A.TXT,B.TXT\r\nDELETE DEST,B.TXT\r\n"},
      {"a program entry", "ADDMENU Test Entry,3,DEST,A.TXT\r\n"},
      {"every file command", every},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Product t;
    t.Lay(c.body);
    const auto before = Snapshot(t.C());
    const std::string list_before = t.ProgramList().out;
    const bool copies = c.body.find("COPY SET") != std::string::npos;
    e2e::Run run = t.Install(copies);
    ASSERT_EQ(run.exit_code, 0) << run.err << run.screens;
    const std::string id = t.Id();
    e2e::Run verify = t.Ctl({"--verify", id});
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out, "");
    e2e::Run dry = t.Ctl({"--uninstall", id, "--dry-run"});
    e2e::Run undo = t.Ctl({"--uninstall", id});
    EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
    EXPECT_EQ(undo.out.find("skipped"), std::string::npos) << undo.out;
    EXPECT_EQ(dry.out, undo.out);
    EXPECT_EQ(Snapshot(t.C()), before) << undo.out;
    EXPECT_EQ(t.ProgramList().out, list_before);
    // What the installation left is gone again.
    EXPECT_EQ(t.Ctl({"--verify", id}).exit_code, 1);
    e2e::Run again = t.Ctl({"--uninstall", id});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_NE(again.out.find("already undone"), std::string::npos) << again.out;
    EXPECT_NE(t.Ctl({"--list"}).out.find(id + "  "), std::string::npos);
    EXPECT_NE(t.Ctl({"--list"}).out.find("  undone  "), std::string::npos);
  }
}

// A file edited after the installation: --verify names it, undoing keeps
// it (and everything else goes back), and the record is listed as partial.
TEST(Undo, AnEditedFileIsNamedKeptAndTheRecordPartial) {
  Product p;
  p.Lay(std::string(kCopy) + "DELETE DEST,KEEP.TXT\r\n");
  auto before = Snapshot(p.C());
  ASSERT_EQ(p.Install(true).exit_code, 0);
  const std::string id = p.Id();
  e2e::Run listed = p.Ctl({"--list", "--json"});
  EXPECT_NE(listed.out.find("\"state\":\"installed\""), std::string::npos)
      << listed.out;
  p.Write("c/OUT/A.TXT", "my own words\r\n");
  e2e::Run verify = p.Ctl({"--verify", id});
  EXPECT_EQ(verify.exit_code, 1);
  EXPECT_EQ(verify.out, "changed C:\\OUT\\A.TXT (" + p.C() + "/OUT/A.TXT)\n");
  // Given by its directory this time.
  e2e::Run undo = p.Ctl({"--uninstall", p.Installs() + "/" + id});
  EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
  EXPECT_EQ(e2e::ReadFile(p.C() + "/OUT/A.TXT"), "my own words\r\n");
  auto after = Snapshot(p.C());
  after.erase("OUT/A.TXT");
  // The directory of a file kept keeps its date as it is.
  EXPECT_NE(after.at("OUT"), before.at("OUT"));
  after["OUT"] = before.at("OUT");
  EXPECT_EQ(after, before);
  EXPECT_NE(p.Ctl({"--list"}).out.find(id + "  "), std::string::npos);
  EXPECT_NE(p.Ctl({"--list"}).out.find("  partial  "), std::string::npos);
}

// An option given where the ID goes is a usage error that changes nothing;
// after the ID it is an option again.
TEST(Undo, AnOptionWhereTheIdGoesIsAUsageError) {
  Product p;
  p.Lay(kCopy);
  const auto before = Snapshot(p.C());
  ASSERT_EQ(p.Install(true).exit_code, 0);
  const auto installed = Snapshot(p.C());
  for (const char* option : {"--uninstall", "--verify"}) {
    e2e::Run run = p.Ctl({option, "--dry-run", p.Id()});
    EXPECT_EQ(run.exit_code, 2) << option << run.out << run.err;
    EXPECT_NE(run.err.find(std::string(option) +
                           " takes an ID, a record's directory or its "
                           "manifest, not the option --dry-run"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(Snapshot(p.C()), installed);
  EXPECT_EQ(p.Ctl({"--dry-run", "--uninstall", p.Id()}).exit_code, 0);
  EXPECT_EQ(Snapshot(p.C()), installed);
  EXPECT_EQ(p.Ctl({"--uninstall", p.Id()}).exit_code, 0);
  EXPECT_EQ(Snapshot(p.C()), before);
}

// Without the saved copy of the file it deleted, undoing cannot give it
// back: it says so and fails, and leaves the place empty.
TEST(Undo, ARecordThatLostTheCopyOfADeletedFileFails) {
  Product p;
  p.Lay("DELETE DEST,KEEP.TXT\r\n");
  ASSERT_EQ(p.Install(false).exit_code, 0);
  const std::string id = p.Id();
  const std::string saved = p.Installs() + "/" + id + "/saved";
  ASSERT_TRUE(fs::exists(saved));
  fs::remove_all(saved);
  e2e::Run undo = p.Ctl({"--uninstall", id});
  EXPECT_EQ(undo.exit_code, 1) << undo.out;
  EXPECT_NE(undo.out.find("skipped C:\\OUT\\KEEP.TXT (" + p.C() +
                          "/OUT/KEEP.TXT) (its saved contents are missing"),
            std::string::npos)
      << undo.out;
  EXPECT_FALSE(fs::exists(p.C() + "/OUT/KEEP.TXT"));
}

// The distribution disk gone since the installation: the installation is
// still verified and undone, since nothing on it was changed.
TEST(Undo, ARecordWhoseDiskIsGoneIsVerifiedAndUndone) {
  Product p;
  p.Lay(std::string(kCopy) + "DELETE DEST,KEEP.TXT\r\n");
  const auto before = Snapshot(p.C());
  ASSERT_EQ(p.Install(true).exit_code, 0);
  fs::remove_all(p.C() + "/../disk");
  e2e::Run verify = p.Ctl({"--verify", p.Id()});
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  e2e::Run undo = p.Ctl({"--uninstall", p.Id()});
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  EXPECT_EQ(Snapshot(p.C()), before);
}

// A drive C: whose directory the run made (it was missing) goes with the
// directories made in it.
TEST(Undo, ADriveDirectoryTheRunMadeGoesWithIt) {
  Product p;
  p.Lay(kCopy);
  fs::remove_all(p.C());
  ASSERT_EQ(p.Install(true).exit_code, 0);
  ASSERT_TRUE(fs::exists(p.C() + "/OUT/A.TXT"));
  e2e::Run undo = p.Ctl({"--uninstall", p.Id()});
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  EXPECT_NE(undo.out.find("removed the directory of drive C: " + p.C()),
            std::string::npos)
      << undo.out;
  EXPECT_FALSE(fs::exists(p.C()));
}

// A run killed while it copies a large file leaves that file half written,
// and the progress its record made: undone as it was left, the file goes
// with everything else of the run; with a byte of its first part changed
// after the kill (its date still that of the run), it is kept and listed.
TEST(Undo, AHalfWrittenFileGoesOnlyWhileItHoldsWhatTheRunWrote) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited after the kill" : "as the kill left it");
    Product p;
    p.Lay(kCopy);
    std::string big(static_cast<size_t>(160 * kMiB), '\0');
    for (size_t i = 0; i < big.size(); i += 4096)
      big[i] = static_cast<char>(i >> 12);
    p.Write("disk/BIG.BIN", big);
    big.clear();
    const auto before = Snapshot(p.C());
    const std::string half =
        fs::weakly_canonical(p.C()).string() + "/OUT/BIG.BIN";
    // Killed past the second progress step, in the middle of the file.
    e2e::Run run = p.Install(
        true, {std::string("LD_PRELOAD=") + CUT_WRITES_LIBRARY,
               "CUT_BYTES_FILE=" + half,
               "CUT_BYTES_AFTER=" + std::to_string(130 * kMiB),
               "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
    ASSERT_EQ(run.exit_code, 128 + SIGKILL) << run.err;
    ASSERT_GT(fs::file_size(half), static_cast<uintmax_t>(64 * kMiB));
    const std::string id = p.Id();
    EXPECT_NE(e2e::ReadFile(p.Installs() + "/" + id + "/manifest.json")
                  .find("\"op\":\"progress\""),
              std::string::npos);
    if (edited) {
      std::fstream f(half, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(kMiB + 1);
      f.put('X');
    }
    e2e::Run dry = p.Ctl({"--uninstall", id, "--dry-run"});
    e2e::Run undo = p.Ctl({"--uninstall", id});
    EXPECT_EQ(dry.out, undo.out);
    auto after = Snapshot(p.C());
    if (!edited) {
      EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(undo.exit_code, 1) << undo.out << undo.err;
    EXPECT_NE(undo.out.find("skipped C:\\OUT\\BIG.BIN (" + p.C() +
                            "/OUT/BIG.BIN) (not what the installation had "
                            "written when it ended)"),
              std::string::npos)
        << undo.out;
    ASSERT_TRUE(after.count("OUT/BIG.BIN"));
    after.erase("OUT/BIG.BIN");
    EXPECT_NE(after.at("OUT"), before.at("OUT"));
    after["OUT"] = before.at("OUT");
    EXPECT_EQ(after, before);
  }
}

// A file to be copied over whose old contents the record cannot keep (the
// state directory takes no file that large) stops the run on the disk
// error before it is touched, and undoing gives back what went before.
TEST(Undo, AnOldFileTheRecordCannotKeepStopsTheCopyOnTheDiskError) {
  Product p;
  p.Lay(kCopy);
  p.Write("disk/INSTALL.CTL",
          ControlFile(kCopy) + "SCREEN DISKERROR,5,5\r\n{\r\nNo room\r\n}\r\n");
  const std::string over = p.C() + "/OUT/OVER.TXT";
  fs::permissions(over, fs::perms::owner_write, fs::perm_options::add);
  p.Write("c/OUT/OVER.TXT", std::string(200 << 10, 'u'));
  fs::last_write_time(
      over, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const auto before = Snapshot(p.C());
  e2e::Run run = p.InstallWithin(64);
  EXPECT_EQ(run.exit_code, 10) << run.err;
  EXPECT_NE(run.screens.find("No room"), std::string::npos) << run.screens;
  EXPECT_NE(run.err.find("C:\\OUT\\OVER.TXT could not be kept"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Snapshot(p.C()).at("OUT/OVER.TXT"), before.at("OUT/OVER.TXT"));
  e2e::Run undo = p.Ctl({"--uninstall", p.Id()});
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  EXPECT_EQ(Snapshot(p.C()), before);
}

// Killed at spread-out moments of a run that uses every file command, the
// run leaves a record that undoes what it did up to then: deleted and
// renamed-over files come back, attributes go back, the run's own files
// go, and drive C: and the program list are as before.
TEST(Undo, AKilledRunOfEveryFileCommandIsUndoneAsFarAsItWent) {
  Product p;
  p.Lay(kEvery);
  const auto before = Snapshot(p.C());
  const std::string list_before = p.ProgramList().out;
  // How long a whole run takes: the shortest of three, so that kills at
  // moments within it cut runs short even when the machine speeds up.
  int status = 0;
  int64_t span = 0;
  for (int run = 0; run < 3; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    waitpid(p.Start(), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - t0)
                       .count();
    span = run == 0 ? took : std::min(span, took);
    ASSERT_EQ(p.Ctl({"--uninstall", p.Ids().back()}).exit_code, 0);
    ASSERT_EQ(Snapshot(p.C()), before);
  }
  std::mt19937 random(1913);
  int cut_short = 0;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    const std::vector<std::string> earlier = p.Ids();
    pid_t pid = p.Start();
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(span / 10, span)(random)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++cut_short;
    for (const std::string& id : p.Ids()) {
      // A run killed as it made its record's directory changed nothing.
      if (std::count(earlier.begin(), earlier.end(), id) ||
          !fs::exists(p.Installs() + "/" + id + "/manifest.json"))
        continue;
      e2e::Run undo = p.Ctl({"--uninstall", id});
      EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
    }
    ASSERT_EQ(Snapshot(p.C()), before);
    ASSERT_EQ(p.ProgramList().out, list_before);
  }
  EXPECT_GT(cut_short, 0);
}

}  // namespace
