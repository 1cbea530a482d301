// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the installation record: written lazily and line by line, read
// back whole or as a killed run left it, refused when damaged or foreign.
#include "install/record/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/drives/drive_test_util.h"
#include "install/record/manifest_reader.h"

namespace install::record {
namespace {

namespace d = host::drives;
using d::test_util::ReadHostFile;
using d::test_util::TempDir;
using d::test_util::WriteFile;

Json Head() {
  Json head = Json::object();
  head["control_file"] = "A:\\INSTALL.CTL";
  return head;
}

Json Change(const std::string& op, const std::string& dos) {
  Json change = Json::object();
  change["op"] = op;
  change["dos"] = dos;
  change["host"] = "/host/" + dos;
  return change;
}

class ManifestTest : public ::testing::Test {
 protected:
  // Neither "state" nor the directories below it exist at first, so a recorded change also tests
  // that the whole chain is created.
  std::string installs() const { return dir_ / "state/ctlinstall/installs"; }
  bool Read(const std::string& path, Json* m, bool* complete,
            std::string* err) {
    return ReadManifest(&files_, path, m, complete, err);
  }
  d::HostFileSystem files_;
  TempDir dir_;
};

TEST_F(ManifestTest, NothingIsCreatedUntilTheFirstChange) {
  ManifestWriter writer(&files_, installs(), Head(), "");
  // Finish has nothing to close here and must not create the manifest just to do so.
  writer.Finish(0);
  EXPECT_FALSE(writer.started());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "state"));
}

TEST_F(ManifestTest, ChangesSavedCopiesAndLogComeBack) {
  WriteFile(dir_ / "old.ini", "[old]\r\n");
  ManifestWriter writer(&files_, installs(), Head(), dir_ / "install.log");
  // A change held as its members goes the same way as one held as a value.
  Line mkdir("mkdir");
  mkdir.Set("dos", "C:\\SAMPOFF");
  mkdir.Set("host", "/host/C:\\SAMPOFF");
  ASSERT_TRUE(writer.Record(mkdir));
  std::string saved = writer.SaveCopy(dir_ / "old.ini");
  ASSERT_EQ(saved, "saved/1");
  Json replace = Change("replace", "C:\\WINDOWS\\WIN.INI");
  replace["saved"] = saved;
  ASSERT_TRUE(writer.Record(replace));
  ASSERT_TRUE(writer.Record(Change("create", "C:\\SAMPOFF\\caf\xe9.TXT")));
  EXPECT_EQ(writer.error(), "");
  // A line that lost a member for want of room is refused, not cut short.
  Line crowded("create");
  static const char* const keys[] = {"a", "b", "c", "d", "e", "f",
                                     "g", "h", "i", "j", "k", "l",
                                     "m", "n", "o", "p", "q"};
  for (const char* key : keys) crowded.Set(key, key);
  EXPECT_FALSE(writer.Record(crowded));
  EXPECT_FALSE(writer.RecordLater(crowded));
  EXPECT_NE(writer.error().find("too many members"), std::string::npos);
  writer.Finish(0);
  // The run's directory has its name and nothing is left under another.
  std::vector<std::string> runs;
  for (const auto& entry : std::filesystem::directory_iterator(installs()))
    runs.push_back(entry.path().filename().string());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::filesystem::path(writer.path()).parent_path().filename(),
            runs[0]);
  EXPECT_NE(runs[0][0], '.');

  Json m;
  bool complete = false;
  std::string err;
  ASSERT_TRUE(Read(writer.path(), &m, &complete, &err)) << err;
  EXPECT_TRUE(complete);
  EXPECT_EQ(Text(m, "control_file"), "A:\\INSTALL.CTL");
  EXPECT_EQ(Integer(m, "exit_code", -1), 0);
  const auto& changes = Member(m, "changes");
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(Text(changes[0], "op"), "mkdir");
  EXPECT_EQ(Text(changes[2], "dos"), "C:\\SAMPOFF\\caf\xe9.TXT");
  EXPECT_FALSE(Text(changes[1], "time").empty());
  std::string run_dir =
      std::filesystem::path(writer.path()).parent_path().string();
  EXPECT_EQ(ReadHostFile(run_dir + "/" + saved), "[old]\r\n");

  std::string log = ReadHostFile(dir_ / "install.log");
  EXPECT_NE(log.find(" mkdir dos=C:\\SAMPOFF (/host/C:\\SAMPOFF)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

TEST_F(ManifestTest, RunsNeverShareADirectory) {
  ManifestWriter first(&files_, installs(), Head(), "");
  ManifestWriter second(&files_, installs(), Head(), "");
  ASSERT_TRUE(first.Record(Change("mkdir", "C:\\A")));
  ASSERT_TRUE(second.Record(Change("mkdir", "C:\\B")));
  // Both usually start within the same second and want the same name, so the second has to move on
  // to a numbered one.
  EXPECT_NE(first.path(), second.path());
}

TEST_F(ManifestTest, AKilledRunIsReadUpToItsLastWholeChange) {
  ManifestWriter writer(&files_, installs(), Head(), "");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(writer.Record(Change("create", "C:\\F" + std::to_string(i))));
  // Not finished: what a killed run leaves. Cut it at every byte from the
  // end of the head on, as a kill at any moment of a write would, and before
  // the head (a manifest made and not yet written, with no change).
  std::string text = ReadHostFile(writer.path());
  size_t head_end = text.find('\n');
  std::vector<size_t> line_ends;
  for (size_t p = head_end; p != std::string::npos; p = text.find('\n', p + 1))
    line_ends.push_back(p);
  for (size_t cut = 0; cut <= text.size(); cut = cut ? cut + 1 : head_end) {
    SCOPED_TRACE(cut);
    WriteFile(dir_ / "cut.json", text.substr(0, cut));
    Json m;
    bool complete = true;
    std::string err;
    ASSERT_TRUE(Read(dir_ / "cut.json", &m, &complete, &err)) << err;
    EXPECT_FALSE(complete);
    // Whole lines after the head: a line is whole once the next begins or
    // the text ends after it.
    size_t whole = 0;
    for (size_t k = 1; k < line_ends.size(); ++k)
      if (line_ends[k] <= cut) ++whole;
    if (cut == text.size()) whole = 3;
    EXPECT_EQ(Member(m, "changes").size(), whole);
  }
}

TEST_F(ManifestTest, DamagedOrForeignManifestsAreRefusedInWords) {
  ManifestWriter writer(&files_, installs(), Head(), "");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(writer.Record(Change("create", "C:\\F" + std::to_string(i))));
  writer.Finish(0);
  std::string good = ReadHostFile(writer.path());
  std::string damaged = good;
  damaged[damaged.find("C:\\\\F1") - 3] = '{';
  std::string version3 = good;
  version3.replace(version3.find("\"version\":2"), 11, "\"version\":3");
  std::string other_digest = good;
  other_digest.replace(other_digest.find("xxh3-128"), 8, "md5");
  // The same record, valid JSON all the same, in other layouts.
  const std::string one_line = Json::parse(good).dump() + "\n";
  const std::string pretty = Json::parse(good).dump(2);
  std::string no_object = good;
  const size_t second = no_object.find("\n,");
  no_object.replace(second, no_object.find('\n', second + 1) - second, "\n,5");
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"damaged in the middle", damaged, "damaged"},
      {"foreign JSON", "{\"changes\":[]}", "not a manifest of ctlinstall"},
      {"not JSON", "hello\n", "not a manifest"},
      {"newer layout", version3, "version 3"},
      {"unknown digest", other_digest, "digest this program does not know"},
      {"on one line", one_line, "not laid out one change to a line"},
      {"pretty printed", pretty, "not a manifest, or damaged"},
      {"a change that is no object", no_object, "no object at byte"},
      {"text after its end", good + "{}\n", "text after its end"},
      {"nested too deeply",
       good.substr(0, good.find('\n') + 1) +
           "{\"op\":" + std::string(100, '[') + std::string(100, ']') + "}\n",
       "nested deeper than 64"},
      {"a comma before the first change",
       good.substr(0, good.find('\n') + 1) + "," +
           good.substr(good.find('\n') + 1),
       "a ',' before the first change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "bad.json", c.text);
    Json m;
    bool complete;
    std::string err;
    EXPECT_FALSE(Read(dir_ / "bad.json", &m, &complete, &err));
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  Json m;
  bool complete;
  std::string err;
  EXPECT_FALSE(Read(dir_ / "missing.json", &m, &complete, &err));
  EXPECT_NE(err.find("No such file"), std::string::npos) << err;
}

}  // namespace
}  // namespace install::record
