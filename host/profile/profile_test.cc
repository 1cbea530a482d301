// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the program-list calls: the program record, the title queries
// with their two-call protocol, and add, create and change with their errors.
#include "host/profile/profile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace host::profile {
namespace {

// Gives each test a store of its own in a fresh temporary directory, so a test starts with a newly
// laid out program list and nothing it adds reaches the next one.
class ProfileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ctl_profile_calls_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string err;
    // The file does not exist yet, so opening it also lays out the schema and adds Main Group,
    // which the tests count on finding as the first group.
    hab_ = WinInitialize(dir_ + "/profile.db", &err);
    ASSERT_NE(hab_, 0u) << err;
  }
  void TearDown() override {
    WinTerminate(hab_);
    std::filesystem::remove_all(dir_);
  }

  // The group handles through the two calls that ADDMENU makes.
  std::vector<std::pair<Handle, std::string>> QueryGroups() {
    // With no buffer the call reports just the number of groups, and that number sizes the buffer
    // for the second call.
    uint32_t count = 0;
    EXPECT_TRUE(WinQueryProgramTitles(hab_, kRootGroup, nullptr, 0, &count));
    // The 0xAA filling stands in for stale memory. A title written without its closing NUL would
    // run on into these bytes and fail the comparison.
    std::vector<uint8_t> buffer(count * kProgramEntrySize, 0xAA);
    uint32_t filled = 0;
    EXPECT_TRUE(WinQueryProgramTitles(hab_, kRootGroup, buffer.data(),
                                      static_cast<uint32_t>(buffer.size()),
                                      &filled));
    EXPECT_EQ(filled, count);
    std::vector<std::pair<Handle, std::string>> out;
    for (uint32_t i = 0; i < filled; ++i) {
      const uint8_t* e = &buffer[i * kProgramEntrySize];
      // The handle is four bytes, lowest first. The top byte is widened before the shift because
      // shifting an int by 24 would overflow from 0x80 on; FE FF FF FF has to give 0xFFFFFFFE.
      Handle h =
          e[0] | e[1] << 8 | e[2] << 16 | static_cast<Handle>(e[3]) << 24;
      out.push_back({h, reinterpret_cast<const char*>(e + kEntryTitleOffset)});
    }
    return out;
  }

  // Makes the same two calls through the Prf interface, which returns the bytes needed rather than
  // a success flag. An empty group gives size 0 and an empty list.
  std::vector<ProgramTitle> QueryTitles(Handle group) {
    uint32_t count = 0;
    uint32_t size =
        PrfQueryProgramTitles(kUserProfile, group, nullptr, 0, &count);
    EXPECT_EQ(size, count * kTitleRecordSize);
    std::vector<ProgramTitle> list(count);
    EXPECT_EQ(
        PrfQueryProgramTitles(kUserProfile, group, list.data(), size, &count),
        size);
    return list;
  }

  std::string dir_;
  uint32_t hab_ = 0;
};

TEST(ProgramRecord, FieldsSitAtTheirOffsetsAndLongTextIsCut) {
  ProgramRecord r = MakeProgramRecord(3, "Clock", "C:\\APP\\CLOCK.EXE");
  // The category takes the first byte with a zero after it, so the title starts at offset 2.
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(&r[2]), "Clock");
  EXPECT_STREQ(reinterpret_cast<const char*>(&r[192]), "C:\\APP\\CLOCK.EXE");
  EXPECT_EQ(r[472], 1);
  EXPECT_EQ(r[473], 0);
  Program p = DecodeProgramRecord(r);
  EXPECT_EQ(p.title, "Clock");
  EXPECT_EQ(p.executable, "C:\\APP\\CLOCK.EXE");
  EXPECT_EQ(p.category, 3);

  // Both texts are longer than their fields hold: 80 characters are cut to 60 and 200 to 128.
  ProgramRecord cut =
      MakeProgramRecord(1, std::string(80, 'T'), std::string(200, 'P'));
  EXPECT_EQ(DecodeProgramRecord(cut).title, std::string(60, 'T'));
  EXPECT_EQ(DecodeProgramRecord(cut).executable, std::string(128, 'P'));
  // The NUL follows the longest text directly, at 2 + 60 = 62 for the title and 192 + 128 = 320
  // for the executable.
  EXPECT_EQ(cut[2 + 60], 0);
  EXPECT_EQ(cut[192 + 128], 0);

  // A record whose fields carry no NUL is read only within its fields.
  ProgramRecord raw;
  raw.fill('x');
  EXPECT_EQ(DecodeProgramRecord(raw).title, std::string(60, 'x'));
  EXPECT_EQ(DecodeProgramRecord(raw).executable, std::string(128, 'x'));
}

TEST_F(ProfileCallsTest, GroupQueryAndAddProgramAsAddMenuUsesThem) {
  auto groups = QueryGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].second, "Main Group");

  ProgramRecord r = MakeProgramRecord(3, "Clock", "C:\\APP\\CLOCK.EXE");
  Handle a = WinAddProgram(hab_, r, groups[0].first);
  Handle b =
      WinAddProgram(hab_, r, groups[0].first);  // the same title again is added
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  // The Win call accepts a title twice within one group, so the handle is what tells the two
  // entries apart.
  EXPECT_NE(a, b);
  // 0x7FFFFFFF lies within the handle range but was never given out, so it fails for lack of such
  // a group and not for its size.
  EXPECT_EQ(WinAddProgram(hab_, r, 0x7FFFFFFF), 0u);
  EXPECT_EQ(WinGetLastError(hab_), kErrorInvalidHandle);

  uint32_t count = 0;
  ASSERT_TRUE(WinQueryProgramTitles(hab_, groups[0].first, nullptr, 0, &count));
  EXPECT_EQ(count, 2u);

  // A buffer too small for every group is filled only as far as it reaches.
  ASSERT_NE(PrfCreateGroup(kUserProfile, "Games", 0), 0u);
  // The buffer has room for one entry and 10 bytes of a second. With two groups in the store the
  // count must drop to 1.
  std::vector<uint8_t> one(kProgramEntrySize + 10, 0);
  ASSERT_TRUE(WinQueryProgramTitles(hab_, kRootGroup, one.data(),
                                    static_cast<uint32_t>(one.size()), &count));
  EXPECT_EQ(count, 1u);
  // The ten spare bytes must stay zero, since a partly written second entry would look like data
  // to the caller.
  EXPECT_TRUE(std::all_of(one.begin() + kProgramEntrySize, one.end(),
                          [](uint8_t c) { return c == 0; }));

  // The handle is real but belongs to an entry, and a title query takes a group.
  EXPECT_FALSE(WinQueryProgramTitles(hab_, a, nullptr, 0, &count));
  EXPECT_FALSE(WinQueryProgramTitles(hab_ + 1, kRootGroup, nullptr, 0, &count));
  EXPECT_EQ(WinGetLastError(hab_), kErrorNoProfile);
}

TEST_F(ProfileCallsTest,
       PrfAddRefusesTheSameTitleWithItsErrorAndChangeReplaces) {
  Handle group = PrfCreateGroup(kUserProfile, "Tools", 0);
  ASSERT_NE(group, 0u);
  // Creating a group that exists succeeds and gives back its handle, unlike adding a program
  // twice.
  EXPECT_EQ(PrfCreateGroup(kUserProfile, "Tools", 0), group);

  ProgramDetails d;
  d.title = "Edit";
  d.executable = "C:\\ED\\ED.EXE";
  d.startup_directory = "C:\\ED";
  Handle entry = PrfAddProgram(kUserProfile, d, group);
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(WinGetLastError(hab_), kErrorNone);

  // Just the executable differs now, which shows that the title alone decides the refusal.
  d.executable = "C:\\NEW\\ED.EXE";
  EXPECT_EQ(PrfAddProgram(kUserProfile, d, group), 0u);
  EXPECT_EQ(WinGetLastError(hab_), kErrorTitleExists);
  // The same details pass as a change, because the entry may keep its own title.
  ASSERT_TRUE(PrfChangeProgram(kUserProfile, entry, d));

  auto titles = QueryTitles(group);
  // One title with the first handle shows that the refused add left no row and the change made no
  // new one.
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].handle, entry);
  EXPECT_EQ(titles[0].title, "Edit");

  // Each case spoils one thing in an otherwise acceptable call: the group, the record length (60
  // where 64 is accepted) or the title.
  struct Bad {
    const char* what;
    ProgramDetails details;
    Handle group;
    uint32_t error;
  } cases[] = {
      {"no such group", d, 0x7FFFFFFF, kErrorInvalidHandle},
      {"wrong record length", ProgramDetails{60, 3, 0, "X", "X.EXE", "", ""},
       group, kErrorInvalidParameter},
      {"empty title", ProgramDetails{64, 3, 0, "", "X.EXE", "", ""}, group,
       kErrorInvalidParameter},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrfAddProgram(kUserProfile, c.details, c.group), 0u);
    EXPECT_EQ(WinGetLastError(hab_), c.error);
  }
  // A group's handle names no entry, so a group cannot be overwritten with program details.
  EXPECT_FALSE(PrfChangeProgram(kUserProfile, group, d));
  EXPECT_EQ(WinGetLastError(hab_), kErrorInvalidHandle);
  EXPECT_EQ(PrfAddProgram(0, d, group), 0u);
  EXPECT_EQ(WinGetLastError(hab_), kErrorNoProfile);
}

TEST_F(ProfileCallsTest, TitleQueryOfRootEmptyGroupAndUnknownHandle) {
  Handle empty = PrfCreateGroup(kUserProfile, "Empty", 0);
  auto groups = QueryTitles(kRootGroup);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].handle, empty);
  EXPECT_EQ(groups[1].title, "Empty");

  // Starting at 99 proves that the call writes the count even when there is nothing to list.
  uint32_t count = 99;
  EXPECT_EQ(PrfQueryProgramTitles(kUserProfile, empty, nullptr, 0, &count), 0u);
  EXPECT_EQ(count, 0u);
  // A return of 0 means either an empty group or a failure, and the last error is what separates
  // them, as the next query shows.
  EXPECT_EQ(WinGetLastError(hab_), kErrorNone);

  EXPECT_EQ(PrfQueryProgramTitles(kUserProfile, 0x7FFFFFFF, nullptr, 0, &count),
            0u);
  EXPECT_EQ(WinGetLastError(hab_), kErrorInvalidHandle);

  // A buffer for one record gets one, however many there are.
  PrfCreateGroup(kUserProfile, "Third", 0);
  ProgramTitle one[1];
  EXPECT_EQ(PrfQueryProgramTitles(kUserProfile, kRootGroup, one,
                                  kTitleRecordSize, &count),
            kTitleRecordSize);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(one[0].title, "Main Group");
}

// At the end of the handle range the last handle is listed in full in the
// 4-byte field, and the add after it fails with the store's words instead of
// adding an entry that the caller is told was not added.
TEST_F(ProfileCallsTest, TheLastHandleIsListedAndTheStoreThenRefusesToGrow) {
  // The store is closed first so that the counter is edited with no other connection on the file.
  WinTerminate(hab_);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/profile.db").c_str(), &db), SQLITE_OK);
  // SQLite gives out the counter plus one, so 4294967293 makes the next handle 4294967294, which
  // is kLastHandle.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE sqlite_sequence SET seq = 4294967293",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::string err;
  hab_ = WinInitialize(dir_ + "/profile.db", &err);
  ASSERT_NE(hab_, 0u) << err;

  Handle group = PrfCreateGroup(kUserProfile, "Last", 0);
  EXPECT_EQ(group, kLastHandle);
  std::vector<uint8_t> buffer(2 * kProgramEntrySize);
  uint32_t count = 0;
  ASSERT_TRUE(WinQueryProgramTitles(hab_, kRootGroup, buffer.data(),
                                    static_cast<uint32_t>(buffer.size()),
                                    &count));
  ASSERT_EQ(count, 2u);
  // The second entry begins one entry size in, after Main Group, and its first four bytes are the
  // handle 0xFFFFFFFE with the lowest byte first.
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + kProgramEntrySize,
                                 buffer.begin() + kProgramEntrySize + 4),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));

  ProgramRecord r = MakeProgramRecord(3, "Clock", "C:\\CLOCK.EXE");
  EXPECT_EQ(WinAddProgram(hab_, r, group), 0u);
  EXPECT_EQ(WinGetLastError(hab_), kErrorStore);
  // The row was inserted before its handle was found to be out of range, so a count of 0 shows
  // that the insert was rolled back.
  ASSERT_TRUE(WinQueryProgramTitles(hab_, group, nullptr, 0, &count));
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace host::profile
