// SPDX-License-Identifier: GPL-3.0-or-later
// ADDMENU: the path, the program record, the group lookup and its failures.
#include "install/desktop/program_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "host/profile/program_list.h"
#include "install/testing/test_context.h"

namespace install::desktop {
namespace {

namespace hp = host::profile;
using testing::Ended;
using testing::TestContext;

// A program list whose groups and failures a test sets.
class FakeCalls : public ProgramListCalls {
 public:
  // The first handle has four different bytes, so a reader that takes them in the wrong order or
  // drops one gives a visibly different number.
  std::vector<hp::Handle> groups = {0x01020304, 9};
  int fail_query = 0;          // 1 or 2: that query call fails
  uint32_t size_answer = ~0u;  // what the size query says, when not ~0u
  // What AddProgram answers; a test sets it to 0 to play a list that refuses the entry.
  hp::Handle add_result = 77;

  // Counts size and list queries together, which is why fail_query 1 hits the size query and 2 the
  // list query.
  int queries = 0;
  std::vector<std::pair<hp::ProgramRecord, hp::Handle>> added;
  std::vector<std::string> initialized;

  // The anchor block given here is the one QueryProgramTitles insists on, so a caller that loses
  // or changes it on the way fails the test.
  uint32_t Initialize(const std::string& profile_path) override {
    initialized.push_back(profile_path);
    return 0x00010001;
  }
  // Plays both halves of the lookup: with length 0 it only tells how many groups there are,
  // otherwise it fills the buffer and sets count to the entries written.
  bool QueryProgramTitles(uint32_t anchor_block, hp::Handle parent,
                          uint8_t* buffer, uint32_t length,
                          uint32_t* count) override {
    EXPECT_EQ(0x00010001u, anchor_block);
    EXPECT_EQ(hp::kRootGroup, parent);
    // The counter is raised before the comparison, so it is at least 1 here and a fail_query of 0
    // never matches.
    if (++queries == fail_query) return false;
    if (length == 0) {
      *count = size_answer != ~0u ? size_answer
                                  : static_cast<uint32_t>(groups.size());
      return true;
    }
    // Only whole entries that fit in the buffer are written. The number comes from groups and not
    // from size_answer, so the two queries can disagree, as in the "groups vanished" case.
    size_t n = std::min<size_t>(groups.size(), length / hp::kProgramEntrySize);
    // Each handle goes into the first four bytes of its entry, lowest byte first: 0x01020304
    // becomes 04 03 02 01. The other bytes of the entry are left as the caller had them.
    for (size_t i = 0; i < n; ++i)
      for (int b = 0; b < 4; ++b)
        buffer[i * hp::kProgramEntrySize + b] =
            static_cast<uint8_t>(groups[i] >> (8 * b));
    *count = static_cast<uint32_t>(n);
    return true;
  }
  hp::Handle AddProgram(uint32_t, const hp::ProgramRecord& record,
                        hp::Handle group) override {
    // Recorded before the answer is given, so refused entries are counted too.
    added.emplace_back(record, group);
    return add_result;
  }
};

// Puts the fake list in place for one test and the shared one back afterwards. The destructor body
// runs before the members are destroyed, so the pointer handed over is withdrawn while calls still
// exists.
class AddMenu : public ::testing::Test {
 protected:
  AddMenu() { SetProgramListCalls(&calls); }
  ~AddMenu() override { SetProgramListCalls(nullptr); }

  script::ProgramEntryArgs* Args(const std::string& title, int category,
                                 script::Definition* directory,
                                 const std::string& exe) {
    // Made in the script's own store, so the tests never delete it.
    auto* a = t.script().store.New<script::ProgramEntryArgs>();
    a->title = title;
    a->category = static_cast<int16_t>(category);
    a->directory = directory;
    a->executable = exe;
    return a;
  }

  TestContext t;
  FakeCalls calls;
};

// The separator is added only when the value is neither empty nor already ended by one of the two
// slashes. "C:" therefore becomes "C:\SAMPLE.EXE", while an empty value and a missing definition
// both leave the bare file name.
TEST(ProgramPath, JoinsDirectoryAndFileName) {
  struct Case {
    const char* value;  // nullptr: no definition
    const char* path;
  } cases[] = {
      {"C:\\APP", "C:\\APP\\SAMPLE.EXE"},
      {"C:\\APP\\", "C:\\APP\\SAMPLE.EXE"},
      {"C:/APP/", "C:/APP/SAMPLE.EXE"},
      {"C:", "C:\\SAMPLE.EXE"},
      {"", "SAMPLE.EXE"},
      {nullptr, "SAMPLE.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    script::Definition d;
    if (c.value) d.value = c.value;
    EXPECT_EQ(c.path, ProgramPath(c.value ? &d : nullptr, "SAMPLE.EXE"));
  }
}

// Follows one ADDMENU from the profile path through the anchor block and the group lookup to the
// finished record, which is compared byte by byte.
TEST_F(AddMenu, AddsRecordToFirstGroupAndGoesOn) {
  t.context.profile_path = "/some/profile.db";
  script::Definition* dir = t.Define("APPDIR", "C:\\SAMPLE");
  RunAddMenu(t.context, Args("Sample Office", 259, dir, "SAMPLE.EXE"));
  EXPECT_EQ(std::vector<std::string>{"/some/profile.db"}, calls.initialized);
  EXPECT_EQ(0x00010001u, t.context.state.anchor_block);
  ASSERT_EQ(1u, calls.added.size());
  EXPECT_EQ(0x01020304u, calls.added[0].second)
      << "the handle of the first group";

  const hp::ProgramRecord& r = calls.added[0].first;
  // Starting from zeros also checks the unused bytes: anything left over behind the title or the
  // path makes the comparison fail.
  std::vector<uint8_t> expected(hp::kProgramRecordSize, 0);
  // 259 is 256 + 3, so the byte holds 3.
  expected[0] = 3;  // 259: only the low 8 bits
  const std::string title = "Sample Office", path = "C:\\SAMPLE\\SAMPLE.EXE";
  std::copy(title.begin(), title.end(), expected.begin() + 2);
  std::copy(path.begin(), path.end(), expected.begin() + 192);
  expected[472] = 1;
  EXPECT_EQ(expected, std::vector<uint8_t>(r.begin(), r.end()));

  // The same title again is simply another entry, and a refused one is silent.
  calls.add_result = 0;
  RunAddMenu(t.context, Args("Sample Office", 3, dir, "SAMPLE.EXE"));
  // Two attempts were made although the second was refused; the installer has not been ended by
  // it.
  EXPECT_EQ(2u, calls.added.size());
  EXPECT_FALSE(t.console.finished());
}

TEST_F(AddMenu, LongTitleIsCutAndLongPathAddsNothing) {
  // The directory has 3 + 113 = 116 characters; the added "\" and the 10 of SAMPLE.EXE bring the
  // path to exactly 127, the longest that is accepted.
  script::Definition* dir = t.Define("APPDIR", "C:\\" + std::string(113, 'D'));
  RunAddMenu(t.context, Args(std::string(61, 'T'), 3, dir,
                             "SAMPLE.EXE"));  // 127 characters
  ASSERT_EQ(1u, calls.added.size());
  hp::Program p = hp::DecodeProgramRecord(calls.added[0].first);
  EXPECT_EQ(std::string(60, 'T'), p.title);
  EXPECT_EQ(127u, p.executable.size());
  // A title and a path of full length must each still be followed by a zero byte, here at offsets
  // 62 and 319.
  EXPECT_EQ(0, calls.added[0].first[2 + 60]);
  EXPECT_EQ(0, calls.added[0].first[192 + 127]);

  // One more character in the file name makes 128, so the record count stays at 1.
  RunAddMenu(t.context,
             Args("Sample", 3, dir, "SAMPLE1.EXE"));  // 128 characters
  EXPECT_EQ(1u, calls.added.size());
  EXPECT_EQ(1u, calls.initialized.size())
      << "the program list is not even asked";
}

// Each row breaks the lookup at one step. Only the failed size query reports on standard output;
// the others use standard error, and the exit code is 0 throughout.
TEST_F(AddMenu, GroupLookupFailuresEndTheInstallerWithZero) {
  struct Case {
    const char* what;
    int fail_query;
    uint32_t size_answer;
    std::vector<hp::Handle> groups;
    int n;
    bool to_stdout;
    const char* message;
  } cases[] = {
      {"size query fails",
       1,
       ~0u,
       {5},
       1,
       true,
       "Could not determine size of group!\n"},
      {"no memory for the list",
       0,
       0x10000000,
       {5},
       1,
       false,
       "Could not allocate memory for PROGRAMENTRY data\n"},
      {"list query fails",
       2,
       ~0u,
       {5},
       1,
       false,
       "WinQueryProgramTitles failed!\n"},
      {"no groups", 0, ~0u, {}, 1, false, "No groups found!\n"},
      {"group 0",
       0,
       ~0u,
       {5, 6},
       0,
       false,
       "Couldn't find item/group requested\n"},
      {"group past the end",
       0,
       ~0u,
       {5, 6},
       3,
       false,
       "Couldn't find item/group requested\n"},
      {"groups vanished between the queries",
       0,
       2,
       {},
       1,
       false,
       "No groups found!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCalls fake;
    fake.fail_query = c.fail_query;
    fake.size_answer = c.size_answer;
    fake.groups = c.groups;
    // The fake lives for one pass of the loop, so the next pass or the call after the loop must
    // replace this pointer before the list is used again.
    SetProgramListCalls(&fake);
    TestContext local;
    // Starts at -1 because 0 is the expected exit code: a lookup that simply returned would
    // otherwise pass.
    int code = -1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // In the tests the end of the installer arrives as an Ended exception, which lets the loop go
    // on to the next row.
    try {
      FindGroupHandle(local.context, 0x00010001, hp::kRootGroup, c.n);
    } catch (const Ended& e) {
      code = e.code;
    }
    // Both captures are closed before the first expectation below, so that its failure message
    // reaches the real output.
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, code);
    EXPECT_TRUE(local.console.finished());
    EXPECT_EQ(c.to_stdout ? c.message : "", out);
    EXPECT_EQ(c.to_stdout ? "" : c.message, err);
    EXPECT_TRUE(fake.added.empty());
  }
  // The last fake is gone by now; the fixture's own list takes over for the lookup that succeeds.
  SetProgramListCalls(&calls);
  // Groups are counted from 1, so 2 gives the second handle of the default list, 9.
  EXPECT_EQ(9u, FindGroupHandle(t.context, 0x00010001, hp::kRootGroup, 2));
}

// The shared program list, as progent and proglist see it.
TEST(AddMenuStore, EntryLandsInMainGroupOfNewStore) {
  std::string pattern =
      std::filesystem::temp_directory_path() / "ctl-addmenu-XXXXXX";
  // mkdtemp replaces the X's inside the string itself, so pattern has to be a writable string.
  std::string dir = mkdtemp(pattern.data());
  TestContext t;
  t.context.profile_path = dir + "/profile.db";
  // No directory is set, which makes the stored path the bare file name.
  auto* a = t.script().store.New<script::ProgramEntryArgs>();
  a->title = "Sample Office";
  a->category = 3;
  a->executable = "SAMPLE.EXE";
  RunAddMenu(t.context, a);
  RunAddMenu(t.context, a);

  std::string err;
  // Opened anew from the file, so the checks see what was really stored.
  auto list = hp::ProgramList::Open(t.context.profile_path, &err);
  ASSERT_TRUE(list) << err;
  std::vector<hp::Titled> groups;
  ASSERT_TRUE(list->Groups(&groups, &err)) << err;
  ASSERT_EQ(1u, groups.size());
  EXPECT_EQ("Main Group", groups[0].title);
  std::vector<hp::ProgramEntry> entries;
  ASSERT_EQ(hp::Status::kOk, list->Entries(groups[0].handle, &entries, &err))
      << err;
  // The same argument was run twice and gives two entries; the second one is looked at.
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("Sample Office", entries[1].program.title);
  EXPECT_EQ("SAMPLE.EXE", entries[1].program.executable);
  EXPECT_EQ(3, entries[1].program.category);
  // The list is closed before its directory is deleted.
  list.reset();
  std::filesystem::remove_all(dir);
}

// A recorded run is told each entry's handle before the entry exists, and
// the entry then has that handle.
class AnnouncedEntries : public DesktopWatch {
 public:
  // Keeps the store's path so that each announcement can be checked against the store itself.
  explicit AnnouncedEntries(std::string store) : store_(std::move(store)) {}
  void BeforeProgramListChange() override {}
  void AfterProgramListChange() override {}
  void ProgramStarted(const std::string&, const std::string&) override {}
  void AddingProgram(uint32_t entry, uint32_t group,
                     const std::string& group_title,
                     const std::string& title) override {
    std::string err;
    auto list = hp::ProgramList::Open(store_, &err);
    // A failed ASSERT leaves only this method. The entry is then missing from announced, which the
    // test notices by the count.
    ASSERT_TRUE(list) << err;
    hp::ProgramEntry found;
    EXPECT_EQ(hp::Status::kNotFound, list->GetProgram(entry, &found, &err));
    EXPECT_EQ(group, list->FindGroup(group_title, &err));
    announced.push_back({entry, title});
  }
  // Pairs the result with the latest announcement, so every entry must be announced and completed
  // before the next one is announced.
  void ProgramAdded(uint32_t entry, bool added) override {
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back().first, entry);
    EXPECT_TRUE(added);
    ++told_added;
  }

  std::vector<std::pair<hp::Handle, std::string>> announced;
  int told_added = 0;

 private:
  std::string store_;
};

// Checks the order of announcement and change, and that handle and title in the announcement are
// those the store ends up with.
TEST(AddMenuStore, ARecordedRunNamesTheEntryBeforeItIsMade) {
  std::string pattern =
      std::filesystem::temp_directory_path() / "ctl-addmenu-XXXXXX";
  std::string dir = mkdtemp(pattern.data());
  TestContext t;
  t.context.profile_path = dir + "/profile.db";
  AnnouncedEntries watch(t.context.profile_path);
  t.context.desktop_watch = &watch;
  auto* a = t.script().store.New<script::ProgramEntryArgs>();
  a->title = std::string(70, 'T');  // cut to what the list keeps
  a->category = 3;
  a->executable = "SAMPLE.EXE";
  RunAddMenu(t.context, a);
  RunAddMenu(t.context, a);

  ASSERT_EQ(2u, watch.announced.size());
  EXPECT_EQ(2, watch.told_added);
  std::string err;
  auto list = hp::ProgramList::Open(t.context.profile_path, &err);
  ASSERT_TRUE(list) << err;
  // The title was 70 characters long. Finding 60 in the announcement as well as in the store shows
  // that it is cut before the watcher is told.
  for (const auto& [handle, title] : watch.announced) {
    hp::ProgramEntry entry;
    ASSERT_EQ(hp::Status::kOk, list->GetProgram(handle, &entry, &err));
    EXPECT_EQ(title, entry.program.title);
    EXPECT_EQ(kMaxProgramTitle, title.size());
  }
  list.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace install::desktop
