// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the SQLite program-list store: creation, groups, entries,
// refusal of foreign and damaged files, changes checked by reading them back,
// the end of the handle range, and two writers at once.
#include "host/profile/program_list.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace host::profile {
namespace {

// Drives ProgramList through real SQLite files: each test gets a temporary directory of its own,
// and path_ names a store there that does not exist until something opens it. Tests make changes
// through the list object and then judge them from outside it, by reopening the store, by reading
// the rows over a second SQLite connection, or by comparing the raw bytes of the file. The same
// second connection plants damage, triggers and counter values that the class itself would not
// write. Steps that plant damage for Open to find first close the store, while those that test an
// open store do it with the list still alive.
class ProgramListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ctl_profile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/profile.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Opens the store at path_, creating it on the first call of a test. A failure is recorded with
  // the message but does not stop the test, because a fatal ASSERT cannot be used in a function
  // that returns a value; the caller then holds null.
  std::unique_ptr<ProgramList> OpenStore() {
    std::string err;
    auto list = ProgramList::Open(path_, &err);
    EXPECT_TRUE(list) << err;
    return list;
  }

  // Runs SQL on the store through a connection of its own, as another
  // program (or a damaged copy of this one) would.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // The message is streamed before the close below, since sqlite3_errmsg needs the connection
    // still open. A failing statement only records a failure, so the connection is closed either
    // way.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db) << " in " << sql;
    sqlite3_close(db);
  }

  // Every row of the store, one line each, to see that nothing changed.
  std::string Rows() {
    // Only the items table is dumped. A moved counter in sqlite_sequence or an added trigger does
    // not show up in a comparison of two dumps.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    std::string out;
    // The callback has to be a lambda without captures to convert to the C function pointer SQLite
    // expects, so the output string travels through the void pointer. A row of 1, 0 and a null
    // becomes "1|0|NULL|". The ordering by handle makes two dumps of equal tables equal strings.
    sqlite3_exec(
        db, "SELECT * FROM items ORDER BY handle",
        [](void* text, int n, char** values, char**) {
          for (int i = 0; i < n; ++i)
            *static_cast<std::string*>(text) +=
                std::string(values[i] ? values[i] : "NULL") + "|";
          *static_cast<std::string*>(text) += "\n";
          // Any other value would make sqlite3_exec stop after this row.
          return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
  }

  // Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened
  // gives an empty string, not an error.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(ProgramListTest, NewStoreHasMainGroupAndHandlesSurviveReopening) {
  Handle fonts = 0, entry = 0;
  {
    // The inner scope destroys this list before the store is opened again, so what is checked
    // afterwards comes from the file and not from the state of a live object.
    auto list = OpenStore();
    std::vector<Titled> groups;
    std::string err;
    ASSERT_TRUE(list->Groups(&groups, &err));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "Main Group");
    EXPECT_NE(groups[0].handle, 0u);
    ASSERT_EQ(list->CreateGroup("Fonts", &fonts, &err), Status::kOk);
    ASSERT_EQ(list->AddProgram(
                  fonts, {"Clock", "C:\\APP\\CLOCK.EXE", "-s", "C:\\APP", 3},
                  false, &entry, &err),
              Status::kOk);
  }
  auto list = OpenStore();
  std::string err;
  EXPECT_EQ(list->FindGroup("Fonts", &err), fonts);
  ProgramEntry got;
  ASSERT_EQ(list->GetProgram(entry, &got, &err), Status::kOk);
  EXPECT_EQ(got.group, fonts);
  EXPECT_EQ(got.program.executable, "C:\\APP\\CLOCK.EXE");
  EXPECT_EQ(got.program.parameters, "-s");
  EXPECT_EQ(got.program.startup_directory, "C:\\APP");
  EXPECT_EQ(got.program.category, 3);
  std::vector<Titled> groups;
  ASSERT_TRUE(list->Groups(&groups, &err));
  // Still two: opening an existing store must not add another "Main Group".
  EXPECT_EQ(groups.size(), 2u);
}

TEST_F(ProgramListTest, CreateGroupReturnsTheExistingGroupOfExactlyThatName) {
  auto list = OpenStore();
  std::string err;
  Handle main = list->FindGroup("Main Group", &err);
  Handle again = 0, other_case = 0, empty = 0;
  EXPECT_EQ(list->CreateGroup("Main Group", &again, &err), Status::kOk);
  EXPECT_EQ(again, main);
  // A name differing only in letter case is a different group, so this call creates one instead of
  // finding the first.
  EXPECT_EQ(list->CreateGroup("main group", &other_case, &err), Status::kOk);
  EXPECT_NE(other_case, main);
  EXPECT_EQ(list->CreateGroup("", &empty, &err), Status::kInvalid);
  // A refused call leaves the output handle as the caller set it, here 0.
  EXPECT_EQ(empty, 0u);
}

TEST_F(ProgramListTest,
       SameTitleIsRefusedUnlessAllowedAndChangeKeepsTheHandle) {
  auto list = OpenStore();
  std::string err;
  Handle main = list->FindGroup("Main Group", &err);
  Handle first = 0, second = 0;
  ASSERT_EQ(
      list->AddProgram(main, {"Edit", "A.EXE", "", "", 3}, false, &first, &err),
      Status::kOk);
  // The refusal must leave no row behind; the count of three further down would show one.
  EXPECT_EQ(list->AddProgram(main, {"Edit", "B.EXE", "", "", 3}, false, &second,
                             &err),
            Status::kTitleExists);
  // Titles are compared exactly, so "edit" does not clash with "Edit" even though allow_same_title
  // is false.
  EXPECT_EQ(list->AddProgram(main, {"edit", "B.EXE", "", "", 3}, false, &second,
                             &err),
            Status::kOk);
  EXPECT_EQ(
      list->AddProgram(main, {"Edit", "C.EXE", "", "", 3}, true, &second, &err),
      Status::kOk);

  // By now two entries are titled "Edit". Changing the first while keeping that title succeeds, so
  // the duplicate check of AddProgram does not apply here.
  ASSERT_EQ(list->ChangeProgram(first, {"Edit", "D.EXE", "", "C:\\D", 3}, &err),
            Status::kOk);
  std::vector<ProgramEntry> entries;
  ASSERT_EQ(list->Entries(main, &entries, &err), Status::kOk);
  // The three are "Edit", "edit" and the second "Edit" that was explicitly allowed. The changed
  // entry stays at index 0, because a change does not move it in the order of adding.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].handle, first);
  EXPECT_EQ(entries[0].program.executable, "D.EXE");
  EXPECT_EQ(entries[0].program.startup_directory, "C:\\D");

  // Groups and entries share one range of handles, so each call has to check the kind as well as
  // the number: a group cannot be changed as an entry, and below an entry cannot serve as a group.
  EXPECT_EQ(list->ChangeProgram(main, {"Edit", "X", "", "", 3}, &err),
            Status::kNotFound);
  EXPECT_EQ(list->AddProgram(first, {"In entry", "X", "", "", 3}, false,
                             &second, &err),
            Status::kNotFound);
  EXPECT_EQ(list->Entries(first, &entries, &err), Status::kNotFound);
}

TEST_F(ProgramListTest, ForeignFilesAreReportedAndLeftUnchanged) {
  { std::ofstream(path_) << "[Main Group]\nClock=C:\\CLOCK.EXE\n"; }
  std::string before = ReadAll(path_);
  std::string err;
  EXPECT_FALSE(ProgramList::Open(path_, &err));
  EXPECT_NE(err.find(path_), std::string::npos) << err;
  EXPECT_NE(err.find("not a program-list store"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(path_), before);

  // A database of some other program is refused as well.
  std::string other = dir_ + "/other.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(
          db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('keep');",
          nullptr, nullptr, nullptr),
      SQLITE_OK);
  // Closed before the bytes are read, so that the snapshot is of a finished file that no
  // connection of the test still holds.
  sqlite3_close(db);
  before = ReadAll(other);
  // Emptied so that the words looked for next can only come from the second Open.
  err.clear();
  EXPECT_FALSE(ProgramList::Open(other, &err));
  EXPECT_NE(err.find("not a program-list store"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(other), before);
}

// Stores of ours that SQLite finds damaged, that hold what no write of ours
// makes, or that SQLite would only read, are refused in words at open and
// left byte for byte.
TEST_F(ProgramListTest, DamagedStoresAreRefusedInWordsAndLeftAsTheyWere) {
  // Makes a good store with a few entries, damages it, and expects Open to
  // refuse it with the words given, leaving every byte as it was.
  auto expect_refused = [&](const char* what, const char* words,
                            const std::function<void()>& damage) {
    SCOPED_TRACE(what);
    // Each case starts from a fresh store; without this the damage of the previous case would make
    // OpenStore fail.
    std::filesystem::remove(path_);
    {
      auto list = OpenStore();
      Handle entry = 0;
      std::string err;
      // The entries go into group 1, the handle of "Main Group" in a new store. They give the
      // table some rows for the damage to hit.
      for (int i = 0; i < 6; ++i)
        list->AddProgram(1, {"P" + std::to_string(i), "X.EXE", "", "", 3},
                         false, &entry, &err);
    }
    damage();
    // Taken after the damage: the point is that Open neither repairs nor otherwise rewrites the
    // damaged file.
    std::string before = ReadAll(path_);
    std::string err;
    EXPECT_FALSE(ProgramList::Open(path_, &err));
    // With a start position of 0, rfind can match only at the beginning, so this tests that the
    // message starts with the path.
    EXPECT_EQ(err.rfind(path_ + ": the program list ", 0), 0u) << err;
    EXPECT_NE(err.find(words), std::string::npos) << err;
    EXPECT_NE(err.find("left unchanged"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    EXPECT_EQ(ReadAll(path_), before);
  };

  // Damage written straight into the file. With pages of 4096 bytes, page 2 covers offsets 4096 to
  // 8191. The first case writes 30 bytes from 8152 to 8181, near the end of that page, where
  // SQLite places the first cells of a table, since it fills a page from the end backwards.
  struct Bytes {
    const char* what;
    long offset;
    std::string bytes;
    const char* words;
  } byte_cases[] = {
      {"broken table page", 2 * 4096 - 40, std::string(30, '\x7f'), "page 2"},
      // The header's write version: a format SQLite may only read.
      {"read-only format", 18, "\x03", "can only be read"},
  };
  for (const Bytes& c : byte_cases)
    expect_refused(c.what, c.words, [&] {
      // Opening for both reading and writing keeps the existing content; writing alone would
      // truncate the file. The stream is local to the lambda, so it is flushed and closed before
      // expect_refused takes its snapshot.
      std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(c.offset);
      f << c.bytes;
    });

  // Damage made with valid SQL. Sql expects each statement to succeed, so SQLite accepts these
  // rows and schema changes and the refusal has to come from the checks in Open. The space after
  // the number in the expected words makes the whole number match, not just the start of a longer
  // one. 4294967296 is 2^32, whose low 32 bits are all 0.
  struct Statement {
    const char* what;
    const char* sql;
    const char* words;
  } sql_cases[] = {
      {"group with handle 0",
       "INSERT INTO items(handle, parent, title) VALUES(0, 0, 'Zero')",
       "handle 0 "},
      {"negative handle",
       "INSERT INTO items(handle, parent, title) VALUES(-5, 0, 'Minus')",
       "handle -5 "},
      {"handle past 32 bits",
       "INSERT INTO items(handle, parent, title) VALUES(4294967296, 0, 'Big')",
       "handle 4294967296 "},
      {"negative parent", "INSERT INTO items(parent, title) VALUES(-1, 'Lost')",
       "holds values"},
      {"category as text",
       "INSERT INTO items(parent, title, category) VALUES(1, 'T', 'three')",
       "holds values"},
      {"title as a blob", "INSERT INTO items(parent, title) VALUES(1, X'4142')",
       "holds values"},
      {"foreign trigger",
       "CREATE TRIGGER t AFTER INSERT ON items BEGIN DELETE FROM items; END",
       "trigger \"t\""},
      {"index dropped", "DROP INDEX items_by_parent", "missing"},
      {"table changed", "ALTER TABLE items ADD COLUMN icon TEXT",
       "items is not laid out"},
      {"counter not a number", "UPDATE sqlite_sequence SET seq = 'many'",
       "counter"},
  };
  for (const Statement& c : sql_cases)
    expect_refused(c.what, c.words, [&] { Sql(c.sql); });
}

// A change that did not land as asked (here a trigger that another program
// added after the store was opened undoes or alters it) is reported as a
// failure, and the transaction leaves the store as it was.
TEST_F(ProgramListTest, ChangesThatDoNotReadBackFail) {
  // The trigger text is what follows "CREATE TRIGGER t ", and op picks the call that should run
  // into it. RAISE(IGNORE) drops the row without making the statement fail, so SQLite's result
  // code alone would not reveal the loss. The trigger that moves entries skips rows with parent 0,
  // which are groups.
  struct Case {
    const char* what;
    const char* trigger;
    enum { kAdd, kGroup, kChange } op;
  } cases[] = {
      {"insert ignored",
       "BEFORE INSERT ON items BEGIN SELECT RAISE(IGNORE); END", Case::kAdd},
      {"group insert ignored",
       "BEFORE INSERT ON items BEGIN SELECT RAISE(IGNORE); END", Case::kGroup},
      {"row deleted at once",
       "AFTER INSERT ON items BEGIN DELETE FROM items WHERE handle = "
       "new.handle; END",
       Case::kAdd},
      {"entry moved to another group",
       "AFTER INSERT ON items WHEN new.parent <> 0 BEGIN UPDATE items SET "
       "parent = 1 WHERE handle = new.handle; END",
       Case::kAdd},
      {"change rewritten",
       "AFTER UPDATE ON items BEGIN UPDATE items SET executable = 'OTHER.EXE' "
       "WHERE handle = new.handle; END",
       Case::kChange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    auto list = OpenStore();
    std::string err;
    Handle tools = 0, entry = 0;
    ASSERT_EQ(list->CreateGroup("Tools", &tools, &err), Status::kOk);
    ASSERT_EQ(list->AddProgram(tools, {"Edit", "E.EXE", "", "", 3}, false,
                               &entry, &err),
              Status::kOk);
    // Added while the list is open, because Open refuses a store that has a foreign trigger.
    Sql(std::string("CREATE TRIGGER t ") + c.trigger);
    // Holds the "Tools" group and its entry, so the comparison at the end also shows that a failed
    // change was rolled back: in the last case the row must say E.EXE again, neither F.EXE as
    // asked nor OTHER.EXE as the trigger wrote.
    std::string before = Rows();
    Status status = Status::kOk;
    Handle got = 0;
    switch (c.op) {
      case Case::kAdd:
        status = list->AddProgram(tools, {"New", "N.EXE", "", "", 3}, false,
                                  &got, &err);
        break;
      case Case::kGroup:
        status = list->CreateGroup("Games", &got, &err);
        break;
      case Case::kChange:
        status = list->ChangeProgram(entry, {"Edit", "F.EXE", "", "", 3}, &err);
        break;
    }
    EXPECT_EQ(status, Status::kStoreError);
    // A failed add must not hand out a handle. For the change case this holds trivially, since
    // that call does not take got.
    EXPECT_EQ(got, 0u);
    EXPECT_NE(err.find("does not read back"), std::string::npos) << err;
    EXPECT_EQ(Rows(), before);
  }
}

// The records carry handles in 32 bits: a store whose counter has reached
// the end of that range refuses to grow instead of cutting the next handle
// down to one that is in use (or to 0, or to the root's all ones).
TEST_F(ProgramListTest, AStoreRefusesToGrowPastTheLast32BitHandle) {
  // The counter is the last handle given, so the next one is counter + 1. kLastHandle is
  // 4294967294: a counter of 4294967293 leaves room for exactly one more, and a counter of
  // 4294967294 would lead to 4294967295, the root's all ones. From 2^32 the next is 2^32 + 1,
  // which cut to 32 bits would be 1, the handle of "Main Group". The field has 64 bits to hold
  // such values.
  struct Case {
    int64_t counter;
    bool one_more_fits;
  } cases[] = {
      {int64_t{kLastHandle} - 1, true},
      {int64_t{kLastHandle}, false},
      {int64_t{1} << 32, false},
      {(int64_t{1} << 32) + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    std::filesystem::remove(path_);
    Handle old_entry = 0;
    {
      auto list = OpenStore();
      std::string err;
      ASSERT_EQ(list->AddProgram(1, {"Old", "O.EXE", "", "", 3}, false,
                                 &old_entry, &err),
                Status::kOk);
    }
    Sql("UPDATE sqlite_sequence SET seq = " + std::to_string(c.counter));
    // Opening must succeed for every counter in the table: a counter at or past the end makes a
    // store full, not damaged.
    auto list = OpenStore();
    std::string err;
    Handle entry = 0;
    if (c.one_more_fits) {
      ASSERT_EQ(list->AddProgram(1, {"Last", "L.EXE", "", "", 3}, false, &entry,
                                 &err),
                Status::kOk)
          << err;
      EXPECT_EQ(entry, kLastHandle);
    }
    // Taken after the last entry that fits, so the refusals below are measured against the full
    // store.
    std::string before = Rows();
    Handle refused = 0;
    EXPECT_EQ(list->AddProgram(1, {"More", "M.EXE", "", "", 3}, false, &refused,
                               &err),
              Status::kStoreError);
    EXPECT_NE(err.find("the program list is full"), std::string::npos) << err;
    EXPECT_EQ(list->CreateGroup("More", &refused, &err), Status::kStoreError);
    EXPECT_EQ(refused, 0u);
    // Reserving draws from the same counter, so it has to stop at the same limit as adding.
    EXPECT_EQ(list->ReserveHandle(&refused, &err), Status::kStoreError);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(Rows(), before);
    // What is there stays usable.
    EXPECT_EQ(list->ChangeProgram(old_entry, {"Old", "P.EXE", "", "", 3}, &err),
              Status::kOk)
        << err;
    std::vector<ProgramEntry> entries;
    ASSERT_EQ(list->Entries(1, &entries, &err), Status::kOk);
    // "Old" and "Last" where one more fitted, otherwise only "Old". "Old" comes first as the
    // earlier entry and shows its changed path, since a change needs no new handle.
    ASSERT_EQ(entries.size(), c.one_more_fits ? 2u : 1u);
    EXPECT_EQ(entries[0].program.executable, "P.EXE");
  }
}

// A handle taken beforehand is the entry's when it is added, whatever another
// writer added in between, and is never given to anything else.
TEST_F(ProgramListTest, ReservedHandlesAreNeverGivenAgain) {
  // Two connections to one file stand in for two programs; what one commits the other must see.
  auto mine = OpenStore();
  auto other = OpenStore();
  std::string err;
  Handle reserved = 0, theirs = 0, group = 0, unused = 0;
  ASSERT_EQ(mine->ReserveHandle(&reserved, &err), Status::kOk) << err;
  ASSERT_EQ(other->AddProgram(1, {"Theirs", "T.EXE", "", "", 3}, false, &theirs,
                              &err),
            Status::kOk);
  // The reservation was committed before the other writer took its handle, so that writer has to
  // get a higher one even though no row uses the reserved handle yet.
  EXPECT_GT(theirs, reserved);
  ASSERT_EQ(mine->AddReservedProgram(reserved, 1, {"Mine", "M.EXE", "", "", 3},
                                     false, &err),
            Status::kOk)
      << err;
  ProgramEntry entry;
  ASSERT_EQ(mine->GetProgram(reserved, &entry, &err), Status::kOk);
  EXPECT_EQ(entry.program.title, "Mine");

  // A handle in use, 0, or one past the last is refused and changes nothing.
  const std::string before = Rows();
  // The reserved handle counts as in use now that "Mine" holds it. kLastHandle + 1 is 4294967295
  // and still fits a Handle, so it arrives as all ones and not as 0. Same titles are allowed,
  // which leaves the handle as the only ground for refusal.
  for (Handle bad : {reserved, theirs, Handle{0}, Handle{kLastHandle + 1}})
    EXPECT_EQ(mine->AddReservedProgram(bad, 1, {"Again", "A.EXE", "", "", 3},
                                       true, &err),
              Status::kInvalid)
        << bad;
  EXPECT_EQ(Rows(), before);

  // A reservation never used still takes its handle; a counter lost from the
  // file starts above the highest handle in use.
  ASSERT_EQ(mine->ReserveHandle(&unused, &err), Status::kOk);
  ASSERT_EQ(other->CreateGroup("Later", &group, &err), Status::kOk);
  EXPECT_GT(group, unused);
  // Removes the counter row while both connections are open. The store then has to go by the rows:
  // group was the last handle given and is in use, so if it were 5, the next reservation must
  // yield 6.
  Sql("DELETE FROM sqlite_sequence");
  ASSERT_EQ(mine->ReserveHandle(&unused, &err), Status::kOk) << err;
  EXPECT_EQ(unused, group + 1);
}

// Rows written behind the store's back after it was opened are checked as
// they are read: a handle the records cannot carry is damage, in words.
TEST_F(ProgramListTest, HandlesReadFromTheStoreAreChecked) {
  auto list = OpenStore();
  std::string err;
  Handle entry = 0;
  ASSERT_EQ(
      list->AddProgram(1, {"Edit", "E.EXE", "", "", 3}, false, &entry, &err),
      Status::kOk);
  std::vector<Titled> groups;
  std::vector<ProgramEntry> entries;
  ProgramEntry got;

  Sql("INSERT INTO items(handle, parent, title) VALUES(-5, 1, 'Minus')");
  EXPECT_EQ(list->Entries(1, &entries, &err), Status::kStoreError);
  EXPECT_NE(err.find("damaged (an item has the handle -5)"), std::string::npos)
      << err;
  // The group also holds the sound entry "Edit", but a failed read must not hand back part of the
  // list.
  EXPECT_TRUE(entries.empty());

  // Here the entry's own handle is good and the handle of its group is bad, so the message must
  // name -7.
  Sql("UPDATE items SET parent = -7 WHERE handle = " + std::to_string(entry));
  err.clear();
  EXPECT_EQ(list->GetProgram(entry, &got, &err), Status::kStoreError);
  EXPECT_NE(err.find("handle -7"), std::string::npos) << err;

  // A row with parent 0 counts as a group, so this one turns up in Groups and not among the
  // entries of group 1.
  Sql("INSERT INTO items(handle, parent, title) VALUES(0, 0, 'Zero')");
  err.clear();
  EXPECT_FALSE(list->Groups(&groups, &err));
  EXPECT_NE(err.find("damaged (an item has the handle 0)"), std::string::npos)
      << err;
  EXPECT_TRUE(groups.empty());
  // Although a row with handle 0 now exists, 0 is still no group. Groups have parent 0, so
  // accepting it would list the groups themselves as entries.
  EXPECT_EQ(list->Entries(0, &entries, &err), Status::kNotFound);
}

TEST_F(ProgramListTest, DefaultPathFollowsXdgConfigHomeThenHome) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied at once, because the setenv calls below may invalidate the pointers getenv returned.
  // Afterwards the pointers serve only to tell whether a variable was set at all.
  std::string xdg = saved_xdg ? saved_xdg : "",
              home = saved_home ? saved_home : "";

  setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
  EXPECT_EQ(ProgramList::DefaultPath(), dir_ + "/cfg/ctlinstall/profile.db");
  std::string err;
  // An empty path falls through to the environment, where CTLINSTALL_PROFILE goes before the
  // default place; the file therefore lands under cfg only when that variable names no store. The
  // directories did not exist before, so the check below also covers their creation.
  auto list = ProgramList::OpenOrDefault("", &err);
  EXPECT_TRUE(list) << err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/cfg/ctlinstall/profile.db"));

  unsetenv("XDG_CONFIG_HOME");
  // Only DefaultPath is called with this HOME; no store is opened there.
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(ProgramList::DefaultPath(),
            "/home/someone/.config/ctlinstall/profile.db");

  // The environment belongs to the whole process and later tests share it. A variable that was
  // unset is unset again, not left as an empty string.
  saved_xdg ? setenv("XDG_CONFIG_HOME", xdg.c_str(), 1)
            : unsetenv("XDG_CONFIG_HOME");
  saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

// Two processes, each with its own connection, add 200 entries apiece to the
// same group of a store that neither has created yet.
TEST_F(ProgramListTest, TwoProcessesAddingAtOnceLoseNothing) {
  constexpr int kEach = 200;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      std::string err;
      // Each child opens its own connection after the fork, as an SQLite connection must not be
      // carried across one. Both may find the file missing, so creating the store is part of the
      // race.
      auto list = ProgramList::Open(path_, &err);
      if (!list) {
        std::fprintf(stderr, "child %d: %s\n", c, err.c_str());
        // _exit ends the child on the spot. Returning instead would run TearDown in the child,
        // deleting the directory the other one is using, and then go on with the remaining tests.
        // The codes 2, 3 and 4 tell which step failed.
        _exit(2);
      }
      Handle group = 0, entry = 0;
      for (int i = 0; i < kEach; ++i) {
        // Called on every round: one call in one of the children creates the group, and all others
        // must find that same group.
        if (list->CreateGroup("Shared", &group, &err) != Status::kOk) {
          std::fprintf(stderr, "child %d: %s\n", c, err.c_str());
          _exit(3);
        }
        // Titles such as "P0-17" carry the child and the round, so no two are equal and a clash
        // would be a real error.
        Program p{"P" + std::to_string(c) + "-" + std::to_string(i), "X.EXE",
                  "", "", 3};
        if (list->AddProgram(group, p, false, &entry, &err) != Status::kOk) {
          std::fprintf(stderr, "child %d: %s\n", c, err.c_str());
          _exit(4);
        }
      }
      // _exit runs no destructors, so the store is closed by hand.
      list.reset();
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally, so that is tested first; a
    // child killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto list = OpenStore();
  std::string err;
  std::vector<Titled> groups;
  ASSERT_TRUE(list->Groups(&groups, &err));
  EXPECT_EQ(groups.size(), 2u);  // "Main Group" and one "Shared"
  std::vector<ProgramEntry> entries;
  // Were the group missing, FindGroup would give 0 and Entries kNotFound, which stops the test
  // here.
  ASSERT_EQ(list->Entries(list->FindGroup("Shared", &err), &entries, &err),
            Status::kOk);
  // Sets drop duplicates, so sizes of 400 for both, equal to the number of entries, show that
  // nothing was lost and that no handle was given twice.
  std::set<std::string> titles;
  std::set<Handle> handles;
  for (const ProgramEntry& e : entries) {
    titles.insert(e.program.title);
    handles.insert(e.handle);
  }
  EXPECT_EQ(entries.size(), 2u * kEach);
  EXPECT_EQ(titles.size(), 2u * kEach);
  EXPECT_EQ(handles.size(), 2u * kEach);
}

TEST_F(ProgramListTest, RemovesEntriesAndEmptyGroupsOnlyByHandleAndTitle) {
  auto list = OpenStore();
  ASSERT_TRUE(list);
  std::string err;
  Handle main = list->FindGroup("Main Group", &err);
  Handle group = 0, entry = 0;
  ASSERT_EQ(list->CreateGroup("Sample", &group, &err), Status::kOk) << err;
  Program program;
  program.title = "Sample Editor";
  program.executable = "C:\\SAMPOFF\\SAMPLE.EXE";
  ASSERT_EQ(list->AddProgram(group, program, false, &entry, &err), Status::kOk)
      << err;

  EXPECT_EQ(list->RemoveItem(group, "Sample", &err), Status::kInvalid)
      << "a group that still holds an entry";
  // A wrong title is answered like a missing handle, and the entry stays: the next call, with the
  // right title, still finds it.
  EXPECT_EQ(list->RemoveItem(entry, "Other Title", &err), Status::kNotFound);
  EXPECT_EQ(list->RemoveItem(entry, "Sample Editor", &err), Status::kOk) << err;
  EXPECT_EQ(list->RemoveItem(entry, "Sample Editor", &err), Status::kNotFound);
  EXPECT_EQ(list->RemoveItem(group, "Sample", &err), Status::kOk) << err;
  // The title is right and the group is empty, so the refusal can only be because it is "Main
  // Group".
  EXPECT_EQ(list->RemoveItem(main, "Main Group", &err), Status::kInvalid);
  EXPECT_EQ(list->FindGroup("Sample", &err), 0u);

  // Handles are never handed out again.
  Handle again = 0;
  ASSERT_EQ(list->CreateGroup("Sample", &again, &err), Status::kOk) << err;
  // The removed entry had the highest handle given so far, and only "Main Group" is left. Counting
  // on from the highest handle in use would give an old number again; a higher one shows that the
  // store remembers what it has handed out.
  EXPECT_GT(again, entry);
}

}  // namespace
}  // namespace host::profile
