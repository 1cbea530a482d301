// Tests of the SQLite program-list store: creation, groups, entries,
// refusal of foreign files, and two writers at once.
#include "host/profile/program_list.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace host::profile {
namespace {

class ProgramListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ctl_profile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/profile.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<ProgramList> OpenStore() {
    std::string err;
    auto list = ProgramList::Open(path_, &err);
    EXPECT_TRUE(list) << err;
    return list;
  }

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
  EXPECT_EQ(groups.size(), 2u);
}

TEST_F(ProgramListTest, CreateGroupReturnsTheExistingGroupOfExactlyThatName) {
  auto list = OpenStore();
  std::string err;
  Handle main = list->FindGroup("Main Group", &err);
  Handle again = 0, other_case = 0, empty = 0;
  EXPECT_EQ(list->CreateGroup("Main Group", &again, &err), Status::kOk);
  EXPECT_EQ(again, main);
  EXPECT_EQ(list->CreateGroup("main group", &other_case, &err), Status::kOk);
  EXPECT_NE(other_case, main);
  EXPECT_EQ(list->CreateGroup("", &empty, &err), Status::kInvalid);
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
  EXPECT_EQ(list->AddProgram(main, {"Edit", "B.EXE", "", "", 3}, false, &second,
                             &err),
            Status::kTitleExists);
  EXPECT_EQ(list->AddProgram(main, {"edit", "B.EXE", "", "", 3}, false, &second,
                             &err),
            Status::kOk);
  EXPECT_EQ(
      list->AddProgram(main, {"Edit", "C.EXE", "", "", 3}, true, &second, &err),
      Status::kOk);

  ASSERT_EQ(list->ChangeProgram(first, {"Edit", "D.EXE", "", "C:\\D", 3}, &err),
            Status::kOk);
  std::vector<ProgramEntry> entries;
  ASSERT_EQ(list->Entries(main, &entries, &err), Status::kOk);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].handle, first);
  EXPECT_EQ(entries[0].program.executable, "D.EXE");
  EXPECT_EQ(entries[0].program.startup_directory, "C:\\D");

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
  sqlite3_close(db);
  before = ReadAll(other);
  err.clear();
  EXPECT_FALSE(ProgramList::Open(other, &err));
  EXPECT_NE(err.find("not a program-list store"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(other), before);
}

TEST_F(ProgramListTest, DefaultPathFollowsXdgConfigHomeThenHome) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  std::string xdg = saved_xdg ? saved_xdg : "",
              home = saved_home ? saved_home : "";

  setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
  EXPECT_EQ(ProgramList::DefaultPath(), dir_ + "/cfg/ctlinstall/profile.db");
  std::string err;
  auto list = ProgramList::OpenOrDefault("", &err);
  EXPECT_TRUE(list) << err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/cfg/ctlinstall/profile.db"));

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(ProgramList::DefaultPath(),
            "/home/someone/.config/ctlinstall/profile.db");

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
      auto list = ProgramList::Open(path_, &err);
      if (!list) {
        std::fprintf(stderr, "child %d: %s\n", c, err.c_str());
        _exit(2);
      }
      Handle group = 0, entry = 0;
      for (int i = 0; i < kEach; ++i) {
        if (list->CreateGroup("Shared", &group, &err) != Status::kOk) {
          std::fprintf(stderr, "child %d: %s\n", c, err.c_str());
          _exit(3);
        }
        Program p{"P" + std::to_string(c) + "-" + std::to_string(i), "X.EXE",
                  "", "", 3};
        if (list->AddProgram(group, p, false, &entry, &err) != Status::kOk) {
          std::fprintf(stderr, "child %d: %s\n", c, err.c_str());
          _exit(4);
        }
      }
      list.reset();
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto list = OpenStore();
  std::string err;
  std::vector<Titled> groups;
  ASSERT_TRUE(list->Groups(&groups, &err));
  EXPECT_EQ(groups.size(), 2u);  // "Main Group" and one "Shared"
  std::vector<ProgramEntry> entries;
  ASSERT_EQ(list->Entries(list->FindGroup("Shared", &err), &entries, &err),
            Status::kOk);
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

}  // namespace
}  // namespace host::profile
