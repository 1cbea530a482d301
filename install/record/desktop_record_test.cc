// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the program-list record: what a command (a started program
// among them) does to the list, found by comparing the list around it, is
// recorded with the old rows and undone, the dry run saying the same.
#include "install/record/desktop_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/drives/drive_test_util.h"
#include "host/system/system.h"
#include "install/record/manifest.h"
#include "install/record/manifest_reader.h"
#include "install/record/uninstall.h"

namespace install::record {
namespace {

namespace d = host::drives;
namespace p = host::profile;

p::Program Row(const std::string& title, const std::string& executable) {
  p::Program program;
  program.title = title;
  program.executable = executable;
  program.parameters = "-x";
  program.category = 3;
  return program;
}

// Every group and entry with its whole row.
std::string List(p::ProgramList* list) {
  std::string all, err;
  std::vector<p::Titled> groups;
  EXPECT_TRUE(list->Groups(&groups, &err)) << err;
  for (const p::Titled& group : groups) {
    all += group.title + ":\n";
    std::vector<p::ProgramEntry> entries;
    EXPECT_EQ(list->Entries(group.handle, &entries, &err), p::Status::kOk);
    for (const p::ProgramEntry& entry : entries)
      all += "  " + DumpRecord(ProgramRow(entry.program)) + "\n";
  }
  return all;
}

// A store with the group Tools, and the head of a record of runs on it.
class DesktopRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = p::ProgramList::Open(store, &err);
    ASSERT_TRUE(list) << err;
    ASSERT_EQ(list->CreateGroup("Tools", &tools, &err), p::Status::kOk);
    head["program_list"] = store;
  }

  d::test_util::TempDir dir;
  const std::string store = dir / "profile.db";
  std::string err;
  std::unique_ptr<p::ProgramList> list;
  p::Handle tools = 0;
  d::HostFileSystem files;
  Json head = Json::object();
};

TEST_F(DesktopRecordTest, EntriesChangedRemovedAndAddedByACommandComeBack) {
  p::Handle editor = 0, viewer = 0, added = 0;
  ASSERT_EQ(list->AddProgram(tools, Row("Editor", "C:\\ED\\ED.EXE"), false,
                             &editor, &err),
            p::Status::kOk);
  ASSERT_EQ(list->AddProgram(tools, Row("Viewer", "C:\\VW\\VW.EXE"), false,
                             &viewer, &err),
            p::Status::kOk);
  const std::string before = List(list.get());

  ManifestWriter writer(&files, dir / "installs", head, "");
  DesktopRecord record(store, &writer);
  // A started program points the editor elsewhere, removes the viewer and
  // adds an entry of its own.
  record.BeforeProgramListChange();
  ASSERT_EQ(list->ChangeProgram(editor, Row("Editor", "C:\\NEW\\ED.EXE"), &err),
            p::Status::kOk);
  ASSERT_EQ(list->RemoveItem(viewer, "Viewer", &err), p::Status::kOk);
  ASSERT_EQ(
      list->AddProgram(tools, Row("Mine", "C:\\M.EXE"), false, &added, &err),
      p::Status::kOk);
  record.AfterProgramListChange();
  writer.Finish(0);
  ASSERT_NE(List(list.get()), before);

  auto undo = [&](bool dry_run, std::string* lines) {
    ManifestReader reader(&files);
    EXPECT_TRUE(reader.Open(writer.path())) << reader.error();
    return UninstallRecord(
        &files, host::system::RemoveEmptyDirectory, &reader, dir / "installs",
        dry_run, [&](const UndoStep& step) { *lines += step.text + "\n"; });
  };
  const std::string installed = List(list.get());
  std::string dry, real, again;
  EXPECT_TRUE(undo(true, &dry)) << dry;
  EXPECT_EQ(List(list.get()), installed);
  EXPECT_TRUE(undo(false, &real)) << real;
  EXPECT_EQ(dry, real);
  EXPECT_EQ(List(list.get()), before) << real;
  EXPECT_NE(real.find("restored entry Editor of Tools"), std::string::npos)
      << real;
  EXPECT_NE(real.find("restored entry Viewer of Tools"), std::string::npos)
      << real;
  // Undone already: nothing more to give back.
  EXPECT_TRUE(undo(false, &again)) << again;
  EXPECT_EQ(again.find("restored"), std::string::npos) << again;
  EXPECT_EQ(List(list.get()), before);
}

// A run killed while a command added to the list: what that command made
// goes, and what later runs made stays (they name it in their own records),
// as does anything made after more handles than one command takes.
TEST_F(DesktopRecordTest, WhatAKilledCommandMadeGoesAndLaterEntriesStay) {
  p::Handle half = 0, later = 0, third = 0;
  {
    ManifestWriter writer(&files, dir / "installs", head, "");
    DesktopRecord record(store, &writer);
    record.BeforeProgramListChange();
    ASSERT_EQ(
        list->AddProgram(tools, Row("Half", "C:\\H.EXE"), false, &half, &err),
        p::Status::kOk);
    // Killed here: no end of the command, no end of the record.
  }
  ASSERT_EQ(
      list->AddProgram(tools, Row("Later", "C:\\L.EXE"), false, &later, &err),
      p::Status::kOk);
  ASSERT_EQ(
      list->AddProgram(tools, Row("Third", "C:\\T.EXE"), false, &third, &err),
      p::Status::kOk);
  std::string installs = dir / "installs";
  std::string manifest;
  for (const auto& run : std::filesystem::directory_iterator(installs))
    manifest = run.path() / "manifest.json";
  ManifestReader reader(&files);
  ASSERT_TRUE(reader.Open(manifest)) << reader.error();
  std::string lines;
  EXPECT_TRUE(UninstallRecord(
      &files, host::system::RemoveEmptyDirectory, &reader, installs, false,
      [&](const UndoStep& step) { lines += step.text + "\n"; },
      [&](uint32_t handle) { return handle == later; }))
      << lines;
  EXPECT_EQ(lines, "removed entry Half of Tools\n");
  std::vector<p::ProgramEntry> entries;
  ASSERT_EQ(list->Entries(tools, &entries, &err), p::Status::kOk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].program.title, "Later");
  EXPECT_EQ(entries[1].program.title, "Third");
}

}  // namespace
}  // namespace install::record
