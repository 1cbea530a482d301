// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the program-list record: what a command (a started program
// among them) does to the list, found by comparing the list around it, is
// recorded with the old rows and undone, the dry run saying the same.
#include "install/record/desktop_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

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

// The manifest of the one run recorded under installs, undone.
std::string UndoTheRun(d::HostFileSystem* files, const std::string& installs,
                       std::function<bool(uint32_t)> recorded_elsewhere) {
  std::string manifest;
  for (const auto& run : std::filesystem::directory_iterator(installs))
    manifest = run.path() / "manifest.json";
  ManifestReader reader(files);
  EXPECT_TRUE(reader.Open(manifest)) << reader.error();
  std::string lines;
  EXPECT_TRUE(UninstallRecord(
      files, host::system::RemoveEmptyDirectory, &reader, installs, false,
      [&](const UndoStep& step) { lines += step.text + "\n"; },
      std::move(recorded_elsewhere)))
      << lines;
  return lines;
}

std::vector<std::string> Titles(p::ProgramList* list, p::Handle group) {
  std::string err;
  std::vector<p::ProgramEntry> entries;
  EXPECT_EQ(list->Entries(group, &entries, &err), p::Status::kOk) << err;
  std::vector<std::string> titles;
  for (const p::ProgramEntry& entry : entries)
    titles.push_back(entry.program.title);
  return titles;
}

// A run killed while ADDMENU added its entry, with another program adding to
// the same list between the handle's reservation and the entry: undoing
// takes back the handle the record names and nothing else.
TEST_F(DesktopRecordTest, AKilledAddTakesBackOnlyTheHandleItRecorded) {
  struct Case {
    const char* name;
    bool added;    // the entry was made before the kill
    bool refused;  // the store refused it, and the record says so
    const char* lines;
  } cases[] = {
      {"killed after the add", true, false, "removed entry Half of Tools\n"},
      {"killed before the add", false, false,
       "already gone entry Half of Tools\n"},
      {"the add failed", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string installs = dir / c.name;
    auto other = p::ProgramList::Open(store, &err);
    ASSERT_TRUE(other) << err;
    p::Handle half = 0, theirs = 0, later = 0;
    {
      ManifestWriter writer(&files, installs, head, "");
      DesktopRecord record(store, &writer);
      record.BeforeProgramListChange();
      ASSERT_EQ(list->ReserveHandle(&half, &err), p::Status::kOk) << err;
      record.AddingProgram(half, tools, "Tools", "Half");
      ASSERT_EQ(other->AddProgram(tools, Row("Theirs", "C:\\T.EXE"), false,
                                  &theirs, &err),
                p::Status::kOk);
      if (c.added) {
        ASSERT_EQ(list->AddReservedProgram(
                      half, tools, Row("Half", "C:\\H.EXE"), false, &err),
                  p::Status::kOk)
            << err;
      }
      if (c.refused) record.ProgramAdded(half, false);
      // Killed here: no end of the command, no end of the record.
    }
    ASSERT_EQ(other->AddProgram(tools, Row("Later", "C:\\L.EXE"), false, &later,
                                &err),
              p::Status::kOk);
    EXPECT_EQ(UndoTheRun(&files, installs, nullptr), c.lines);
    std::vector<std::string> left = Titles(list.get(), tools);
    EXPECT_EQ(std::count(left.begin(), left.end(), "Half"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), "Theirs"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), "Later"), 1);
    ASSERT_EQ(list->RemoveItem(theirs, "Theirs", &err), p::Status::kOk);
    ASSERT_EQ(list->RemoveItem(later, "Later", &err), p::Status::kOk);
  }
}

// A record written before entries were named ahead of time: its frame gives
// the last handle the store had given, and what a killed command made has
// one of the next handles. What later runs made stays (they name it in
// their own records), as does anything made after more handles than one
// command takes.
TEST_F(DesktopRecordTest, AnOlderRecordOfAKilledCommandStillUndoes) {
  p::Handle last = 0, half = 0, later = 0, third = 0;
  ASSERT_TRUE(list->LastHandleGiven(&last, &err)) << err;
  {
    ManifestWriter writer(&files, dir / "installs", head, "");
    Json frame = Json::object();
    frame["op"] = "programs";
    frame["last_handle"] = static_cast<int64_t>(last);
    ASSERT_TRUE(writer.Record(std::move(frame)));
    ASSERT_EQ(
        list->AddProgram(tools, Row("Half", "C:\\H.EXE"), false, &half, &err),
        p::Status::kOk);
  }
  ASSERT_EQ(
      list->AddProgram(tools, Row("Later", "C:\\L.EXE"), false, &later, &err),
      p::Status::kOk);
  ASSERT_EQ(
      list->AddProgram(tools, Row("Third", "C:\\T.EXE"), false, &third, &err),
      p::Status::kOk);
  EXPECT_EQ(UndoTheRun(&files, dir / "installs",
                       [&](uint32_t handle) { return handle == later; }),
            "removed entry Half of Tools\n");
  EXPECT_EQ(Titles(list.get(), tools),
            (std::vector<std::string>{"Later", "Third"}));
}

}  // namespace
}  // namespace install::record
