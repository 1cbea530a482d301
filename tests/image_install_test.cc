// SPDX-License-Identifier: GPL-3.0-or-later
// The sample product installed straight into a hard-disk image made by
// ctlmkdisk: the same files, dates and system-file edits as in a directory,
// an image that fsck.fat and mtools accept, an undo that gives the image
// back, and a run cut at any of its writes that leaves only clusters to
// reclaim and no whole file damaged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "host/drives/drive_test_util.h"
#include "tests/e2e.h"
#include "tests/sample_disks.h"

namespace {

using sample::Entry;
using Tree = std::map<std::string, Entry>;

using sample::kEveryPackage;

// The system files drive C: starts with, dated in the past.
void WriteSystemFiles(e2e::TempDir& dir, const std::string& root) {
  dir.Write(root + "/WINDOWS/WIN.INI",
            "[windows]\r\nload=\r\n\r\n[fonts]\r\nArial=ARIAL.FON\r\n");
  dir.Write(root + "/CONFIG.SYS", "FILES=10\r\nDEVICE=X.SYS\r\n");
  dir.Write(root + "/AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\n\x1a");
  for (const char* f : {"/WINDOWS/WIN.INI", "/CONFIG.SYS", "/AUTOEXEC.BAT"})
    std::filesystem::last_write_time(
        dir.path() + "/" + root + f,
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
}

std::vector<std::string> InstallArgs(const e2e::TempDir& dir,
                                     const std::string& c) {
  return {"--drive",    "A:=" + sample::DriveA(),   "--drive", "C:=" + c,
          "--profile",  dir.path() + "/profile.db", "--env",   "PATH=C:\\DOS",
          "C:\\WINDOWS"};
}
const std::vector<std::string> kNoDisplay = {
    "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};

// The partition of a ctlmkdisk hard disk starts at sector 63.
std::string AtVolume(const std::string& image) { return image + "@@32256"; }

// Everything in the image, copied out by mtools with its dates.
Tree Extract(const e2e::TempDir& dir, const std::string& image,
             const std::string& name) {
  std::string out = dir.path() + "/" + name;
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  e2e::Run copy = e2e::RunProgram(
      "/usr/bin/mcopy", {"-s", "-m", "-n", "-i", AtVolume(image), "::/", out});
  EXPECT_EQ(copy.exit_code, 0) << copy.err;
  return sample::Tree(out);
}

// fsck.fat -n on the volume: exit 0 and its report.
bool Fsck(const e2e::TempDir& dir, const std::string& image, bool repair,
          std::string* report) {
  std::string volume = dir.path() + "/volume.img";
  e2e::Run cut = e2e::RunProgram(
      "/usr/bin/dd", {"status=none", "bs=1M", "iflag=skip_bytes", "skip=32256",
                      "if=" + image, "of=" + volume});
  EXPECT_EQ(cut.exit_code, 0) << cut.err;
  e2e::Run check =
      e2e::RunProgram("/usr/sbin/fsck.fat", {repair ? "-a" : "-n", volume});
  *report = check.out + check.err;
  if (repair) {
    e2e::Run back = e2e::RunProgram(
        "/usr/bin/dd",
        {"status=none", "bs=1M", "oflag=seek_bytes", "seek=32256",
         "conv=notrunc", "if=" + volume, "of=" + image});
    EXPECT_EQ(back.exit_code, 0) << back.err;
  }
  return check.exit_code == 0;
}

std::string MakeDisk(e2e::TempDir& dir, const char* mib) {
  WriteSystemFiles(dir, "hdtree");
  std::string image = dir.path() + "/hd.img";
  e2e::Run made = e2e::RunProgram(
      e2e::Program("ctlmkdisk"),
      {"--hard-disk", mib, "-l", "EMULATOR", image, dir.path() + "/hdtree"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return image;
}

TEST(ImageInstall, TheImageGetsWhatADirectoryGetsAndUndoGivesItBack) {
  e2e::TempDir dir;
  WriteSystemFiles(dir, "c");
  e2e::Run plain = e2e::RunInstall(
      dir, kEveryPackage, InstallArgs(dir, dir.path() + "/c"), kNoDisplay);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  Tree expected = sample::Tree(dir.path() + "/c");

  e2e::TempDir other;
  std::string image = MakeDisk(other, "32");
  Tree before = Extract(other, image, "before");
  e2e::Run run = e2e::RunInstall(other, kEveryPackage,
                                 InstallArgs(other, image), kNoDisplay);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string report;
  EXPECT_TRUE(Fsck(other, image, false, &report)) << report;

  Tree installed = Extract(other, image, "after");
  ASSERT_EQ(installed.size(), expected.size());
  for (const auto& [path, entry] : expected) {
    SCOPED_TRACE(path);
    auto it = installed.find(path);
    ASSERT_NE(it, installed.end()) << "not in the image";
    EXPECT_TRUE(it->second.content == entry.content);
    // The product's files keep their dates (even seconds); the edited
    // system files are dated by the run.
    if (path.rfind("SAMPLE/", 0) == 0) {
      EXPECT_EQ(it->second.mtime, entry.mtime);
    }
  }
  e2e::Run listing =
      e2e::RunProgram("/usr/bin/mdir", {"-/", "-i", AtVolume(image), "::/"});
  EXPECT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_NE(listing.out.find("BIGDATA  DAT     25000"), std::string::npos)
      << listing.out;

  // The undo takes every change back: the image holds what it held before,
  // file by file, with the old dates.
  std::string installs = other.path() + "/xdg-state/ctlinstall/installs";
  std::filesystem::directory_iterator run_dir(installs);
  ASSERT_NE(run_dir, std::filesystem::directory_iterator());
  e2e::Run undo = e2e::RunProgram(
      e2e::Program("ctlinstall"),
      {"--uninstall", run_dir->path().string() + "/manifest.json"},
      {"XDG_STATE_HOME=" + other.path() + "/xdg-state",
       "XDG_DATA_HOME=" + other.path() + "/xdg-data",
       "XDG_CONFIG_HOME=" + other.path() + "/xdg-config"});
  EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
  EXPECT_TRUE(Fsck(other, image, false, &report)) << report;
  Tree after = Extract(other, image, "undone");
  ASSERT_EQ(after.size(), before.size()) << undo.out;
  for (const auto& [path, entry] : before) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(after.count(path));
    EXPECT_TRUE(after[path].content == entry.content);
    EXPECT_EQ(after[path].mtime, entry.mtime);
  }
}

// The run is cut at every one of its writes to the image in turn, by a
// preloaded library that kills it in place of that write.
TEST(ImageInstall, ACutAtEveryWriteLeavesOnlyClustersToReclaim) {
  // The smallest FAT16 disk keeps the rounds quick.
  e2e::TempDir whole;
  std::string image = MakeDisk(whole, "16");
  std::string pristine = whole.path() + "/pristine.img";
  std::filesystem::copy_file(image, pristine);
  Tree old_files = Extract(whole, image, "old");
  auto cut_env = [](const e2e::TempDir& dir, const std::string& img) {
    std::vector<std::string> env = kNoDisplay;
    for (const char* xdg : {"XDG_STATE_HOME=", "XDG_DATA_HOME=",
                            "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR="})
      env.push_back(xdg + dir.path());
    env.push_back(std::string("LD_PRELOAD=") + CUT_WRITES_LIBRARY);
    env.push_back("CUT_WRITES_IMAGE=" +
                  std::filesystem::canonical(img).string());
    env.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    return env;
  };
  std::vector<std::string> env = cut_env(whole, image);
  env.push_back("CUT_WRITES_COUNT=" + whole.path() + "/writes");
  e2e::Run run =
      e2e::RunInstall(whole, kEveryPackage, InstallArgs(whole, image), env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  long total = atol(e2e::ReadFile(whole.path() + "/writes").c_str());
  ASSERT_GT(total, 50);
  Tree new_files = Extract(whole, image, "new");
  // Whole versions a file passes through: each of WIN.INI's edits (the
  // record saved each before it was replaced), and the pieces of a file
  // that is put together, which are the disks' own files.
  std::set<std::string> versions;
  for (const auto& [name, saved] :
       sample::Tree(whole.path() + "/ctlinstall/installs"))
    versions.insert(saved.content);
  std::string e = sample::Examples();
  for (const auto& [name, piece] : sample::Tree(e + "/disk3"))
    versions.insert(piece.content);
  for (const char* disk : {"disk1.img", "disk2.img"}) {
    std::string out = whole.path() + "/" + disk;
    std::filesystem::create_directories(out);
    e2e::Run copy = e2e::RunProgram(
        "/usr/bin/mcopy", {"-s", "-n", "-i", e + "/" + disk, "::/", out});
    EXPECT_EQ(copy.exit_code, 0) << copy.err;
    for (const auto& [name, piece] : sample::Tree(out))
      versions.insert(piece.content);
  }

  // One cut: what went wrong, "" when nothing did.
  auto cut_after = [&](long writes) -> std::string {
    e2e::TempDir dir;
    std::string img = dir.path() + "/hd.img";
    std::filesystem::copy_file(pristine, img);
    dir.Write("keys.txt", kEveryPackage);
    std::vector<std::string> args = {"--keys", dir.path() + "/keys.txt",
                                     "--no-pause"};
    for (const std::string& a : InstallArgs(dir, img)) args.push_back(a);
    std::vector<std::string> run_env = cut_env(dir, img);
    run_env.push_back("CUT_WRITES_AFTER=" + std::to_string(writes));
    e2e::Run cut = e2e::RunProgram(e2e::Program("ctlinstall"), args, run_env);
    if (cut.exit_code != 128 + SIGKILL)
      return "the run was not cut: exit " + std::to_string(cut.exit_code);
    std::string report;
    if (!Fsck(dir, img, false, &report) &&
        !host::drives::test_util::OnlyClustersToReclaim(report))
      return "fsck.fat finds damage:\n" + report;
    Fsck(dir, img, true, &report);
    if (!Fsck(dir, img, false, &report))
      return "not clean once repaired:\n" + report;
    // Every file is as before the run, as the run leaves it, a whole
    // version of it, or (the one being written) the start of what it gets.
    int partial = 0;
    for (const auto& [path, entry] : Extract(dir, img, "now")) {
      auto was = old_files.find(path);
      auto will = new_files.find(path);
      if ((was != old_files.end() && was->second.content == entry.content) ||
          (will != new_files.end() && will->second.content == entry.content) ||
          versions.count(entry.content))
        continue;
      auto starts = [&](const std::string& whole_file) {
        return whole_file.compare(0, entry.content.size(), entry.content) == 0;
      };
      bool start_of_new =
          will != new_files.end()
              ? starts(will->second.content)
              : std::any_of(versions.begin(), versions.end(), starts);
      // The run's temporary files beside the system files may be cut short.
      bool temporary =
          was == old_files.end() && (path.find('/') == std::string::npos ||
                                     path.rfind("WINDOWS/", 0) == 0);
      if (!start_of_new && !temporary)
        return path + " is damaged (" + std::to_string(entry.content.size()) +
               " bytes)";
      if (start_of_new && ++partial > 1)
        return "more than one file cut short: " + path;
    }
    return "";
  };
  // A few cuts at a time; each in a directory of its own.
  std::vector<std::string> failures(static_cast<size_t>(total));
  std::vector<std::thread> workers;
  const long kWorkers = 3;
  for (long w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (long n = w; n < total; n += kWorkers)
        failures[static_cast<size_t>(n)] = cut_after(n);
    });
  for (std::thread& t : workers) t.join();
  for (long n = 0; n < total; ++n)
    EXPECT_EQ(failures[static_cast<size_t>(n)], "")
        << "cut after " << n << " of " << total << " writes";
}

}  // namespace
