// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of undoing an installation from its manifest: what still reads as
// the run left it is taken back, what changed since is kept and listed, a
// dry run changes nothing and says what the real run says, undoing twice is
// harmless, and a hostile record reaches nothing outside its drives.
#include "install/record/uninstall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "host/drives/drive_test_util.h"
#include "host/profile/program_list.h"
#include "host/system/system.h"
#include "install/record/digest.h"
#include "install/record/line_diff.h"
#include "install/record/manifest.h"
#include "install/record/manifest_reader.h"

namespace install::record {
namespace {

namespace d = host::drives;
namespace p = host::profile;
using d::test_util::ReadHostFile;
using d::test_util::TempDir;
using d::test_util::WriteFile;

// The run's two differences from this text lie apart: the load= line gains a value, and the two
// [Sample] lines are appended at the end. DiffLines should therefore give two edits, the "2" in
// "took back 1 of 2 edits".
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
    std::filesystem::copy_file(
        root_ + "/KEEP.TXT", run_ + "/saved/2",
        std::filesystem::copy_options::overwrite_existing);
    Json keep = change("delete", "KEEP.TXT");
    keep["saved"] = "saved/2";
    keep["old_digest"] = DigestHex("the user's file");
    keep["old_mtime"] = int64_t{1100000000};
    keep["old_attributes"] = int64_t{d::kReadOnly | d::kArchive};
    std::filesystem::remove(root_ + "/KEEP.TXT");
    add(keep);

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
    Json drive = Json::object(), source = Json::object();
    drive["letter"] = "C:";
    source["path"] = root_;
    drive["sources"] = Json::array();
    drive["sources"].push_back(source);
    manifest["drives"] = Json::array();
    manifest["drives"].push_back(drive);
    manifest["program_list"] = dir_ / "profile.db";
    manifest["changes"] = changes;
    return manifest;
  }

  // Writes the manifest as a run does, then undoes it from the file as
  // ctlinstall --uninstall does; `also` sees each line as it is made.
  std::vector<UndoStep> Run(const Json& manifest, bool dry_run, bool* ok,
                            const UndoReport& also = nullptr) {
    Json head = manifest;
    head.erase("changes");
    ManifestWriter writer(&files_, dir_ / "installs", head, "");
    for (const Json& change : manifest["changes"])
      EXPECT_TRUE(writer.Record(change)) << writer.error();
    writer.Finish(0);
    std::vector<UndoStep> report;
    ManifestReader reader(&files_);
    EXPECT_TRUE(reader.Open(writer.path())) << reader.error();
    *ok = UninstallRecord(&files_, host::system::RemoveEmptyDirectory, &reader,
                          run_, dry_run, [&](const UndoStep& step) {
                            report.push_back(step);
                            if (also) also(step);
                          });
    EXPECT_EQ(reader.error(), "");
    return report;
  }
  // Every file below a directory with its bytes, date and attributes, and
  // every directory.
  static std::string Tree(const std::string& root) {
    std::string all;
    d::HostFileSystem files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root)) {
      d::FileStatus status;
      EXPECT_TRUE(files.Stat(entry.path(), &status).ok());
      all += entry.path().string() + " " + std::to_string(status.attributes) +
             " " + std::to_string(status.mtime) + " " +
             (entry.is_regular_file() ? ReadHostFile(entry.path()) : "") + "\n";
    }
    return all;
  }
  std::string Programs() {
    std::string all, err;
    std::vector<p::Titled> groups;
    EXPECT_TRUE(programs_->Groups(&groups, &err)) << err;
    for (const p::Titled& group : groups) {
      all += group.title + ":";
      std::vector<p::ProgramEntry> entries;
      EXPECT_EQ(programs_->Entries(group.handle, &entries, &err),
                p::Status::kOk);
      for (const p::ProgramEntry& entry : entries)
        all += " " + entry.program.title;
      all += "\n";
    }
    return all;
  }

  static std::string Lines(const std::vector<UndoStep>& report) {
    std::string text;
    for (const UndoStep& step : report) text += step.text + "\n";
    return text;
  }

  // Members are built in this order and destroyed in reverse. run_ needs dir_ to exist already,
  // and the program list is closed before dir_ goes. host_ holds plain pointers to files_ and
  // programs_, which own the objects.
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
  bool ok = false;
  std::string report = Lines(Run(manifest, false, &ok));
  EXPECT_TRUE(ok) << report;
  // The deleted file is back with its date and attributes.
  EXPECT_EQ(ReadHostFile(root_ + "/KEEP.TXT"), "the user's file");
  d::FileStatus keep;
  ASSERT_TRUE(files_.Stat(root_ + "/KEEP.TXT", &keep).ok());
  EXPECT_EQ(keep.mtime, 1100000000);
  EXPECT_EQ(keep.attributes & 0x27, d::kReadOnly | d::kArchive);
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

  // Again: nothing left to do, nothing harmed, nothing skipped.
  report = Lines(Run(manifest, false, &ok));
  EXPECT_TRUE(ok) << report;
  EXPECT_EQ(report.find("removed"), std::string::npos) << report;
  EXPECT_EQ(report.find("restored"), std::string::npos) << report;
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
  std::string report = Lines(Run(manifest, false, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadHostFile(root_ + "/SAMPOFF/EDITED.TXT"), "edited by the user");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/SAMPOFF/README.TXT"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/SAMPOFF/MINE.TXT"));
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"),
            "; mine\r\n[windows]\r\nload=other.exe\r\n\r\n[Desktop]\r\n"
            "Pattern=x\r\n");
  for (const std::string& line :
       {"skipped C:\\SAMPOFF\\EDITED.TXT (" + root_ +
            "/SAMPOFF/EDITED.TXT) (changed since the installation)",
        "skipped directory C:\\SAMPOFF (" + root_ + "/SAMPOFF) (not empty)",
        std::string("took back 1 of 2 edits of C:\\WINDOWS\\WIN.INI"),
        std::string("in [windows] (changed since")})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

// Thousands of files, read ahead of their undoing on another thread: each is
// removed only while it holds what the run wrote, also when it was changed
// after it was read ahead (the same size and date, other bytes), and the
// lines come in the record's order, last first.
TEST_F(UninstallTest, FilesReadAheadAreRemovedOnlyWhileUnchanged) {
  constexpr int kFiles = 3000;
  constexpr int64_t kMtime = 1200000000;
  auto name = [](int i) { return "F" + std::to_string(10000 + i) + ".DAT"; };
  auto text = [](int i) { return "file " + std::to_string(10000 + i); };
  std::filesystem::create_directory(root_ + "/MANY");
  Json changes = Json::array();
  for (int i = 0; i < kFiles; ++i) {
    WriteFile(root_ + "/MANY/" + name(i), text(i), kMtime);
    Json c = Json::object();
    c["op"] = "create";
    c["dos"] = "C:\\MANY\\" + name(i);
    c["host"] = root_ + "/MANY/" + name(i);
    c["digest"] = DigestHex(text(i));
    changes.push_back(c);
  }
  Json manifest = Install();
  manifest["changes"] = changes;
  // Changed before the undoing, and while it runs: a few files after the
  // one whose line is out, once the reading thread has had time to read
  // them ahead.
  const std::set<int> before = {kFiles - 1, 1500, 7};
  std::set<int> during;
  for (int line : {0, 900, 1800, 2700}) during.insert(kFiles - 1 - line - 20);
  for (int i : before) WriteFile(root_ + "/MANY/" + name(i), "changed", kMtime);
  // Files changed a moment ago are read as they are undone: let these
  // settle, so that they are read ahead.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int line = 0;
  auto change_some = [&](const UndoStep&) {
    const int i = kFiles - 1 - line++ - 20;
    if (!during.count(i)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string other = text(i);
    other[0] = 'F';
    WriteFile(root_ + "/MANY/" + name(i), other, kMtime);
  };
  bool ok = true;
  std::vector<UndoStep> report = Run(manifest, false, &ok, change_some);
  EXPECT_FALSE(ok);
  std::vector<std::string> expected, lines;
  for (int i = kFiles - 1; i >= 0; --i) {
    const std::string where =
        "C:\\MANY\\" + name(i) + " (" + root_ + "/MANY/" + name(i) + ")";
    const bool kept = before.count(i) || during.count(i);
    expected.push_back(kept ? "skipped " + where +
                                  " (changed since the installation)"
                            : "removed " + where);
    EXPECT_EQ(std::filesystem::exists(root_ + "/MANY/" + name(i)), kept) << i;
  }
  for (const UndoStep& step : report) lines.push_back(step.text);
  lines.resize(std::min(lines.size(), expected.size()));
  EXPECT_EQ(lines, expected);
}

// A system file whose saved copy is gone still has its line edits taken
// back, and gets its old date with them.
TEST_F(UninstallTest, ASystemFileWithoutItsSavedCopyHasItsEditsTakenBack) {
  Json manifest = Install();
  std::filesystem::remove(run_ + "/saved/1");
  bool ok = false;
  std::string report = Lines(Run(manifest, false, &ok));
  EXPECT_TRUE(ok) << report;
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"), kOldIni);
  d::FileStatus ini;
  ASSERT_TRUE(files_.Stat(root_ + "/WINDOWS/WIN.INI", &ini).ok());
  EXPECT_EQ(ini.mtime, 1000000000);
  EXPECT_NE(report.find("took back 2 of 2 edits of C:\\WINDOWS\\WIN.INI"),
            std::string::npos)
      << report;
}

// The dry run goes through the steps of the real one, on the drives as
// those steps would leave them: its lines are the real run's, also where a
// step depends on an earlier one (a directory empty only once its files are
// gone, a file edited since that keeps its directory), and it changes no
// file and no program entry.
TEST_F(UninstallTest, DryRunSaysExactlyWhatTheRealRunDoes) {
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ + "/WINDOWS");
    Json manifest = Install();
    if (edited) WriteFile(root_ + "/SAMPOFF/EDITED.TXT", "edited by the user");
    std::string tree = Tree(root_), programs = Programs();
    bool dry_ok = false, ok = false;
    std::string dry = Lines(Run(manifest, true, &dry_ok));
    EXPECT_EQ(Tree(root_), tree);
    EXPECT_EQ(Programs(), programs);
    std::string real = Lines(Run(manifest, false, &ok));
    EXPECT_EQ(dry, real);
    EXPECT_EQ(dry_ok, ok);
    EXPECT_EQ(ok, !edited) << real;
  }
}

// Records that name places outside their drives, by mistake or on purpose:
// each is run whole (real run) against a drive C: that also holds the files
// it names, and nothing outside drive C: changes. Each case changes one
// change of the installation's record.
TEST_F(UninstallTest, AHostileRecordReachesNothingOutsideItsDrives) {
  const std::string outside = dir_ / "outside";
  struct Case {
    const char* what;
    std::function<void(Json* manifest, std::vector<Json>* changes)> edit;
  };
  auto find = [](std::vector<Json>* changes, const char* op) -> Json& {
    for (Json& c : *changes)
      if (record::Text(c, "op") == op) return c;
    static Json none;
    return none;
  };
  const Case cases[] = {
      {"a create whose host path is outside",
       [&](Json*, std::vector<Json>* c) {
         find(c, "create")["host"] = outside + "/victim.txt";
       }},
      {"a create whose DOS path climbs out",
       [&](Json*, std::vector<Json>* c) {
         find(c, "create")["dos"] = "C:\\..\\..\\outside\\victim.txt";
         find(c, "create")["host"] = outside + "/victim.txt";
       }},
      {"a create on a drive the record does not map",
       [&](Json*, std::vector<Json>* c) {
         find(c, "create")["dos"] = "D:\\VICTIM.TXT";
         find(c, "create")["host"] = outside + "/victim.txt";
       }},
      {"a saved copy outside saved/",
       [&](Json*, std::vector<Json>* c) {
         find(c, "replace")["saved"] = "../../outside/victim.txt";
         find(c, "replace")["host"] = outside + "/victim.txt";
       }},
      {"a saved copy that climbs out of saved/",
       [&](Json*, std::vector<Json>* c) {
         find(c, "delete")["saved"] = "saved/../../outside/victim.txt";
       }},
      {"a rename whose host paths lead outside",
       [&](Json*, std::vector<Json>* c) {
         find(c, "rename")["from_host"] = outside + "/moved.txt";
         find(c, "rename")["to_host"] = outside + "/victim.txt";
       }},
      {"a mkdir of an outside directory",
       [&](Json*, std::vector<Json>* c) {
         find(c, "mkdir")["host"] = outside + "/empty";
       }},
      {"a new store that is another file",
       [&](Json*, std::vector<Json>* c) {
         Json programs = Json::object();
         programs["op"] = "programs";
         programs["new_store"] = outside + "/victim.txt";
         programs["finished"] = true;
         c->insert(c->begin(), programs);
       }},
      {"a program list that is another file",
       [&](Json* m, std::vector<Json>*) {
         (*m)["program_list"] = outside + "/victim.txt";
       }},
      {"a drive mapped to the outside",
       [&](Json* m, std::vector<Json>* c) {
         Json drive = Json::object(), source = Json::object();
         drive["letter"] = "C:";
         source["path"] = "/nonexistent-root-of-nothing";
         drive["sources"] = Json::array();
         drive["sources"].push_back(source);
         (*m)["drives"] = Json::array();
         (*m)["drives"].push_back(drive);
         find(c, "create")["host"] = outside + "/victim.txt";
       }},
      {"members of the wrong kinds",
       [&](Json*, std::vector<Json>* c) {
         find(c, "create")["dos"] = int64_t{5};
         find(c, "replace")["host"] = Json::array();
         find(c, "rename")["to"] = Json::object();
         find(c, "group")["handle"] = "1";
         find(c, "delete")["saved"] = int64_t{2};
       }},
      {"numbers out of range",
       [&](Json*, std::vector<Json>* c) {
         find(c, "program")["handle"] = int64_t{1} << 40;
         find(c, "group")["handle"] = int64_t{-1};
         find(c, "delete")["saved"] = "saved/123456789012345678901234567890";
         find(c, "replace")["old_mtime"] = int64_t{-1} << 62;
       }},
      {"directory dates outside the drive",
       [&](Json*, std::vector<Json>* c) {
         Json date = Json::object();
         date["op"] = "dir_date";
         date["dos"] = "C:\\..\\..\\outside";
         date["host"] = outside;
         date["old_mtime"] = int64_t{1000000000};
         c->insert(c->begin(), date);
         date["dos"] = "C:\\SAMPOFF";
         date["host"] = outside + "/empty";
         c->insert(c->begin(), date);
       }},
      {"a drive directory that is another one",
       [&](Json*, std::vector<Json>* c) {
         Json drive = Json::object();
         drive["op"] = "drive";
         drive["letter"] = "C:";
         drive["host"] = outside + "/empty";
         c->insert(c->begin(), drive);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_);
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(root_ + "/WINDOWS");
    programs_.reset();
    std::filesystem::remove(dir_ / "profile.db");
    std::string err;
    programs_ = p::ProgramList::Open(dir_ / "profile.db", &err);
    ASSERT_TRUE(programs_) << err;
    Json manifest = Install();
    // Outside: files that hold what the record's files hold, so that only
    // where a path leads keeps them.
    std::filesystem::create_directories(outside + "/empty");
    WriteFile(outside + "/victim.txt", "written: SAMPOFF/README.TXT");
    WriteFile(outside + "/moved.txt", "renamed by the run");
    std::vector<Json> changes = Member(manifest, "changes");
    c.edit(&manifest, &changes);
    manifest["changes"] = Json::array();
    for (Json& change : changes) manifest["changes"].push_back(change);
    const std::string tree = Tree(outside);
    for (bool dry : {true, false}) {
      bool ok = true;
      std::string report = Lines(Run(manifest, dry, &ok));
      EXPECT_EQ(Tree(outside), tree) << report;
      EXPECT_FALSE(ok) << report;
    }
  }
}

// A directory swapped for a symbolic link after the installation: what the
// link leads to is not undone, even inside the drive.
TEST_F(UninstallTest, ADirectorySwappedForALinkIsNotGoneThrough) {
  Json manifest = Install();
  for (const std::string& target : {dir_ / "elsewhere", root_ + "/INSIDE"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove_all(target);
    std::filesystem::remove_all(root_ + "/SAMPOFF");
    std::filesystem::create_directories(target);
    for (const char* name : {"README.TXT", "EDITED.TXT"})
      WriteFile(target + "/" + name, std::string("written: SAMPOFF/") + name);
    std::filesystem::create_directory_symlink(target, root_ + "/SAMPOFF");
    const std::string tree = Tree(target);
    bool ok = true;
    std::string report = Lines(Run(manifest, false, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(Tree(target), tree) << report;
    EXPECT_NE(report.find("skipped C:\\SAMPOFF\\README.TXT (" + root_ +
                          "/SAMPOFF/README.TXT) (a symbolic link stands in "
                          "its path)"),
              std::string::npos)
        << report;
  }
}

}  // namespace
}  // namespace install::record
