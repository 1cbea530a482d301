// End-to-end runs of ADDMENU: entries read back with proglist, and the
// program-list failures that end install.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "host/profile/program_list.h"
#include "tests/e2e.h"

namespace {

using e2e::Dos;
using e2e::RunInstall;
using e2e::TempDir;

const char kAddMenuCtl[] = R"(DEFINE APPDIR,C:\SAMPLE
DEFINE LONGDIR,C:\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
KEY
{
QUIT,q
}
SCREEN AFTER,1,1
{
after addmenu
}
SCREEN POSTRAN,1,1
{
post ran
}
PRE
{
ADDMENU Sample Office,259,APPDIR,SAMPLE.EXE
ADDMENU  Bare entry , 3 ,NOSUCH, BARE.EXE
ADDMENU Too long,3,LONGDIR,ABCDEFGHIJKLMNOPQRST.EXE
ADDMENU Sample Office,3,APPDIR,SAMPLE.EXE
AFTER
OK
}
POST
{
POSTRAN
}
)";

e2e::Run Install(TempDir& dir, const std::string& profile) {
  dir.Write("a/install.ctl", Dos(kAddMenuCtl));
  return RunInstall(
      dir, "q", {"--drive", "A:=" + dir.path() + "/a", "--profile", profile});
}

TEST(DesktopAddMenu, EntriesGoToTheFirstGroupOfTheStore) {
  TempDir dir;
  std::string profile = dir.path() + "/profile.db";
  e2e::Run run = Install(dir, profile);
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("", run.out);
  EXPECT_NE(std::string::npos, run.screens.find("after addmenu"));

  e2e::Run list =
      e2e::RunProgram(e2e::Program("proglist"), {"--profile", profile});
  ASSERT_EQ(0, list.exit_code) << list.err;
  // The 128-character path added nothing; the same title twice gave two
  // entries.
  EXPECT_EQ(
      "Program list " + profile +
          ": 1 group\n\nMain Group\n"
          "  Sample Office\n    executable:        C:\\SAMPLE\\SAMPLE.EXE\n"
          "    parameters:        \n    startup directory: \n"
          "  Bare entry\n    executable:        BARE.EXE\n"
          "    parameters:        \n    startup directory: \n"
          "  Sample Office\n    executable:        C:\\SAMPLE\\SAMPLE.EXE\n"
          "    parameters:        \n    startup directory: \n",
      list.out);
}

// Runs SQL on a store file.
void Sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(DesktopAddMenu, UnusableProgramListEndsInstallWithZero) {
  struct Case {
    const char* what;
    bool store_without_groups;  // else a file that is no store
    const char* out;
    const char* err;
  } cases[] = {
      {"not a store", false, "Could not determine size of group!\n", ""},
      {"no groups", true, "", "No groups found!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string profile = dir.path() + "/profile.db";
    if (c.store_without_groups) {
      std::string err;
      ASSERT_TRUE(host::profile::ProgramList::Open(profile, &err)) << err;
      Sql(profile, "DELETE FROM items WHERE parent = 0");
    } else {
      dir.Write("profile.db", "just some text\n");
    }
    e2e::Run run = Install(dir, profile);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    // Nothing after the first ADDMENU ran, POST neither.
    EXPECT_EQ(std::string::npos, run.screens.find("after addmenu"));
    EXPECT_EQ(std::string::npos, run.screens.find("post ran"));
    if (!c.store_without_groups) {
      EXPECT_EQ("just some text\n", e2e::ReadFile(profile));
    }
  }
}

}  // namespace
