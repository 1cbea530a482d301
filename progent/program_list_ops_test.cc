// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of progent's title lists and add-or-replace on a real store.
#include "progent/program_list_ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace progent {
namespace {

namespace hp = host::profile;

// A new directory and store are made for each test, so no entry or handle carries over from one
// test to the next.
class ProgramListOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so the template must be a writable array.
    char tmpl[] = "/tmp/ctl_progent_ops_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string err;
    hab_ = hp::WinInitialize(dir_ + "/profile.db", &err);
    ASSERT_NE(hab_, 0u) << err;
    // Groups are looked up like entries, as children of kRootGroup; a store just created is
    // expected to hold "Main Group" already.
    main_ = FindEntryByTitle(hab_, hp::kRootGroup, "Main Group");
    ASSERT_NE(main_, 0u);
  }
  void TearDown() override {
    // gtest runs TearDown even when an ASSERT ended SetUp early, so hab_ can still be 0 here.
    hp::WinTerminate(hab_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  uint32_t hab_ = 0;
  Handle main_ = 0;
};

TEST_F(ProgramListOpsTest, AddThenReplaceTheEntryOfTheSameTitle) {
  Handle first = AddOrReplaceProgram(hab_, main_, "Clock", "C:\\OLD\\CLOCK.EXE",
                                     "C:\\OLD");
  ASSERT_NE(first, 0u);
  Handle again = AddOrReplaceProgram(hab_, main_, "Clock", "C:\\NEW\\CLOCK.EXE",
                                     "C:\\NEW");
  // The same handle shows that the entry was changed in place, not deleted and added anew.
  EXPECT_EQ(again, first);

  std::string err;
  // A second opening of the file, with hab_ still open, shows that the new values have reached the
  // store itself.
  auto store = hp::ProgramList::Open(dir_ + "/profile.db", &err);
  ASSERT_TRUE(store) << err;
  hp::ProgramEntry entry;
  ASSERT_EQ(store->GetProgram(first, &entry, &err), hp::Status::kOk);
  EXPECT_EQ(entry.program.executable, "C:\\NEW\\CLOCK.EXE");
  EXPECT_EQ(entry.program.startup_directory, "C:\\NEW");
  // The test passes no category, so 3 is what AddOrReplaceProgram sets by itself.
  EXPECT_EQ(entry.program.category, 3);
  std::vector<ProgramTitle> titles;
  ASSERT_TRUE(QueryTitles(hab_, main_, &titles));
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].handle, first);

  EXPECT_EQ(FindEntryByTitle(hab_, main_, "clock"), 0u);  // letter case counts
  EXPECT_EQ(AddOrReplaceProgram(hab_, 0x7FFFFFFF, "Clock", "X.EXE", "C:"), 0u);
}

TEST_F(ProgramListOpsTest, EmptyGroupIsAnEmptyListAndAMissingOneAFailure) {
  Handle empty = hp::PrfCreateGroup(hp::kUserProfile, "Empty", 0);
  // The stale element shows that QueryTitles clears the vector instead of appending to it.
  std::vector<ProgramTitle> titles{{1, "stale"}};
  EXPECT_TRUE(QueryTitles(hab_, empty, &titles));
  EXPECT_TRUE(titles.empty());
  EXPECT_FALSE(QueryTitles(hab_, 0x7FFFFFFF, &titles));
  // A missing group and a missing title both give 0, so a caller cannot tell them apart by this
  // result; QueryTitles can.
  EXPECT_EQ(FindEntryByTitle(hab_, 0x7FFFFFFF, "x"), 0u);
}

}  // namespace
}  // namespace progent
