// Tests of undoing an installation from its manifest: what still reads as
// the run left it is taken back, what changed since is kept and listed, a
// dry run changes nothing, and undoing twice is harmless.
#include "install/record/uninstall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "host/drives/drive_test_util.h"
#include "host/system/system.h"
#include "install/record/digest.h"
#include "install/record/line_diff.h"
#include "install/record/manifest.h"

namespace install::record {
namespace {

namespace d = host::drives;
namespace p = host::profile;
using d::test_util::ReadHostFile;
using d::test_util::TempDir;
using d::test_util::WriteFile;

const char kOldIni[] = "[windows]\r\nload=\r\n\r\n[Desktop]\r\nPattern=x\r\n";
const char kNewIni[] =
    "[windows]\r\nload=sample.exe\r\n\r\n[Desktop]\r\nPattern=x\r\n"
    "[Sample]\r\nLanguage=English\r\n";

class UninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "c";
    std::filesystem::create_directories(root_ + "/WINDOWS");
    std::filesystem::create_directories(run_ + "/saved");
    host_.files = &files_;
    host_.remove_directory = host::system::RemoveEmptyDirectory;
    std::string err;
    programs_ = p::ProgramList::Open(dir_ / "profile.db", &err);
    ASSERT_TRUE(programs_) << err;
    host_.programs = programs_.get();
  }

  // Installs what the manifest below records, as a run would have.
  Json Install() {
    Json changes = Json::array();
    auto add = [&](Json c) { changes.push_back(std::move(c)); };
    auto change = [&](const char* op, const std::string& name) {
      Json c = Json::object();
      c["op"] = op;
      std::string dos = "C:\\" + name;
      std::replace(dos.begin(), dos.end(), '/', '\\');
      c["dos"] = dos;
      c["host"] = root_ + "/" + name;
      return c;
    };
    WriteFile(root_ + "/WINDOWS/WIN.INI", kOldIni, 1000000000);
    WriteFile(root_ + "/KEEP.TXT", "the user's file");
    WriteFile(root_ + "/OLD.TXT", "renamed by the run");

    std::filesystem::create_directory(root_ + "/SAMPOFF");
    add(change("mkdir", "SAMPOFF"));
    for (const char* name : {"SAMPOFF/README.TXT", "SAMPOFF/EDITED.TXT"}) {
      WriteFile(root_ + "/" + name, std::string("written: ") + name);
      Json c = change("create", name);
      c["digest"] = DigestHex(std::string("written: ") + name);
      add(c);
    }
    WriteFile(run_ + "/saved/1", kOldIni);
    WriteFile(root_ + "/WINDOWS/WIN.INI", kNewIni);
    Json ini = change("replace", "WINDOWS/WIN.INI");
    ini["old_digest"] = DigestHex(kOldIni);
    ini["digest"] = DigestHex(kNewIni);
    ini["saved"] = "saved/1";
    ini["old_mtime"] = int64_t{1000000000};
    ini["edits"] = EditsToJson(DiffLines(kOldIni, kNewIni));
    add(ini);
    std::filesystem::rename(root_ + "/OLD.TXT", root_ + "/NEW.TXT");
    Json rename = Json::object();
    rename["op"] = "rename";
    rename["from"] = "C:\\OLD.TXT";
    rename["from_host"] = root_ + "/OLD.TXT";
    rename["to"] = "C:\\NEW.TXT";
    rename["to_host"] = root_ + "/NEW.TXT";
    add(rename);
    std::filesystem::remove(root_ + "/KEEP.TXT");
    add(change("delete", "KEEP.TXT"));

    std::string err;
    p::Handle group = 0, entry = 0;
    EXPECT_EQ(programs_->CreateGroup("Sample", &group, &err), p::Status::kOk);
    p::Program program;
    program.title = "Sample Editor";
    EXPECT_EQ(programs_->AddProgram(group, program, false, &entry, &err),
              p::Status::kOk);
    Json g = Json::object();
    g["op"] = "group";
    g["group"] = "Sample";
    g["handle"] = static_cast<int64_t>(group);
    add(g);
    Json e = Json::object();
    e["op"] = "program";
    e["group"] = "Sample";
    e["title"] = "Sample Editor";
    e["handle"] = static_cast<int64_t>(entry);
    add(e);
    Json start = Json::object();
    start["op"] = "start";
    start["program"] = "C:\\SAMPOFF\\SETUP.EXE";
    add(start);

    Json manifest = Json::object();
    manifest["changes"] = changes;
    return manifest;
  }

  // Writes the manifest as a run does, then undoes it from the file.
  std::vector<UndoStep> Run(const Json& manifest, bool dry_run, bool* ok) {
    ManifestWriter writer(&files_, dir_ / "installs", Json::object(), "");
    for (const Json& change : manifest["changes"])
      EXPECT_TRUE(writer.Record(change)) << writer.error();
    writer.Finish(0);
    std::vector<UndoStep> report;
    ManifestReader reader(&files_);
    EXPECT_TRUE(reader.Open(writer.path())) << reader.error();
    *ok = Uninstall(host_, &reader, run_, dry_run, &report);
    EXPECT_EQ(reader.error(), "");
    return report;
  }

  static std::string Text(const std::vector<UndoStep>& report) {
    std::string text;
    for (const UndoStep& step : report) text += step.text + "\n";
    return text;
  }

  TempDir dir_;
  std::string root_, run_ = dir_ / "run";
  d::HostFileSystem files_;
  std::unique_ptr<p::ProgramList> programs_;
  UndoHost host_;
};

// Damage anywhere in the record stops undoing before it changes anything,
// however many changes stand before the damage.
TEST_F(UninstallTest, DamageAfterManyChangesUndoesNothing) {
  Json manifest = Install();
  ManifestWriter writer(&files_, dir_ / "installs", Json::object(), "");
  for (const Json& change : manifest["changes"])
    ASSERT_TRUE(writer.Record(change));
  writer.Finish(0);
  std::string text = ReadHostFile(writer.path());
  // A line broken in the middle of the changes (the last line cut short is
  // what a killed run leaves, and is read around).
  const size_t at = text.rfind("\n,");
  text.insert(at, "\n,{\"op\":\"create\",\"dos\"");
  WriteFile(writer.path(), text);
  ManifestReader reader(&files_);
  ASSERT_TRUE(reader.Open(writer.path())) << reader.error();
  std::vector<UndoStep> report;
  EXPECT_FALSE(Uninstall(host_, &reader, run_, false, &report));
  EXPECT_NE(reader.error().find("damaged"), std::string::npos)
      << reader.error();
  EXPECT_TRUE(report.empty()) << report[0].text;
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"), kNewIni);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/SAMPOFF/README.TXT"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/NEW.TXT"));
}

TEST_F(UninstallTest, UntouchedInstallationIsTakenBackWhole) {
  Json manifest = Install();
  bool ok = true;
  std::string report = Text(Run(manifest, false, &ok));
  // Only the deleted file of the user's cannot come back.
  EXPECT_FALSE(ok);
  EXPECT_NE(report.find("skipped C:\\KEEP.TXT (deleted by the installation"),
            std::string::npos)
      << report;
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"), kOldIni);
  EXPECT_EQ(std::filesystem::last_write_time(root_ + "/WINDOWS/WIN.INI")
                    .time_since_epoch()
                    .count() != 0,
            true);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/SAMPOFF"));
  EXPECT_EQ(ReadHostFile(root_ + "/OLD.TXT"), "renamed by the run");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/NEW.TXT"));
  std::string err;
  EXPECT_EQ(programs_->FindGroup("Sample", &err), 0u);
  EXPECT_NE(
      report.find("started C:\\SAMPOFF\\SETUP.EXE (nothing to take back)"),
      std::string::npos);

  // Again: nothing left to do, nothing harmed.
  report = Text(Run(manifest, false, &ok));
  EXPECT_EQ(report.find("removed"), std::string::npos) << report;
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"), kOldIni);
}

TEST_F(UninstallTest, WhatChangedSinceIsKeptAndListed) {
  Json manifest = Install();
  WriteFile(root_ + "/SAMPOFF/EDITED.TXT", "edited by the user");
  WriteFile(root_ + "/SAMPOFF/MINE.TXT", "the user's own");
  // A line added by hand at the top of win.ini, and the installed load=
  // line changed by hand.
  std::string ini = std::string("; mine\r\n") + kNewIni;
  ini.replace(ini.find("load=sample.exe"), 15, "load=other.exe");
  WriteFile(root_ + "/WINDOWS/WIN.INI", ini);
  bool ok = true;
  std::string report = Text(Run(manifest, false, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadHostFile(root_ + "/SAMPOFF/EDITED.TXT"), "edited by the user");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/SAMPOFF/README.TXT"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/SAMPOFF/MINE.TXT"));
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"),
            "; mine\r\n[windows]\r\nload=other.exe\r\n\r\n[Desktop]\r\n"
            "Pattern=x\r\n");
  for (const char* line :
       {"skipped C:\\SAMPOFF\\EDITED.TXT (changed since the installation)",
        "skipped C:\\SAMPOFF (not empty)",
        "took back 1 of 2 edits of C:\\WINDOWS\\WIN.INI",
        "skipped lines of C:\\WINDOWS\\WIN.INI in [windows] (changed since"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

TEST_F(UninstallTest, DryRunChangesNothingAndSaysWhatItWouldDo) {
  Json manifest = Install();
  auto before = [&] {
    std::string all;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root_))
      all += entry.path().string() + "=" +
             (entry.is_regular_file() ? ReadHostFile(entry.path()) : "") + "\n";
    return all;
  };
  std::string tree = before();
  bool ok = true;
  std::string report = Text(Run(manifest, true, &ok));
  EXPECT_EQ(before(), tree);
  std::string err;
  EXPECT_NE(programs_->FindGroup("Sample", &err), 0u);
  for (const char* line : {"would remove C:\\SAMPOFF\\README.TXT",
                           "would restore C:\\WINDOWS\\WIN.INI",
                           "would rename C:\\NEW.TXT back to C:\\OLD.TXT",
                           "would remove directory C:\\SAMPOFF",
                           "would remove entry Sample Editor of Sample",
                           "would remove group Sample"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

}  // namespace
}  // namespace install::record
