// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end runs of ADDMENU: entries read back with proglist, and the
// program-list failures that end install.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "host/profile/program_list.h"
#include "tests/e2e.h"

namespace {

using e2e::Dos;
using e2e::RunInstall;
using e2e::TempDir;

// The PRE block holds one case per ADDMENU line: a plain entry, a title and file name with spaces
// around them and an undefined directory name, a path that is too long, and a title used before.
// The AFTER screen shows that PRE went on past them, and POSTRAN shows whether POST was reached.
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

// Puts the control file in the directory mapped as drive A: and runs install with the key q, which
// KEY binds to QUIT. The store at profile need not exist yet; the first test leaves it to install
// to create it.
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

  // A separate program reads the store after install has ended, so only what was really saved is
  // seen. Its listing is compared whole, which also checks the order of the entries and that no
  // others exist.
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
  // A fatal failure here leaves only this function; the calling test goes on.
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  // Closed here so that this connection is gone before install opens the same file.
  sqlite3_close(db);
}

// Here the store opens, and the trouble shows only when the first ADDMENU looks for a group.
TEST(DesktopAddMenu, UnusableProgramListEndsInstallWithZero) {
  struct Case {
    const char* what;
    bool store_without_groups;  // else a file that is no store
    const char* out;
    const char* err;
  } cases[] = {
      {"no groups", true, "", "No groups found!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string profile = dir.path() + "/profile.db";
    if (c.store_without_groups) {
      std::string err;
      // The opened list is not kept; the call is there to create a valid store for the next line
      // to edit.
      ASSERT_TRUE(host::profile::ProgramList::Open(profile, &err)) << err;
      // Groups are the rows whose parent is 0, so this leaves a valid store without a single
      // group.
      Sql(profile, "DELETE FROM items WHERE parent = 0");
    } else {
      dir.Write("profile.db", "just some text\n");
    }
    e2e::Run run = Install(dir, profile);
    // The exit code is 0 although install stopped early, so only the error text and the missing
    // screens tell this from a full run.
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

// An unusable file is found while the options are checked, so the exit code is 2, not the 0 of a
// failure met at ADDMENU.
TEST(DesktopAddMenu, AnUnusableStoreIsRefusedBeforeAnythingHappens) {
  TempDir dir;
  dir.Write("profile.db", "just some text\n");
  const std::string cases[] = {dir.path() + "/profile.db",
                               dir.path() + "/no/such/dir/profile.db"};
  for (const std::string& profile : cases) {
    SCOPED_TRACE(profile);
    e2e::Run run = Install(dir, profile);
    EXPECT_EQ(2, run.exit_code);
    EXPECT_NE(std::string::npos, run.err.find("--profile")) << run.err;
    // Exactly one line end means one line of error text.
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_EQ("", run.screens);  // nothing was drawn
  }
  EXPECT_EQ("just some text\n", e2e::ReadFile(dir.path() + "/profile.db"));
  // Looking for the topmost missing directory is enough: if it was not made, nothing below it was
  // either.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/no"));
}

TEST(DesktopAddMenu, ProgramsStartedUseTheSameStore) {
  // A store that is not the default, and no XDG_CONFIG_HOME anywhere: what
  // ADDMENU adds, a started program finds through CTLINSTALL_PROFILE.
  TempDir dir;
  std::string profile = dir.path() + "/lists/other.db";
  std::string home = dir.path() + "/home";
  // The store's directory must exist beforehand, because install refuses a profile path whose
  // directory is missing.
  std::filesystem::create_directories(dir.path() + "/lists");
  std::filesystem::create_directories(home);
  // The script runs the program named by its first argument and keeps both output streams in
  // LIST.TXT beside itself, so an error of proglist shows up there too.
  std::string script =
      dir.Write("c/TOOLS/LIST.SH",
                "#!/bin/sh\n\"$1\" > \"$(dirname \"$0\")/LIST.TXT\" 2>&1\n");
  chmod(script.c_str(), 0755);
  std::string ctl = kAddMenuCtl;
  // Replacing zero characters inserts the SPAWN line before the AFTER command, once all ADDMENU
  // lines have run. The search includes OK because AFTER alone would match the SCREEN definition
  // first.
  ctl.replace(ctl.find("AFTER\nOK"), 0,
              "SPAWN C:\\TOOLS\\LIST.SH," + e2e::Program("proglist") + "\n");
  // Dos comes after the insertion, so the added line passes through it as well.
  dir.Write("a/install.ctl", Dos(ctl));
  e2e::Run run = RunInstall(dir, "q",
                            {"--drive", "A:=" + dir.path() + "/a", "--drive",
                             "C:=" + dir.path() + "/c", "--profile", profile},
                            {"XDG_CONFIG_HOME=", "HOME=" + home});
  EXPECT_EQ(0, run.exit_code) << run.err;
  std::string listed = e2e::ReadFile(dir.path() + "/c/TOOLS/LIST.TXT");
  // The heading names the store that proglist opened, which proves the path was handed on and not
  // merely that some list was found.
  EXPECT_NE(std::string::npos, listed.find("Program list " + profile))
      << listed;
  EXPECT_NE(std::string::npos, listed.find("Sample Office")) << listed;
  // With HOME set to an empty directory, a .config there would mean that a program had fallen back
  // to a default place.
  EXPECT_FALSE(std::filesystem::exists(home + "/.config"));
}

}  // namespace
