// SPDX-License-Identifier: GPL-3.0-or-later
// ctlextract and ctlcheck run on the built sample product and on small
// products of host directories: the listing and its JSON, the test of the
// disks, the extracted tree against a real installation, damaged and
// missing files, and writes that must stay inside the output directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/e2e.h"
#include "tests/sample_disks.h"

namespace {

using e2e::TempDir;

// A JSON array of flat objects, each member as text (numbers in their JSON
// form): enough to hold the tools' output to account. Fails the test on
// anything else.
using JsonObject = std::map<std::string, std::string>;

std::vector<JsonObject> ParseJson(const std::string& text) {
  std::vector<JsonObject> items;
  nlohmann::json array = nlohmann::json::parse(text, nullptr, false);
  if (!array.is_array()) {
    ADD_FAILURE() << "not a JSON array: " << text;
    return items;
  }
  for (const nlohmann::json& item : array) {
    if (!item.is_object()) {
      ADD_FAILURE() << "not an object: " << item.dump();
      continue;
    }
    JsonObject object;
    for (const auto& [key, value] : item.items()) {
      if (value.is_string())
        object[key] = value.get<std::string>();
      else if (value.is_number_integer())
        object[key] = value.dump();
      else
        ADD_FAILURE() << key << " is neither a string nor a whole number";
    }
    items.push_back(std::move(object));
  }
  return items;
}

e2e::Run Extract(const std::vector<std::string>& args) {
  return e2e::RunProgram(e2e::Program("ctlextract"), args);
}
e2e::Run Check(const std::vector<std::string>& args) {
  return e2e::RunProgram(e2e::Program("ctlcheck"), args);
}

std::string SampleDrive() { return "A:=" + sample::DriveA(); }

TEST(SampleTools, ListingNamesEveryFileAnInstallationLeaves) {
  e2e::Run text = Extract({"--drive", SampleDrive(), "-l"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  e2e::Run json = Extract({"--drive", SampleDrive(), "-l", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  std::vector<JsonObject> files = ParseJson(json.out);
  std::map<std::string, JsonObject> by_target;
  for (const JsonObject& f : files) by_target[f.at("target")] = f;
  ASSERT_EQ(by_target.size(), files.size()) << "a target listed twice";
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'),
            static_cast<long>(files.size()));

  struct Expected {
    const char* target;
    const char* label;
    const char* source;
    const char* size;
    const char* kind;
  } expected[] = {
      {"C:\\SAMPLE\\README.TXT", "SAMPLE1", "A:\\README.TXT", nullptr, "plain"},
      {"C:\\SAMPLE\\SAMPLE.EXE", "SAMPLE1", "A:\\SAMPLE.EX_", "40000",
       "compressed"},
      {"C:\\SAMPLE\\DOCS\\MANUAL.TXT", "SAMPLE2", "A:\\DOCS\\MANUAL.TXT",
       nullptr, "plain"},
      {"C:\\SAMPLE\\TUTOR.TXT", "SAMPLE2", "A:\\TUTOR.TXT", nullptr, "plain"},
      {"C:\\SAMPLE\\SAMPLES\\PRICES.CSV", "SAMPLE3", "A:\\SAMPLES\\PRICES.CSV",
       nullptr, "plain"},
      {"C:\\SAMPLE\\BIGDATA.DAT", "SAMPLE1+SAMPLE2+SAMPLE3",
       "A:\\BIGDATA.001+A:\\BIGDATA.002+A:\\BIGDATA.003", "25000", "assembled"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.target);
    ASSERT_TRUE(by_target.count(e.target));
    const JsonObject& f = by_target[e.target];
    EXPECT_EQ(f.at("package"), "BASE");
    EXPECT_EQ(f.at("label"), e.label);
    EXPECT_EQ(f.at("source"), e.source);
    EXPECT_EQ(f.at("kind"), e.kind);
    if (e.size) {
      EXPECT_EQ(f.at("size"), e.size);
    }
    EXPECT_NE(text.out.find(e.source), std::string::npos);
  }
  // Excepted, hidden-by-EXCEPT and consumed pieces are not files of the
  // installation.
  for (const char* gone : {"C:\\SAMPLE\\INSTALL.CTL", "C:\\SAMPLE\\OLD.BAK",
                           "C:\\SAMPLE\\BIGDATA.001"})
    EXPECT_FALSE(by_target.count(gone)) << gone;

  e2e::Run only = Extract({"--drive", SampleDrive(), "-l", "--json", "-p",
                           "readme", "-p", "LANGUAGE"});
  ASSERT_EQ(only.exit_code, 0) << only.err;
  EXPECT_TRUE(ParseJson(only.out).empty());
  EXPECT_EQ(Extract({"--drive", SampleDrive(), "-l", "-p", "NOSUCH"}).exit_code,
            2);
}

// The tree ctlextract writes is the tree an installation of every package
// with every default leaves in C:\SAMPLE, byte for byte and date for date.
TEST(SampleTools, ExtractedTreeIsTheInstalledTree) {
  TempDir dir;
  std::vector<std::string> args = sample::Args(dir);
  dir.Write("c/WINDOWS/WIN.INI", "[windows]\r\n");
  const std::string keys =
      "ENTER\n"
      "ENTER DOWN ENTER DOWN ENTER DOWN ENTER DOWN ENTER F1\n"
      "DOWN DOWN ENTER F1\n"  // every optional file
      "ENTER ENTER\n"         // the default destination
      "ENTER ENTER ENTER\n"   // three disks
      "n\nn\n"                // no system file changes
      "ENTER\n"
      "DOWN ENTER F1\n"
      "DOWN ENTER F1\n"
      "ENTER\n"
      "ENTER F1\n";
  e2e::Run install = e2e::RunInstall(
      dir, keys, args, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  auto installed = sample::Tree(dir.path() + "/c/SAMPLE");
  ASSERT_TRUE(installed.count("SAMPLES/LETTER.DOC"));

  e2e::Run test = Extract({"--drive", SampleDrive(), "-t"});
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(test.err, "");  // No terminal: no progress line either.

  std::string out = dir.path() + "/out";
  e2e::Run x = Extract({"--drive", SampleDrive(), "-x", "-d", out});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  // Beside C:\SAMPLE lie only the scratch copies of the system files.
  auto extracted = sample::Tree(out + "/C/SAMPLE");
  std::map<std::string, sample::Entry> expected = installed;
  for (const auto& [path, entry] : sample::Tree(out + "/C")) {
    if (path.rfind("SAMPLE/", 0) == 0) continue;
    EXPECT_TRUE(path == "CONFIG.SYS" || path == "AUTOEXEC.BAT" ||
                path == "WINDOWS/WIN.INI")
        << path;
  }
  ASSERT_EQ(extracted.size(), expected.size());
  for (const auto& [path, entry] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(extracted.count(path));
    EXPECT_TRUE(extracted[path].content == entry.content);
    EXPECT_EQ(extracted[path].mtime, entry.mtime);
  }

  // A second run writes nothing unless forced, and leaves no pieces.
  std::filesystem::resize_file(out + "/C/SAMPLE/README.TXT", 3);
  e2e::Run again = Extract({"--drive", SampleDrive(), "-d", out});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("/C holds files already"), std::string::npos)
      << again.err;
  EXPECT_EQ(std::filesystem::file_size(out + "/C/SAMPLE/README.TXT"), 3u);
  e2e::Run forced = Extract({"--drive", SampleDrive(), "-d", out, "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(sample::Tree(out + "/C/SAMPLE").size(), expected.size());
  EXPECT_TRUE(sample::Tree(out + "/C/SAMPLE")["README.TXT"].content ==
              expected["README.TXT"].content);
}

// Under a terminal (script(1) gives one) -t shows its progress line, which
// it clears again; with no terminal standard error stays empty (above).
TEST(SampleTools, ProgressLineOnlyOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1)";
  std::string command =
      e2e::Program("ctlextract") + " --drive " + SampleDrive() + " -t";
  e2e::Run run = e2e::RunProgram("/usr/bin/script",
                                 {"-q", "-e", "-c", command, "/dev/null"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("\r\033[K1 files, 0.0 MiB"), std::string::npos)
      << run.out;
  // The line is gone before the totals are printed.
  EXPECT_NE(run.out.find("MiB\r\033[K10 files, 150474 bytes"),
            std::string::npos)
      << run.out;
}

TEST(SampleTools, SampleChecksClean) {
  e2e::Run run = Check({"--drive", SampleDrive()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  e2e::Run json = Check({"--drive", SampleDrive(), "--json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_TRUE(ParseJson(json.out).empty()) << json.out;
}

// A product on host directories: disk 1 holds the control file, a plain
// file and a compressed one; disk 2 is not given unless asked for.
class SmallProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("disk1/INSTALL.CTL",
               e2e::Dos("DEFINE APP,C:\\APP\n"
                        "SCREEN ASK\n{\nInsert $(DISK)\n}\n"
                        "PACKAGE MAIN,Main,5,APP\n{\n"
                        "DISKS SET\n{\n"
                        "ONE,ONE,ASK\n{\nEXCEPT INSTALL.CTL\n}\n"
                        "TWO,TWO,ASK\n"
                        "}\n"
                        "COPY SET\n"
                        "}\n"
                        "PACKAGE QUIT,Quit,0,APP\n{\nEXIT\n}\n"));
    dir_.Write("disk1/PLAIN.TXT", "plain text\n");
    dir_.Write("packed/DATA.BIN", std::string(50000, 'd') + "end");
    dir_.Write("disk2/SECOND.TXT", "second\n");
    e2e::Run pack =
        e2e::RunProgram(e2e::Program("ctlpack"),
                        {"-n", "DATA.BIN", dir_.path() + "/packed/DATA.BIN",
                         dir_.path() + "/disk1/DATA.BI_"});
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
  }
  std::string Drive(bool both) const {
    return "A:=" + dir_.path() + "/disk1@ONE" +
           (both ? "," + dir_.path() + "/disk2@TWO" : "");
  }
  void Damage() {
    std::fstream f(dir_.path() + "/disk1/DATA.BI_",
                   std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-40, std::ios::end);
    f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  }
  TempDir dir_;
};

TEST_F(SmallProduct, DamagedAndMissingAreFoundByTestAndCheck) {
  // Whole, with both disks: clean.
  EXPECT_EQ(Extract({"--drive", Drive(true), "-t"}).exit_code, 0);
  e2e::Run clean = Check({"--drive", Drive(true)});
  EXPECT_EQ(clean.exit_code, 0) << clean.out;

  // The second disk missing: the installation cannot go on past its prompt.
  e2e::Run missing = Extract({"--drive", Drive(false), "-t"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("screen ASK: disk TWO: no medium of drive A:"),
            std::string::npos)
      << missing.err;
  e2e::Run check_missing = Check({"--drive", Drive(false)});
  EXPECT_EQ(check_missing.exit_code, 1);
  EXPECT_NE(check_missing.out.find("error: unattended: screen ASK: disk TWO"),
            std::string::npos)
      << check_missing.out;

  // A damaged compressed file ends the installation; nothing of it is left.
  Damage();
  e2e::Run test = Extract({"--drive", Drive(true), "-t"});
  EXPECT_EQ(test.exit_code, 1);
  EXPECT_NE(test.err.find("ONE (ONE): A:\\DATA.BI_"), std::string::npos)
      << test.err;
  e2e::Run check = Check({"--drive", Drive(true)});
  EXPECT_EQ(check.exit_code, 1);
  // At the line of the disk it is on.
  EXPECT_NE(check.out.find("install.ctl:10: error: disk 'ONE' (label ONE): "
                           "A:\\DATA.BI_"),
            std::string::npos)
      << check.out;
  std::string out = dir_.path() + "/out";
  e2e::Run x = Extract({"--drive", Drive(true), "-x", "-d", out});
  EXPECT_EQ(x.exit_code, 1);
  EXPECT_TRUE(std::filesystem::is_directory(out + "/C/APP"));
  EXPECT_FALSE(std::filesystem::exists(out + "/C/APP/DATA.BIN"));
  // -t wrote nothing anywhere.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/C"));
}

TEST_F(SmallProduct, NothingIsWrittenOutsideTheDirectory) {
  // A link planted in the output leads outside it; the extraction must not
  // follow it, forced or not.
  std::string out = dir_.path() + "/out";
  std::filesystem::create_directories(out + "/C");
  std::filesystem::create_directories(dir_.path() + "/outside");
  std::filesystem::create_directory_symlink(dir_.path() + "/outside",
                                            out + "/C/APP");
  e2e::Run run = Extract({"--drive", Drive(true), "-x", "-d", out, "--force"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() + "/outside"));
}

// The packages go in the order of the priority passes, a later file of the
// same target replaces the earlier one, a SELECT item counts only once its
// menu has run, DIR hands back its default as the path editor does, and
// packages that never run, or commands after EXIT, give nothing.
TEST(ExtractOrder, FilesAreThoseTheInstallationLeaves) {
  TempDir dir;
  dir.Write(
      "d2/INSTALL.CTL",
      e2e::Dos("DEFINE APP,C:\\APP\nDEFINE LONG,C:\\Longdirname\\sub\n"
               "DEFINE NEVER,C:\\NEVER\nSCREEN ASK\n{\n}\n"
               "PACKAGE LOW,Low,1,LONG\n{\nDIR LONG,ASK,ASK\n"
               "DISKS U\n{\nAGAIN,L1,ASK\n}\nCOPY U\n}\n"
               "PACKAGE MID,Mid,3,APP\n{\nDISKS T\n{\nTWO,L2,ASK\n{\n"
               "EXCEPT INSTALL.CTL\n}\n}\nCOPY T\n}\n"
               "PACKAGE HIGH,High,12,APP\n{\nDISKS S\n{\nONE,L1,ASK\n}\n"
               "COPY S\nSELECT S\n{\nOPT.TXT,Optional,ONE,,\n}\n}\n"
               "PACKAGE NEVER,Never,-1,NEVER\n{\nDISKS S\n{\nONE,L1,ASK\n}\n"
               "COPY S\n}\n"
               "PACKAGE STOP,Stop,5,NEVER\n{\nDISKS S\n{\nONE,L1,ASK\n}\n"
               "EXIT\nCOPY S\n}\n"));
  dir.Write("d2/FILE.TXT", "from disk two\n");
  dir.Write("d1/FILE.TXT", "from disk one\n");
  dir.Write("d1/OPT.TXT", "optional\n");
  std::string drive = "A:=" + dir.path() + "/d2@L2," + dir.path() + "/d1@L1";
  e2e::Run run = Extract({"--drive", drive, "-l", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, std::string> got;
  for (const JsonObject& f : ParseJson(run.out))
    got[f.at("target")] = f.at("package") + " " + f.at("label");
  std::map<std::string, std::string> expected = {
      {"C:\\APP\\FILE.TXT", "MID L2"},
      {"C:\\Longdirn\\sub\\FILE.TXT", "LOW L1"},
      {"C:\\Longdirn\\sub\\OPT.TXT", "LOW L1"},
  };
  EXPECT_EQ(got, expected) << run.out;

  e2e::Run high = Extract({"--drive", drive, "-l", "--json", "-p", "high"});
  ASSERT_EQ(high.exit_code, 0) << high.err;
  std::vector<JsonObject> files = ParseJson(high.out);
  ASSERT_EQ(files.size(), 1u) << high.out;
  EXPECT_EQ(files[0].at("target"), "C:\\APP\\FILE.TXT");
  EXPECT_EQ(files[0].at("label"), "L1");
}

}  // namespace

namespace {

// Every tool answers a wrong command line in the same form and with the
// same status, whatever the parser found wrong, and --help still succeeds.
TEST(ToolCommandLines, UsageErrorsAreTheProgramsOwn) {
  const char* tools[] = {"ctlpack",  "ctlunpack", "ctlmkdisk",
                         "proglist", "ctlcheck",  "ctlextract"};
  for (const char* tool : tools) {
    SCOPED_TRACE(tool);
    e2e::Run bad = e2e::RunProgram(e2e::Program(tool), {"--no-such-option"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err.rfind(std::string(tool) + ": ", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("Try '" + std::string(tool) +
                           " --help' for more information.\n"),
              std::string::npos)
        << bad.err;
    e2e::Run help = e2e::RunProgram(e2e::Program(tool), {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
  }
  // A missing operand is a usage error too.
  e2e::Run missing = e2e::RunProgram(e2e::Program("ctlpack"), {});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err.rfind("ctlpack: ", 0), 0u) << missing.err;
}

}  // namespace

namespace {

// Products that an earlier walker of the tools got wrong: each fault of the
// table is caught by ctlextract and ctlcheck as an installation meets it.
class Faults : public ::testing::Test {
 protected:
  // A control file of one COPY package of priority `priority` whose set
  // holds the given disk lines, and, when asked, a package that leaves.
  void Product(const std::string& dir, int priority, const std::string& disks,
               bool with_exit) {
    std::string text =
        "DEFINE APP,C:\\APP\nSCREEN ASK\n{\nInsert $(DISK)\n}\n"
        "PACKAGE MAIN,Main," +
        std::to_string(priority) + ",APP\n{\nDISKS SET\n{\n" + disks +
        "}\nCOPY SET\n}\n";
    if (with_exit) text += "PACKAGE QUIT,Quit,0,APP\n{\nEXIT\n}\n";
    dir_.Write(dir + "/INSTALL.CTL", e2e::Dos(text));
  }
  std::string Path(const std::string& relative) const {
    return dir_.path() + "/" + relative;
  }
  // A floppy image labelled ONE of the folder "tree", with the bytes at
  // `offset` after the first `find` replaced by `patch`.
  std::string PatchedImage(const std::string& find, size_t offset,
                           const std::string& patch) {
    std::string image = Path("one.img");
    e2e::Run mk = e2e::RunProgram(e2e::Program("ctlmkdisk"),
                                  {"-l", "ONE", image, Path("tree")});
    EXPECT_EQ(mk.exit_code, 0) << mk.err;
    std::string bytes = e2e::ReadFile(image);
    size_t at = bytes.find(find);
    EXPECT_NE(at, std::string::npos) << find;
    if (at != std::string::npos)
      bytes.replace(at + offset, patch.size(), patch);
    std::ofstream(image, std::ios::binary) << bytes;
    return image;
  }
  TempDir dir_;
};

TEST_F(Faults, APriorityZeroPackageIsInstalledAndListed) {
  Product("one", 0, "ONE,ONE,ASK\n{\nEXCEPT INSTALL.CTL\n}\n", true);
  dir_.Write("one/FILE.TXT", "file\n");
  std::string drive = "A:=" + Path("one@ONE");
  e2e::Run list = Extract({"--drive", drive, "-l", "--json"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  std::vector<JsonObject> files = ParseJson(list.out);
  ASSERT_EQ(files.size(), 1u) << list.out;
  EXPECT_EQ(files[0].at("target"), "C:\\APP\\FILE.TXT");
  e2e::Run test = Extract({"--drive", drive, "-t"});
  EXPECT_EQ(test.out, "1 files, 5 bytes: every file read and expanded\n");
}

TEST_F(Faults, AnEmptyDiskMakesNoDestination) {
  Product("one", 5, "TWO,TWO,ASK\n", true);
  std::filesystem::create_directories(Path("two"));
  std::string drive = "A:=" + Path("one@ONE") + "," + Path("two@TWO");
  std::string out = Path("out");
  e2e::Run x = Extract({"--drive", drive, "-x", "-d", out});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  EXPECT_FALSE(std::filesystem::exists(out + "/C/APP"));
  EXPECT_EQ(Extract({"--drive", drive, "-l"}).out, "");
}

// A floppy image whose subdirectory SUB, or whose file FILE.TXT, starts at
// a cluster past the end of the disk: the installation copies nothing of
// the directory without a word, and ends at the file.
TEST_F(Faults, DamagedDirectoriesAndChainsAreErrorsNamingThePath) {
  struct Case {
    const char* what;
    const char* entry;  // The directory entry patched.
    const char* says;
  } cases[] = {
      {"an unlistable subdirectory", "SUB        \x10",
       "A:\\SUB\\: the directory cannot be listed"},
      {"a damaged chain", "FILE    TXT", "A:\\FILE.TXT: "},
  };
  Product("tree", 5, "ONE,ONE,ASK\n{\nEXCEPT INSTALL.CTL\n}\n", true);
  dir_.Write("tree/FILE.TXT", "file\n");
  dir_.Write("tree/SUB/INNER.TXT", "inner\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cluster 0x0FA0: beyond the last one.
    std::string drive = "A:=" + PatchedImage(c.entry, 26, "\xA0\x0F");
    e2e::Run test = Extract({"--drive", drive, "-t"});
    EXPECT_EQ(test.exit_code, 1);
    EXPECT_NE(test.err.find(c.says), std::string::npos) << test.err;
    e2e::Run check = Check({"--drive", drive});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.out.find(std::string("install.ctl:10: error: disk 'ONE' "
                                         "(label ONE): ") +
                             c.says),
              std::string::npos)
        << check.out;
  }
}

// Names that cannot be installed are named, not dropped: a leading dot
// (COPY passes it over) warns; a "/" inside a FAT name ends the
// installation, and the name is told.
TEST_F(Faults, NamesThatCannotBeWrittenAreReported) {
  Product("tree", 5, "ONE,ONE,ASK\n{\nEXCEPT INSTALL.CTL\n}\n", true);
  dir_.Write("tree/FILE.TXT", "file\n");
  dir_.Write("tree/.PROFILE", "dot\n");
  e2e::Run dot = Extract({"--drive", "A:=" + Path("tree@ONE"), "-t"});
  EXPECT_EQ(dot.exit_code, 0) << dot.err;
  EXPECT_NE(dot.err.find("warning: ONE (ONE): A:\\.PROFILE: a name that "
                         "begins with a dot"),
            std::string::npos)
      << dot.err;

  std::filesystem::remove(Path("tree/.PROFILE"));
  std::string image = PatchedImage("FILE    TXT", 2, "/");
  e2e::Run slash = Extract({"--drive", "A:=" + image, "-t"});
  EXPECT_EQ(slash.exit_code, 1);
  EXPECT_NE(slash.err.find("the name 'FI/E.TXT' holds a path separator"),
            std::string::npos)
      << slash.err;
}

// The trial writes to its drive C: only: a command that writes to the disk
// it reads from is refused, as on a read-only disk.
TEST_F(Faults, NothingIsWrittenToTheDisks) {
  dir_.Write("one/INSTALL.CTL",
             e2e::Dos("DEFINE APP,C:\\\nDEFINE SRC,A:\\\n"
                      "PACKAGE MAIN,Main,5,APP\n{\nMKDIR SRC,MADE\n"
                      "MKDIR APP,MADE\n}\n"
                      "PACKAGE QUIT,Quit,0,APP\n{\nEXIT\n}\n"));
  std::string out = Path("out");
  e2e::Run x = Extract({"--drive", "A:=" + Path("one"), "-d", out});
  EXPECT_EQ(x.exit_code, 0) << x.err;
  EXPECT_FALSE(std::filesystem::exists(Path("one/MADE")));
  EXPECT_TRUE(std::filesystem::is_directory(out + "/C/MADE"));
}

TEST_F(Faults, AMenuWithoutAWayOutIsAnError) {
  Product("one", 5, "ONE,ONE,ASK\n{\nEXCEPT INSTALL.CTL\n}\n", false);
  dir_.Write("one/FILE.TXT", "file\n");
  std::string drive = "A:=" + Path("one@ONE");
  e2e::Run check = Check({"--drive", drive});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("error: unattended: screen MAINMENU: no package of "
                           "the main menu runs EXIT: the user is trapped"),
            std::string::npos)
      << check.out;
  // The files are still listed: the package runs before the menu returns.
  e2e::Run list = Extract({"--drive", drive, "-l"});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_NE(list.out.find("C:\\APP\\FILE.TXT"), std::string::npos);
}

// ctlextract -x writes what an unattended installation writes into a fresh
// drive C:, byte for byte and date for date.
TEST(SampleTools, ExtractionIsTheUnattendedInstallation) {
  TempDir dir;
  std::vector<std::string> args = sample::Args(dir);
  args.insert(args.begin(), {"--unattended", "--no-pause", "--package", "BASE",
                             "--select", "SET1=*"});
  e2e::Run install = e2e::RunProgram(e2e::Program("ctlinstall"), args,
                                     {"XDG_STATE_HOME=" + dir.path() + "/state",
                                      "XDG_RUNTIME_DIR=" + dir.path()});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  std::string out = dir.path() + "/out";
  e2e::Run x =
      Extract({"--drive", SampleDrive(), "-x", "-d", out, "-p", "BASE"});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  auto installed = sample::Tree(dir.path() + "/c/SAMPLE");
  auto extracted = sample::Tree(out + "/C/SAMPLE");
  ASSERT_TRUE(installed.count("SAMPLES/LETTER.DOC"));
  ASSERT_EQ(extracted.size(), installed.size());
  for (const auto& [path, entry] : installed) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(extracted.count(path));
    EXPECT_TRUE(extracted[path].content == entry.content);
    EXPECT_EQ(extracted[path].mtime, entry.mtime);
  }
}

TEST(SampleTools, ReportListsWhatTheInstallationChangesBeyondFiles) {
  e2e::Run report = Extract({"--drive", SampleDrive(), "--report"});
  ASSERT_EQ(report.exit_code, 0) << report.err;
  for (const char* line :
       {"+ C:\\AUTOEXEC.BAT: PATH C:\\SAMPLE;C:\\WINDOWS;\n",
        "+ C:\\CONFIG.SYS: files   = 20\n",
        "+ C:\\WINDOWS\\WIN.INI: smp=C:\\SAMPLE\\SAMPLE.EXE ^.smp\n",
        "program: Main Group: Sample Office (C:\\SAMPLE\\SAMPLE.EXE)\n",
        "start: PROGENT.EXE"})
    EXPECT_NE(report.out.find(line), std::string::npos) << line << report.out;
  // As JSON, the changes as the record of an installation keeps them.
  e2e::Run json = Extract({"--drive", SampleDrive(), "--report", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  nlohmann::json changes = nlohmann::json::parse(json.out);
  std::map<std::string, nlohmann::json> by;
  for (const nlohmann::json& c : changes)
    by[c.value("op", "") + " " + c.value("dos", c.value("title", ""))] = c;
  ASSERT_TRUE(by.count("replace C:\\CONFIG.SYS")) << json.out;
  EXPECT_EQ(by["replace C:\\CONFIG.SYS"]["edits"][0]["added"][0],
            "files   = 20\r\n");
  EXPECT_TRUE(by.count("replace C:\\AUTOEXEC.BAT")) << json.out;
  EXPECT_TRUE(by.count("replace C:\\WINDOWS\\WIN.INI")) << json.out;
  ASSERT_TRUE(by.count("program Sample Office")) << json.out;
  EXPECT_EQ(by["program Sample Office"]["group"], "Main Group");
  EXPECT_TRUE(by.count("start ")) << json.out;
  // Nothing of the run is left anywhere: no program was started, the
  // program list and drive C: were private to it.
  EXPECT_EQ(report.err, "");
}

// A system file that cannot be replaced ends the installation with its disk
// error; what was copied before stays, the last file too.
TEST(SampleTools, ADiskErrorKeepsTheFilesCopiedBefore) {
  TempDir dir;
  std::string out = dir.path() + "/out";
  dir.Write("out/C/AUTOEXEC.BAT", "REM read-only\r\n");
  std::filesystem::permissions(out + "/C/AUTOEXEC.BAT",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  e2e::Run x =
      Extract({"--drive", SampleDrive(), "-d", out, "--force", "-p", "BASE"});
  EXPECT_EQ(x.exit_code, 1);
  EXPECT_NE(x.err.find("a disk write failed (DISKERROR)"), std::string::npos)
      << x.err;
  auto tree = sample::Tree(out + "/C/SAMPLE");
  EXPECT_TRUE(tree.count("SAMPLES/PRICES.CSV")) << "the last file copied";
  EXPECT_TRUE(tree.count("BIGDATA.DAT"));
}

TEST(SampleTools, ExtractionStaysInsideTheDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/elsewhere");
  std::filesystem::create_directories(dir.path() + "/out");
  std::filesystem::create_directory_symlink(dir.path() + "/elsewhere",
                                            dir.path() + "/out/C");
  e2e::Run x =
      Extract({"--drive", SampleDrive(), "-d", dir.path() + "/out", "--force"});
  EXPECT_EQ(x.exit_code, 2);
  EXPECT_NE(x.err.find("/out/C: is a symbolic link"), std::string::npos)
      << x.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/elsewhere"));
}

}  // namespace
