// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of drive mapping, DOS path resolution, media and the disk changer,
// on real host directories and images. One fixture builds both kinds of
// media, so the cases stay together although the file is long.
#include "host/drives/drive_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "host/drives/directory_medium.h"
#include "host/drives/drive_mapping.h"
#include "host/drives/drive_test_util.h"
#include "host/drives/file_system.h"
#include "host/drives/image_medium.h"
#include "host/drives/same_file.h"

namespace host::drives {
namespace {

using test_util::Pattern;
using test_util::Quote;
using test_util::Shell;
using test_util::TempDir;
using test_util::WriteFile;

// Exercises a drive table through its public calls while the same host directories are changed and
// read directly, so that results can be checked from both sides. The fixture maps a fresh
// directory as drive C: for each test, and tests that need more add directories or FAT images with
// Map. Tests of the parameterised fixture run twice, with kernel_resolution off and on, and expect
// the same results both ways. Many tests are tables of cases run in order on one tree, so a case
// may rely on what the one before it left.
constexpr int kA = 1;
// Drive numbers count from 1 for A:, so C: is 3.
constexpr int kC = 3;

// Keeps drive C: on the subdirectory "c" of a temporary directory. What a test puts beside "c",
// such as images, other drives or files meant to be out of reach, is therefore not on C:.
class DriveTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_ / "c";
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    Map('C', {{root_, false, ""}});
  }

  // Maps the sources, directories with the lookup options of the test.
  void Map(char letter, const std::vector<MediumSource>& sources) {
    std::string err;
    std::vector<std::unique_ptr<Medium>> media;
    // Opens the media here and not through MapDrive, which has no parameter for options_. The
    // writable flag of a source is not passed on, so images open with OpenImageMedium's default.
    for (const MediumSource& s : sources) {
      std::unique_ptr<Medium> m;
      if (s.image)
        m = OpenImageMedium(s.path, &err);
      else
        m = DirectoryMedium::Open(s.path, s.label, options_, &err);
      // A fatal assertion in a helper leaves the helper, not the test that called it, so a failed
      // Map shows up as a failure here and the test runs on.
      ASSERT_TRUE(m) << err;
      media.push_back(std::move(m));
    }
    ASSERT_TRUE(drives_.Insert(letter, std::move(media), &err)) << err;
  }

  // A FAT12 floppy image holding the given files ("SUB/NAME" makes SUB).
  std::string MakeImage(
      const std::string& name, const std::string& label,
      const std::vector<std::pair<std::string, std::string>>& files) {
    // Without a label mformat makes the 1440 KB floppy; with one mkfs.fat does, as its -n option
    // sets the label. Both create the image file themselves.
    std::string img = dir_ / name;
    std::string make = "mformat -C -f 1440 -i " + Quote(img) + " ::";
    if (!label.empty())
      make = "mkfs.fat -C " + Quote(img) + " 1440 -n " + label;
    EXPECT_TRUE(Shell(make));
    std::string src = dir_ / "image-src";
    mkdir(src.c_str(), 0700);
    for (const auto& [path, content] : files) {
      // One directory level is supported: "DATA/B.DAT" first makes DATA, then copies to
      // ::/DATA/B.DAT. The result of mmd is not checked, because an earlier file may have made the
      // directory already; if it is really missing, the checked mcopy fails.
      size_t slash = path.find('/');
      if (slash != std::string::npos)
        Shell("mmd -D s -i " + Quote(img) + " ::/" + path.substr(0, slash) +
              " 2>/dev/null");
      // One host file serves as the source of each copy in turn; the name in the image comes from
      // the mcopy target.
      WriteFile(src + "/f", content);
      EXPECT_TRUE(Shell("mcopy -i " + Quote(img) + " " + Quote(src + "/f") +
                        " ::/" + path));
    }
    return img;
  }

  void Mkdir(const std::string& rel) {
    ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0700), 0);
  }

  // Members are destroyed in reverse order, so the drive table and its media go before the
  // temporary directory they were opened in.
  TempDir dir_;
  std::string root_;
  DirectoryMedium::Options options_;
  DriveTable drives_;
};

// Path lookups, with and without the one-call resolution of whole paths.
class DriveTableLookup : public DriveTableTest,
                         public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which already opens C: with options_.
    options_.kernel_resolution = GetParam();
    DriveTableTest::SetUp();
  }
};

// Bool() yields false and true, so each TEST_P of this fixture appears once as Walk and once as
// OneCall.
INSTANTIATE_TEST_SUITE_P(Resolution, DriveTableLookup, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OneCall" : "Walk";
                         });

// Each row puts one path to two calls. AbsolutePath succeeds even where nothing exists and
// respells the components it finds; Stat tells whether the path leads to something.
TEST_P(DriveTableLookup, ResolvesDosPaths) {
  Mkdir("Apps");
  Mkdir("Apps/bin");
  WriteFile(root_ + "/Apps/Readme.txt", "r");
  WriteFile(root_ + "/config.sys", "c");
  // Sets drive C: and \APPS as the starting point for the rows without a drive or a leading
  // separator: "BIN\..\.\README.TXT" goes from Apps into bin, back to Apps, and ends at
  // Apps\Readme.txt.
  ASSERT_TRUE(drives_.SelectDrive(kC));
  ASSERT_TRUE(drives_.ChangeDirectory("\\APPS"));
  std::string long_name(124, 'N');  // "C:\" + 124 = 127 characters
  struct Case {
    const char* path;
    const char* absolute;  // what AbsolutePath gives
    host::Error stat;      // what Stat gives
  } cases[] = {
      {"C:\\APPS\\README.TXT", "C:\\Apps\\Readme.txt", host::Error::kNone},
      {"c:/apps/readme.TXT", "C:\\Apps\\Readme.txt", host::Error::kNone},
      {"README.TXT", "C:\\Apps\\Readme.txt", host::Error::kNone},
      {"C:BIN", "C:\\Apps\\bin", host::Error::kNone},
      {"BIN\\..\\.\\README.TXT", "C:\\Apps\\Readme.txt", host::Error::kNone},
      {"\\..\\..\\..\\CONFIG.SYS", "C:\\config.sys", host::Error::kNone},
      {"..\\..\\..", "C:\\", host::Error::kNone},
      {"C:\\", "C:\\", host::Error::kNone},
      {"C:", "C:\\Apps", host::Error::kNone},
      {"C:\\APPS\\New.Txt", "C:\\Apps\\New.Txt", host::Error::kNotFound},
      {"C:\\NOPE\\MORE\\X", "C:\\NOPE\\MORE\\X", host::Error::kNotFound},
      {"C:\\CONFIG.SYS\\X", "C:\\config.sys\\X", host::Error::kNotADirectory},
      {"C:\\*.SYS", "C:\\*.SYS", host::Error::kNotFound},
      {"C:\\CONFIG.SY?", "C:\\CONFIG.SY?", host::Error::kNotFound},
  };
  // The failing rows keep two cases apart: a missing parent gives kNotFound, while a file used as
  // a parent gives kNotADirectory. Names with wildcards are formatted as given but are not found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string absolute;
    ASSERT_TRUE(drives_.AbsolutePath(c.path, &absolute));
    EXPECT_EQ(absolute, c.absolute);
    FileStatus status;
    EXPECT_EQ(drives_.Stat(c.path, &status), c.stat);
  }
  FileStatus status;
  // At exactly 127 characters the path is accepted and merely not found; one more character is
  // refused for its length.
  EXPECT_EQ(drives_.Stat("C:\\" + long_name, &status), host::Error::kNotFound);
  EXPECT_EQ(drives_.Stat("C:\\" + long_name + "N", &status),
            host::Error::kNameTooLong);
  // Short text that becomes too long against the current directory.
  ASSERT_TRUE(drives_.ChangeDirectory("C:\\APPS\\BIN"));
  // The text is 120 characters and passes by itself. Joined to "C:\Apps\bin", which has 11, it
  // makes 11 + 1 + 120 = 132, over the limit of 127.
  EXPECT_EQ(drives_.Stat(long_name.substr(0, 120), &status),
            host::Error::kNameTooLong);
  // The length is given because a string built from the bare literal would end at the NUL; the 6
  // bytes are C, colon, backslash, A, NUL and B.
  EXPECT_EQ(drives_.Stat(std::string("C:\\A\0B", 6), &status),
            host::Error::kInvalidName);
}

// Symbolic links are followed as long as they end within the mapped directory. One that ends
// outside acts as a missing name for reading, and a write through it has to fail and leave the
// outside untouched.
TEST_P(DriveTableLookup, NeverLeavesTheMedium) {
  std::string outside = dir_ / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  WriteFile(outside + "/SECRET.TXT", "secret");
  Mkdir("INSIDE");
  WriteFile(root_ + "/INSIDE/OK.TXT", "ok");
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "/OUT").c_str()), 0);
  // This link climbs out of the mapped directory and comes back into it. Where it ends is what
  // counts, so it is expected to work.
  ASSERT_EQ(symlink("../c/INSIDE", (root_ + "/IN").c_str()), 0);
  // A dangling link matters for Create: a plain host open with O_CREAT would follow it and make
  // the file outside.
  ASSERT_EQ(
      symlink((outside + "/NEW.TXT").c_str(), (root_ + "/DANGLE.TXT").c_str()),
      0);
  ASSERT_EQ(
      symlink((outside + "/SECRET.TXT").c_str(), (root_ + "/LEAK.TXT").c_str()),
      0);
  // Spelled exactly as on disk: a relative link that climbs out from a
  // subdirectory, a link to a directory outside, an absolute link inside.
  ASSERT_EQ(symlink("../../outside", (root_ + "/INSIDE/UP").c_str()), 0);
  ASSERT_EQ(
      symlink("../../outside/SECRET.TXT", (root_ + "/INSIDE/UP.TXT").c_str()),
      0);
  ASSERT_EQ(
      symlink((root_ + "/INSIDE/OK.TXT").c_str(), (root_ + "/ABS.TXT").c_str()),
      0);

  FileStatus status;
  std::unique_ptr<File> file;
  EXPECT_EQ(drives_.Stat("C:\\OUT\\SECRET.TXT", &status),
            host::Error::kNotFound);
  // ".." stops at the root, so this asks for C:\outside\SECRET.TXT, which C: does not have.
  EXPECT_EQ(drives_.Stat("C:\\..\\outside\\SECRET.TXT", &status),
            host::Error::kNotFound);
  EXPECT_EQ(drives_.OpenRead("C:\\LEAK.TXT", &file), host::Error::kNotFound);
  // For writes the tests ask just for some error, not for a particular one; the host checks
  // further down show whether anything was made.
  EXPECT_NE(drives_.Create("C:\\DANGLE.TXT", false, &file), host::Error::kNone);
  EXPECT_NE(drives_.Create("C:\\OUT\\NEW.TXT", false, &file),
            host::Error::kNone);
  EXPECT_NE(drives_.MakeDirectory("C:\\OUT\\SUB"), host::Error::kNone);
  EXPECT_EQ(access((outside + "/NEW.TXT").c_str(), F_OK), -1);
  EXPECT_EQ(drives_.OpenRead("C:\\INSIDE\\UP\\SECRET.TXT", &file),
            host::Error::kNotFound);
  EXPECT_EQ(drives_.OpenRead("C:\\INSIDE\\UP.TXT", &file),
            host::Error::kNotFound);
  EXPECT_EQ(drives_.Stat("C:\\INSIDE\\UP.TXT", &status),
            host::Error::kNotFound);
  EXPECT_NE(drives_.Create("C:\\INSIDE\\UP\\NEW.TXT", false, &file),
            host::Error::kNone);
  EXPECT_NE(drives_.Create("C:\\INSIDE\\UP.TXT", false, &file),
            host::Error::kNone);
  EXPECT_EQ(access((outside + "/NEW.TXT").c_str(), F_OK), -1);
  // Reads the file from the host to show that none of the attempts above truncated or rewrote it,
  // which an error code alone would not prove.
  EXPECT_EQ(test_util::ReadHostFile(outside + "/SECRET.TXT"), "secret");
  EXPECT_EQ(drives_.Stat("C:\\IN\\OK.TXT", &status),
            host::Error::kNone);  // a link within is followed
  ASSERT_EQ(drives_.OpenRead("C:\\ABS.TXT", &file), host::Error::kNone);
  file.reset();
  std::string host;
  // The leading ".." components drop away at the root, leaving \IN\OK.TXT, and the host path given
  // must lead to the file behind the link.
  ASSERT_TRUE(drives_.HostPath("C:\\..\\..\\IN\\OK.TXT", &host));
  EXPECT_EQ(test_util::ReadHostFile(host), "ok");

  std::vector<DirEntry> entries;
  ASSERT_EQ(drives_.List("C:\\", &entries), host::Error::kNone);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  // OUT, LEAK.TXT and DANGLE.TXT are left out of the listing, so a program is not shown names it
  // cannot open. The links that end inside are listed under their own names.
  EXPECT_EQ(names, (std::vector<std::string>{"ABS.TXT", "IN", "INSIDE"}));
}

// Whatever a medium remembers of a directory's names must not outlive a change to it, whether the
// change comes from the host or through the drives. Each step first makes the medium learn a name
// and then changes it.
TEST_P(DriveTableLookup, SeesChangesMadeByOthers) {
  Mkdir("SUB");
  WriteFile(root_ + "/SUB/data.txt", "d");
  usleep(30000);  // the directory's times now lie behind the clock's tick
  FileStatus status;
  std::string text;
  std::unique_ptr<File> file;
  // Looked up in another spelling, so the directory's names are read.
  ASSERT_EQ(drives_.Stat("C:\\SUB\\DATA.TXT", &status), host::Error::kNone);
  // The miss matters too: none.txt is made on the host further down, and a remembered miss would
  // then lead Create to a second file.
  ASSERT_EQ(drives_.Stat("C:\\SUB\\NONE.TXT", &status), host::Error::kNotFound);

  // Another program renames and creates names right away.
  ASSERT_EQ(rename((root_ + "/SUB/data.txt").c_str(),
                   (root_ + "/SUB/Other.Txt").c_str()),
            0);
  // The name was found a moment ago, so this fails if the directory's names are answered from
  // memory without a check.
  EXPECT_EQ(drives_.Stat("C:\\SUB\\DATA.TXT", &status), host::Error::kNotFound);
  ASSERT_TRUE(drives_.AbsolutePath("C:\\SUB\\OTHER.TXT", &text));
  EXPECT_EQ(text, "C:\\SUB\\Other.Txt");
  WriteFile(root_ + "/SUB/none.txt", "n");
  ASSERT_EQ(drives_.Create("C:\\SUB\\NONE.TXT", false, &file),
            host::Error::kNone);  // lands on none.txt
  file.reset();
  // The text "n" is gone, so Create truncated the existing none.txt; the next line shows that no
  // NONE.TXT was made beside it.
  EXPECT_EQ(test_util::ReadHostFile(root_ + "/SUB/none.txt"), "");
  EXPECT_EQ(access((root_ + "/SUB/NONE.TXT").c_str(), F_OK), -1);

  // Our own new names are found in any spelling at once.
  ASSERT_EQ(drives_.Create("C:\\SUB\\Mine.Txt", true, &file),
            host::Error::kNone);
  file.reset();
  // An exclusive Create has to see Mine.Txt under another spelling, although the host, where case
  // counts, would allow both names.
  EXPECT_EQ(drives_.Create("C:\\SUB\\MINE.TXT", true, &file),
            host::Error::kExists);
  ASSERT_EQ(drives_.MakeDirectory("C:\\SUB\\Made"), host::Error::kNone);
  EXPECT_EQ(drives_.MakeDirectory("C:\\SUB\\MADE"), host::Error::kExists);
  ASSERT_EQ(drives_.Remove("C:\\SUB\\MINE.TXT"), host::Error::kNone);
  EXPECT_EQ(drives_.Stat("C:\\SUB\\mine.txt", &status), host::Error::kNotFound);

  // Removed and replaced behind our back.
  ASSERT_EQ(rmdir((root_ + "/SUB/Made").c_str()), 0);
  // A file takes the place of the directory Made, under yet another spelling, so both the name and
  // the kind of entry have to be read afresh.
  WriteFile(root_ + "/SUB/made", "f");
  ASSERT_EQ(drives_.Stat("C:\\SUB\\MADE", &status), host::Error::kNone);
  EXPECT_FALSE(status.directory);
}

TEST_F(DriveTableTest, ListsHostDirectoriesInNameOrder) {
  Mkdir("SUB");
  for (const char* name : {"b.txt", "A.TXT", "_X", "C", "a.txt"})
    WriteFile(root_ + "/SUB/" + name, "x");
  Mkdir("SUB/Dir");
  std::vector<DirEntry> entries;
  ASSERT_EQ(drives_.List("C:\\sub", &entries), host::Error::kNone);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  // Order goes by name without regard to case, with "A.TXT" before "a.txt" where the two are
  // otherwise equal. "_X" comes last because '_' sorts after the capital letters; compared in
  // small letters it would come before them.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.TXT", "a.txt",
                                             "b.txt", "C", "Dir", "_X"}));
  EXPECT_TRUE(entries[0].status.directory && entries[1].status.directory);
  // Index 6 is Dir: "." and ".." take 0 and 1, then come A.TXT, a.txt, b.txt and C.
  EXPECT_TRUE(entries[6].status.directory);
  EXPECT_EQ(entries[2].status.size, 1);
  ASSERT_EQ(drives_.List("C:\\", &entries), host::Error::kNone);
  ASSERT_EQ(entries.size(), 1u);  // no "." or ".." at the root
  EXPECT_EQ(drives_.List("C:\\SUB\\C", &entries), host::Error::kNotADirectory);
  EXPECT_EQ(drives_.List("C:\\NONE", &entries), host::Error::kNotFound);
}

TEST_F(DriveTableTest, OnlyRegularFilesAndSpellableNamesAreFiles) {
  // A FIFO (held open here, so that a blocking open would not hang the
  // test) is no file to read.
  ASSERT_EQ(mkfifo((root_ + "/PIPE.CTL").c_str(), 0600), 0);
  // On Linux, opening a FIFO for both reading and writing returns at once with no other end
  // present, so this line itself cannot hang.
  int writer = open((root_ + "/PIPE.CTL").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::unique_ptr<File> file;
  // Asked once as spelled on disk and once in another spelling, as the two may be looked up in
  // different ways.
  for (const char* path : {"C:\\PIPE.CTL", "C:\\pipe.ctl"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(drives_.OpenRead(path, &file), host::Error::kNone);
  }
  close(writer);
  // Names with * or ? cannot be opened by a DOS path, so they are not listed.
  WriteFile(root_ + "/A*B.TXT", "x");
  WriteFile(root_ + "/Q?.TXT", "x");
  WriteFile(root_ + "/PLAIN.TXT", "x");
  std::vector<DirEntry> entries;
  ASSERT_EQ(drives_.List("C:\\", &entries), host::Error::kNone);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  // PIPE.CTL is missing from the list as well, being neither a regular file nor a directory.
  EXPECT_EQ(names, std::vector<std::string>{"PLAIN.TXT"});
}

// Two DOS paths are the same file when they lead to one host file, whatever the drive letter,
// spelling, hard link or symbolic link used. D: is mapped to the directory of C: to give that file
// a second letter.
TEST_F(DriveTableTest, SameDosFileSeesOneFileBehindEveryName) {
  Map('D', {{root_, false, ""}});
  Map('E',
      {{MakeImage("e.img", "", {{"F.TXT", "f"}, {"G.TXT", "g"}}), true, ""}});
  WriteFile(root_ + "/F.TXT", "f");
  // Holds the same text as F.TXT but must count as another file, so comparing contents would not
  // pass. F.TXT on the image of E: makes the same point across media.
  WriteFile(root_ + "/OTHER.TXT", "f");
  ASSERT_EQ(link((root_ + "/F.TXT").c_str(), (root_ + "/G.TXT").c_str()), 0);
  ASSERT_EQ(symlink("F.TXT", (root_ + "/H.TXT").c_str()), 0);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\F.TXT", "c:\\f.txt", true},
      {"C:\\F.TXT", "C:\\.\\F.TXT", true},
      {"C:\\F.TXT", "D:\\F.TXT", true},
      {"C:\\F.TXT", "C:\\G.TXT", true},
      {"C:\\F.TXT", "C:\\H.TXT", true},
      {"C:\\H.TXT", "C:\\F.TXT", true},
      {"C:\\F.TXT", "C:\\OTHER.TXT", false},
      {"C:\\F.TXT", "C:\\NONE.TXT", false},
      {"C:\\NONE.TXT", "C:\\F.TXT", false},
      {"C:\\F.TXT", "E:\\F.TXT", false},
      {"E:\\F.TXT", "e:\\f.txt", true},
      {"E:\\F.TXT", "E:\\G.TXT", false},
  };
  // Rows with a missing file expect false in either order: a path that leads nowhere is not the
  // same as anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(SameDosFile(drives_, c.a, c.b), c.same);
    // With b open, as a copy asks before writing a onto it.
    std::unique_ptr<File> b;
    // When b cannot be opened, as with NONE.TXT, the form that takes an open file is skipped for
    // that row.
    if (drives_.OpenRead(c.b, &b).ok()) {
      EXPECT_EQ(SameDosFile(drives_, c.a, c.b, *b), c.same);
    }
  }
}

// A bare host rename of NEW.TMP onto the target would fail here in two ways: the result would
// carry the permissions of NEW.TMP, and a link would be replaced by a plain file.
TEST_P(DriveTableLookup, ReplaceKeepsTheFileItReplaces) {
  // A rewritten file keeps its permissions and owner, and a link keeps
  // leading to the file that now holds the new text.
  ASSERT_EQ(mkdir((root_ + "/REAL").c_str(), 0755), 0);
  WriteFile(root_ + "/REAL/SYSTEM.INI", "old");
  ASSERT_EQ(chmod((root_ + "/REAL/SYSTEM.INI").c_str(), 0640), 0);
  // Giving a file to another user takes root, so the owner is set and compared just when the test
  // runs as root.
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((root_ + "/REAL/SYSTEM.INI").c_str(), 1234, 4321), 0);
  }
  ASSERT_EQ(symlink("REAL/SYSTEM.INI", (root_ + "/LINK.INI").c_str()), 0);
  struct Case {
    const char* to;  // DOS path replaced
    const char* text;
  } cases[] = {{"C:\\REAL\\system.ini", "direct"},
               {"C:\\link.ini", "through the link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // NEW.TMP is written anew for each row because Replace uses it up; the check after the loop
    // confirms that it is gone.
    WriteFile(root_ + "/NEW.TMP", c.text);
    ASSERT_EQ(drives_.Replace("C:\\NEW.TMP", c.to), host::Error::kNone);
    EXPECT_EQ(test_util::ReadHostFile(root_ + "/REAL/SYSTEM.INI"), c.text);
    struct stat st;
    // lstat looks at the link itself and shows that it is still a link, while the stat below
    // follows the path to the file with the text.
    ASSERT_EQ(lstat((root_ + "/LINK.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((root_ + "/REAL/SYSTEM.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 4321u);
    }
  }
  EXPECT_EQ(access((root_ + "/NEW.TMP").c_str(), F_OK), -1);
}

// Calls ReplaceHostFile directly, without a drive table. A rename cannot cross file systems, so
// the new text has to reach the target another way, still keeping its permissions and the link.
TEST(ReplaceHostFileTest, LinkToAnotherFileSystemIsReplacedAtItsTarget) {
  // The file a link leads to lies on another file system than the new text,
  // so no rename reaches it from there.
  char here[] = "/tmp/replace_test.XXXXXX";
  // Arrays and not string constants, because mkdtemp writes the chosen name over the X characters
  // in place.
  char there[] = "/dev/shm/replace_test.XXXXXX";
  ASSERT_NE(mkdtemp(here), nullptr);
  ASSERT_NE(mkdtemp(there), nullptr);
  struct stat a, b;
  ASSERT_EQ(stat(here, &a), 0);
  ASSERT_EQ(stat(there, &b), 0);
  std::string link = std::string(here) + "/WIN.INI";
  std::string target = std::string(there) + "/win.ini";
  std::string fresh = std::string(here) + "/VR000001";
  // Where both directories are on one device the case cannot be set up. They are removed first, as
  // GTEST_SKIP returns from the test at once.
  if (a.st_dev == b.st_dev) {
    std::filesystem::remove_all(here);
    std::filesystem::remove_all(there);
    GTEST_SKIP() << "/tmp and /dev/shm are one file system";
  }
  WriteFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  WriteFile(fresh, "new text");
  EXPECT_EQ(ReplaceHostFile(fresh, link), host::Error::kNone);
  EXPECT_EQ(test_util::ReadHostFile(target), "new text");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing is left behind on either side.
  auto count = [](const char* dir) {
    // A directory_iterator leaves out "." and "..", so a directory with one file counts as 1 and a
    // leftover temporary file would make it 2.
    auto it = std::filesystem::directory_iterator(dir);
    return std::distance(begin(it), end(it));
  };
  EXPECT_EQ(count(here), 1);   // the link
  EXPECT_EQ(count(there), 1);  // its target
  std::filesystem::remove_all(here);
  std::filesystem::remove_all(there);
}

// Locate answers what AbsolutePath, HostPath and Stat answer; a Create
// right after the Locate of a missing path makes it where the Locate found
// its parent, unless someone changed the parent in between.
TEST_P(DriveTableLookup, LocateThenCreateSeesChangesInBetween) {
  Mkdir("Sub");
  WriteFile(root_ + "/Sub/there.txt", "t");
  usleep(30000);  // the directory's times now lie behind the clock's tick
  Location where;
  ASSERT_TRUE(drives_.Locate("C:\\SUB\\THERE.TXT", &where));
  EXPECT_EQ(where.dos, "C:\\Sub\\there.txt");
  EXPECT_EQ(where.host, root_ + "/Sub/there.txt");
  EXPECT_EQ(where.error, host::Error::kNone);
  EXPECT_EQ(where.status.size, 1);
  // A missing file and an unmapped drive are told apart: here Locate returns true and puts the
  // reason in where.error, while Q: below makes the call itself return false.
  ASSERT_TRUE(drives_.Locate("C:\\NONE\\X.TXT", &where));
  EXPECT_EQ(where.error, host::Error::kNotFound);
  EXPECT_FALSE(drives_.Locate("Q:\\X", &where));

  struct Case {
    const char* name;
    // What happens between the Locate and the Create: on the host, or
    // through the drives.
    void (*between)(DriveTableTest* test, const std::string& sub);
    const char* lands_on;  // the host name the Create writes
  } cases[] = {
      {"nothing", nullptr, "NEW1.TXT"},
      {"another program makes the name",
       [](DriveTableTest*, const std::string& sub) {
         WriteFile(sub + "/new2.txt", "theirs");
       },
       "new2.txt"},
      {"another program moves the directory away",
       [](DriveTableTest*, const std::string& sub) {
         // The old directory lives on as Sub-old and an empty Sub takes its name. A Create that
         // still held the parent found by Locate would write into Sub-old, and the read through
         // the path of Sub would fail.
         ASSERT_EQ(rename(sub.c_str(), (sub + "-old").c_str()), 0);
         ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
       },
       "NEW3.TXT"},
  };
  const std::string sub = root_ + "/Sub";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parent spelled as on disk, as a copy names its destination.
    std::string dos = "C:\\Sub\\NEW" + std::to_string(++n) + ".TXT";
    ASSERT_TRUE(drives_.Locate(dos, &where));
    ASSERT_EQ(where.error, host::Error::kNotFound);
    if (c.between) c.between(this, sub);
    std::unique_ptr<File> file;
    ASSERT_EQ(drives_.Create(dos, false, &file), host::Error::kNone);
    ASSERT_EQ(file->Write("ours", 4), 4);
    file.reset();
    EXPECT_EQ(test_util::ReadHostFile(sub + "/" + c.lands_on), "ours");
    DIR* d = opendir(sub.c_str());
    // Counts the entries that equal the name when case is ignored. A Create that missed new2.txt
    // and made NEW2.TXT beside it would give 2.
    int variants = 0;
    while (dirent* e = readdir(d))
      variants += strcasecmp(e->d_name, c.lands_on) == 0;
    closedir(d);
    EXPECT_EQ(variants, 1);
  }
}

// A path located twice in a row is answered once from the first lookup; any
// other call in between, or a third lookup, looks again and sees what changed.
TEST_P(DriveTableLookup, ARepeatedLocateSeesWhatChangedSinceTheFirst) {
  Mkdir("Sub");
  const std::string host = root_ + "/Sub/New.txt";
  struct Case {
    const char* name;
    void (*between)(const std::string& host);
    const char* dos_after;  // what the third lookup must see (nullptr: none)
  } cases[] = {
      {"another program makes it",
       [](const std::string& host) { WriteFile(host, "x"); },
       "C:\\Sub\\New.txt"},
      {"another program removes it",
       [](const std::string& host) { ASSERT_EQ(unlink(host.c_str()), 0); },
       nullptr},
  };
  // The order of the rows matters: the first begins without the file and makes it, the second
  // begins with that file and removes it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Location first, second, third;
    // Takes the place of the answer the previous row's third lookup left behind; without it the
    // next line could be served from that and not from the disk.
    ASSERT_TRUE(drives_.Locate("C:\\SUB", &first));  // another path first
    ASSERT_TRUE(drives_.Locate("C:\\SUB\\NEW.TXT", &first));
    // Served from the kept answer, which is used up by it. That is why the third lookup goes to
    // the disk although no other call through the drives comes in between.
    ASSERT_TRUE(drives_.Locate("C:\\SUB\\NEW.TXT", &second));
    EXPECT_EQ(second.dos, first.dos);
    EXPECT_EQ(second.host, first.host);
    EXPECT_EQ(second.error, first.error);
    c.between(host);
    ASSERT_TRUE(drives_.Locate("C:\\SUB\\NEW.TXT", &third));
    EXPECT_EQ(third.error.ok(), c.dos_after != nullptr);
    if (c.dos_after) {
      EXPECT_EQ(third.dos, c.dos_after);
    }
  }
  // A call through the drives between two lookups drops the first answer.
  Location before, after;
  ASSERT_TRUE(drives_.Locate("C:\\SUB\\OTHER.TXT", &before));
  EXPECT_EQ(before.error, host::Error::kNotFound);
  std::unique_ptr<File> file;
  // Create drops the kept answer on its way to the medium. Otherwise the lookup below would repeat
  // the kNotFound of the one above.
  ASSERT_EQ(drives_.Create("C:\\SUB\\OTHER.TXT", true, &file),
            host::Error::kNone);
  ASSERT_TRUE(drives_.Locate("C:\\SUB\\OTHER.TXT", &after));
  EXPECT_EQ(after.error, host::Error::kNone);
}

// Files made one after the other in one directory go where its path leads
// now: a rename through the drives of a directory above it, or another
// program putting a new directory in its place, is followed.
TEST_P(DriveTableLookup, FilesInOneDirectoryFollowChangesOfItsPath) {
  Mkdir("A");
  Mkdir("A/B");
  struct Case {
    const char* name;
    void (*between)(DriveTable* drives, const std::string& root);
    const char* lands_in;  // host directory of the next file, nullptr: none
  } cases[] = {
      {"nothing", nullptr, "A/B"},
      {"the drives rename the directory above",
       [](DriveTable* drives, const std::string&) {
         // After this C:\A no longer exists, so the next Create must fail. If it succeeded, the
         // file would have gone into the renamed directory by way of something remembered.
         ASSERT_EQ(drives->Rename("C:\\A", "C:\\X"), host::Error::kNone);
       },
       nullptr},
      {"another program replaces the directory",
       [](DriveTable*, const std::string& root) {
         // The path exists again after the change but names another directory: the second file
         // belongs in the new B, while the first moved along into A/old.
         ASSERT_EQ(rename((root + "/A/B").c_str(), (root + "/A/old").c_str()),
                   0);
         ASSERT_EQ(mkdir((root + "/A/B").c_str(), 0700), 0);
       },
       "A/B"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "F" + std::to_string(++n);
    // A file there first, as a copy makes them, then the change.
    std::unique_ptr<File> file;
    ASSERT_EQ(drives_.Create("C:\\A\\B\\" + name + ".ONE", true, &file),
              host::Error::kNone);
    file.reset();
    if (c.between) c.between(&drives_, root_);
    host::Error made =
        drives_.Create("C:\\A\\B\\" + name + ".TWO", true, &file);
    file.reset();
    EXPECT_EQ(made.ok(), c.lands_in != nullptr);
    if (c.lands_in) {
      EXPECT_EQ(access((root_ + "/" + c.lands_in + "/" + name + ".TWO").c_str(),
                       F_OK),
                0);
    }
    // What was moved away got nothing.
    EXPECT_EQ(access((root_ + "/X/B/" + name + ".TWO").c_str(), F_OK), -1);
    EXPECT_EQ(access((root_ + "/A/old/" + name + ".TWO").c_str(), F_OK), -1);
    // Undoes the rename of the second row on the host, since the row after it needs C:\A\B again.
    if (access((root_ + "/X").c_str(), F_OK) == 0) {
      ASSERT_EQ(rename((root_ + "/X").c_str(), (root_ + "/A").c_str()), 0);
    }
  }
}

// Goes through the calls that write and checks on the host that a name differing just in case is
// the same file: it is truncated, replaced or refused, and no second spelling appears beside it.
TEST_P(DriveTableLookup, WritesLandOnExistingSpelling) {
  WriteFile(root_ + "/config.sys", "old");
  WriteFile(root_ + "/new.tmp", "new");
  std::unique_ptr<File> file;
  ASSERT_EQ(drives_.Create("C:\\README.TXT", true, &file), host::Error::kNone);
  ASSERT_EQ(file->Write("abc", 3), 3);
  file.reset();
  EXPECT_EQ(drives_.Create("C:\\readme.txt", true, &file),
            host::Error::kExists);
  ASSERT_EQ(drives_.Create("C:\\readme.txt", false, &file),
            host::Error::kNone);  // truncates
  file.reset();
  // The "abc" written above is gone and the file is still README.TXT, so the second Create took
  // the existing file and kept its name.
  EXPECT_EQ(test_util::ReadHostFile(root_ + "/README.TXT"), "");

  ASSERT_EQ(drives_.Replace("C:\\NEW.TMP", "C:\\CONFIG.SYS"),
            host::Error::kNone);
  // Replace moves the text but not the name: config.sys keeps its spelling and takes over what
  // new.tmp held.
  EXPECT_EQ(test_util::ReadHostFile(root_ + "/config.sys"), "new");
  EXPECT_EQ(access((root_ + "/CONFIG.SYS").c_str(), F_OK), -1);
  EXPECT_EQ(access((root_ + "/new.tmp").c_str(), F_OK), -1);

  // Rename refuses a target that exists, in any spelling, where Replace above overwrites it.
  EXPECT_EQ(drives_.Rename("C:\\README.TXT", "C:\\Config.Sys"),
            host::Error::kExists);
  // Ignoring case, the target is the source itself. It must not count as an existing file in the
  // way, or a name's case could never be changed.
  ASSERT_EQ(drives_.Rename("C:\\README.TXT", "C:\\Readme.Txt"),
            host::Error::kNone);  // case only
  EXPECT_EQ(access((root_ + "/Readme.Txt").c_str(), F_OK), 0);
  ASSERT_EQ(drives_.MakeDirectory("C:\\Sub"), host::Error::kNone);
  EXPECT_EQ(drives_.MakeDirectory("C:\\SUB"), host::Error::kExists);
  // SUB is looked up and leads to Sub, while the new last component keeps the spelling it was
  // given.
  ASSERT_EQ(drives_.Rename("C:\\readme.txt", "C:\\SUB\\MOVED.TXT"),
            host::Error::kNone);
  EXPECT_EQ(access((root_ + "/Sub/MOVED.TXT").c_str(), F_OK), 0);
  EXPECT_EQ(drives_.Create("C:\\NONE\\X.TXT", false, &file),
            host::Error::kNotFound);
  EXPECT_EQ(drives_.Rename("C:\\NONE.TXT", "C:\\X.TXT"),
            host::Error::kNotFound);

  ASSERT_EQ(drives_.SetModTime("C:\\sub\\moved.txt", 1600000000),
            host::Error::kNone);
  FileStatus status;
  ASSERT_EQ(drives_.Stat("C:\\SUB\\MOVED.TXT", &status), host::Error::kNone);
  EXPECT_EQ(status.mtime, 1600000000);
  ASSERT_EQ(drives_.Remove("C:\\SUB\\MOVED.TXT"), host::Error::kNone);
  EXPECT_EQ(drives_.Remove("C:\\SUB\\MOVED.TXT"), host::Error::kNotFound);
  // The directory is empty by now, so this fails because Remove does not take directories and not
  // because of anything inside.
  EXPECT_NE(drives_.Remove("C:\\SUB"), host::Error::kNone);
}

// Read-only shows in what the host permits, the other attributes in the extended attribute
// user.DOSATTRIB. The first half can therefore run on file systems without user extended
// attributes, and the rest is skipped there.
TEST_P(DriveTableLookup, AttributesLiveInPermissionsAndExtendedAttribute) {
  WriteFile(root_ + "/F.TXT", "x");
  std::unique_ptr<File> file;
  FileStatus status;
  ASSERT_EQ(drives_.SetAttributes("C:\\F.TXT", kReadOnly), host::Error::kNone);
  ASSERT_EQ(drives_.Stat("C:\\F.TXT", &status), host::Error::kNone);
  EXPECT_EQ(status.attributes, kReadOnly);
  // Permission bits do not stop root, so when the test runs as root the refusal has to come from a
  // check of the drives' own.
  EXPECT_EQ(drives_.Create("C:\\F.TXT", false, &file),
            host::Error::kAccessDenied);
  EXPECT_EQ(drives_.OpenReadWrite("C:\\F.TXT", &file),
            host::Error::kAccessDenied);
  EXPECT_EQ(drives_.Remove("C:\\F.TXT"), host::Error::kAccessDenied);
  EXPECT_EQ(test_util::ReadHostFile(root_ + "/F.TXT"), "x");
  // Clearing the attribute has to make the file writable again; the further steps set attributes
  // on the same file.
  ASSERT_EQ(drives_.SetAttributes("C:\\F.TXT", 0), host::Error::kNone);
  ASSERT_EQ(drives_.Stat("C:\\F.TXT", &status), host::Error::kNone);
  EXPECT_EQ(status.attributes, 0);

  if (drives_.SetAttributes("C:\\F.TXT", kHidden | kArchive))
    GTEST_SKIP() << "no user extended attributes here";
  // Filled with zeros and read with one byte held back, because getxattr does not end the value
  // with a NUL. It returns the length of the value, 4 for "0x22".
  char text[16] = {0};
  ASSERT_EQ(getxattr((root_ + "/F.TXT").c_str(), "user.DOSATTRIB", text,
                     sizeof text - 1),
            4);
  // The value is text, a hexadecimal number that holds kHidden and kArchive together.
  EXPECT_STREQ(text, "0x22");
  ASSERT_EQ(drives_.Stat("C:\\F.TXT", &status), host::Error::kNone);
  EXPECT_EQ(status.attributes, kHidden | kArchive);
  ASSERT_EQ(drives_.MakeDirectory("C:\\HID"), host::Error::kNone);
  ASSERT_EQ(drives_.SetAttributes("C:\\HID", kHidden), host::Error::kNone);
  ASSERT_EQ(symlink("F.TXT", (root_ + "/LINK.TXT").c_str()), 0);
  // A listing reads them too, those of a link's file for the link.
  std::vector<DirEntry> entries;
  ASSERT_EQ(drives_.List("C:\\", &entries), host::Error::kNone);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "F.TXT");
  EXPECT_EQ(entries[0].status.attributes, kHidden | kArchive);
  EXPECT_EQ(entries[1].name, "HID");
  // kDirectory was not set by the test; it is reported in addition because HID is a directory.
  EXPECT_EQ(entries[1].status.attributes, kHidden | kDirectory);
  EXPECT_EQ(entries[2].name, "LINK.TXT");
  EXPECT_EQ(entries[2].status.attributes, kHidden | kArchive);
}

// Map opens the image without asking for writing. Reading, listing, label and free space work as
// on other media, and each write has to end in kReadOnly.
TEST_F(DriveTableTest, ImageMediaAreReadOnly) {
  // At 20000 bytes the file takes up 40 sectors, so reading it to the end means following its
  // chain of clusters through the FAT.
  std::string content = Pattern(20000, 7);
  std::string img =
      MakeImage("disk.img", "DISK1",
                {{"SETUP.EXE", content}, {"DATA/B.DAT", "b"}, {"A.TXT", "a"}});
  Map('A', {{img, true, ""}});
  std::vector<DirEntry> entries;
  ASSERT_EQ(drives_.List("A:\\", &entries), host::Error::kNone);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  // The order is that of the directory in the image, which is the order the files were copied in.
  // Unlike a host directory's listing, it is not sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"SETUP.EXE", "DATA", "A.TXT"}));
  ASSERT_EQ(drives_.List("a:data", &entries), host::Error::kNone);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[2].name, "B.DAT");

  std::unique_ptr<File> file;
  ASSERT_EQ(drives_.OpenRead("A:\\setup.exe", &file), host::Error::kNone);
  std::string got;
  ASSERT_TRUE(test_util::ReadToEnd(file.get(), &got));
  EXPECT_TRUE(got == content);
  EXPECT_EQ(drives_.OpenRead("A:\\DATA", &file), host::Error::kIsADirectory);
  FileStatus status;
  ASSERT_EQ(drives_.Stat("A:\\", &status), host::Error::kNone);
  EXPECT_TRUE(status.directory);
  // The second ".." is applied at the root and changes nothing, so the path comes down to
  // A:\A.TXT.
  ASSERT_EQ(drives_.Stat("A:\\DATA\\..\\..\\A.TXT", &status),
            host::Error::kNone);
  EXPECT_EQ(status.size, 1);
  EXPECT_EQ(drives_.Stat("A:\\A.TX?", &status), host::Error::kNotFound);
  std::string text;
  // A file inside an image has no host file of its own, so there is no path to give.
  EXPECT_FALSE(drives_.HostPath("A:\\A.TXT", &text));
  ASSERT_TRUE(drives_.VolumeLabel(kA, &text));
  EXPECT_EQ(text, "DISK1");
  Allocation a;
  ASSERT_TRUE(drives_.FreeSpace(kA, &a));
  EXPECT_EQ(a.bytes_per_sector, 512u);
  // A floppy of this size has 2880 sectors. Less 1 boot sector, 2 FATs of 9 sectors and 14 sectors
  // of root directory, that leaves 2847, at one sector to a unit.
  EXPECT_EQ(a.total_units, 2847u);
  // 20000 bytes need 39.06 sectors and so take 40 units; the directory and the two one-byte files
  // take one unit each.
  EXPECT_EQ(a.free_units,
            2847u - 40 - 3);  // SETUP.EXE, then DATA, B.DAT and A.TXT

  struct Write {
    const char* name;
    std::function<host::Error()> call;
  } writes[] = {
      {"Create", [&] { return drives_.Create("A:\\NEW.TXT", false, &file); }},
      {"Create existing",
       [&] { return drives_.Create("A:\\A.TXT", false, &file); }},
      {"OpenReadWrite",
       [&] { return drives_.OpenReadWrite("A:\\A.TXT", &file); }},
      {"SetModTime", [&] { return drives_.SetModTime("A:\\A.TXT", 0); }},
      {"SetAttributes", [&] { return drives_.SetAttributes("A:\\A.TXT", 0); }},
      {"Remove", [&] { return drives_.Remove("A:\\A.TXT"); }},
      {"Rename", [&] { return drives_.Rename("A:\\A.TXT", "A:\\B.TXT"); }},
      {"Replace",
       [&] { return drives_.Replace("A:\\A.TXT", "A:\\SETUP.EXE"); }},
      {"MakeDirectory", [&] { return drives_.MakeDirectory("A:\\NEWDIR"); }},
  };
  // The error is the same whether the name exists or not, so a caller learns that the medium
  // cannot be written and not that a file is missing.
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.call(), host::Error::kReadOnly);
  }
}

TEST_F(DriveTableTest, UnmappedDriveTouchesNothing) {
  std::unique_ptr<File> file;
  FileStatus status;
  std::vector<DirEntry> entries;
  struct Call {
    const char* name;
    std::function<host::Error()> call;
  } calls[] = {
      {"OpenRead", [&] { return drives_.OpenRead("Q:\\X", &file); }},
      {"Create", [&] { return drives_.Create("Q:\\X", false, &file); }},
      {"OpenReadWrite", [&] { return drives_.OpenReadWrite("Q:\\X", &file); }},
      {"Stat", [&] { return drives_.Stat("Q:\\", &status); }},
      {"List", [&] { return drives_.List("Q:\\", &entries); }},
      {"SetModTime", [&] { return drives_.SetModTime("Q:\\X", 0); }},
      {"SetAttributes", [&] { return drives_.SetAttributes("Q:\\X", 0); }},
      {"Remove", [&] { return drives_.Remove("Q:\\X"); }},
      {"Rename", [&] { return drives_.Rename("Q:\\X", "Q:\\Y"); }},
      {"Replace", [&] { return drives_.Replace("Q:\\X", "Q:\\Y"); }},
      {"MakeDirectory", [&] { return drives_.MakeDirectory("Q:\\X"); }},
      {"relative, current drive A: unmapped",
       [&] { return drives_.Stat("X", &status); }},
  };
  // The last row has no drive letter. A: is current from the start and the fixture maps just C:,
  // so the path fails like those on Q:.
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), host::Error::kNoDrive);
  }
  std::string text;
  Allocation a;
  // Q is the 17th letter. The calls that take a number have to refuse it as the path calls refuse
  // "Q:".
  EXPECT_FALSE(drives_.IsMapped(17));
  EXPECT_FALSE(drives_.SelectDrive(17));
  EXPECT_FALSE(drives_.VolumeLabel(17, &text));
  EXPECT_FALSE(drives_.FreeSpace(17, &a));
  EXPECT_FALSE(drives_.CurrentDirectory(17, &text));
  EXPECT_FALSE(drives_.ChangeDirectory("Q:\\"));
  EXPECT_FALSE(drives_.HostPath("Q:\\X", &text));
  EXPECT_FALSE(drives_.AbsolutePath("Q:\\X", &text));
  // The source is on a mapped drive, so the error comes from the target. An unmapped target is
  // reported as kNoDrive, before the drives are compared for kCrossDrive.
  EXPECT_EQ(drives_.Rename("C:\\X", "Q:\\X"), host::Error::kNoDrive);
}

TEST_F(DriveTableTest, CurrentDriveAndDirectories) {
  Mkdir("APPS");
  std::string d = dir_ / "d";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  Map('D', {{d, false, "DATA"}});
  EXPECT_EQ(drives_.CurrentDrive(), kA);  // the default, mapped or not
  std::string text;
  ASSERT_TRUE(drives_.CurrentDirectory(kC, &text));
  EXPECT_EQ(text, "C:\\");
  // A relative path means what the current directory and drive say now.
  ASSERT_TRUE(drives_.AbsolutePath("C:X.TXT", &text));
  EXPECT_EQ(text, "C:\\X.TXT");
  ASSERT_TRUE(drives_.ChangeDirectory("c:apps"));
  // The same text as in the line above, now read against the new directory. If the parsed path
  // were still remembered, the answer would be C:\APPS. The last "apps" keeps its spelling because
  // nothing of that name exists there.
  ASSERT_TRUE(drives_.AbsolutePath("c:apps", &text));
  EXPECT_EQ(text, "C:\\APPS\\apps");
  // Changing the directory of C: does not make C: the current drive; the two are kept apart as in
  // DOS.
  EXPECT_EQ(drives_.CurrentDrive(), kA);
  ASSERT_TRUE(drives_.CurrentDirectory(kC, &text));
  EXPECT_EQ(text, "C:\\APPS");
  ASSERT_TRUE(drives_.SelectDrive(kC));
  ASSERT_TRUE(drives_.AbsolutePath("X.TXT", &text));
  EXPECT_EQ(text, "C:\\APPS\\X.TXT");
  ASSERT_TRUE(drives_.SelectDrive(4));
  // "X.TXT" was asked for on C: just before, so this shows that SelectDrive drops what was
  // remembered of it.
  ASSERT_TRUE(drives_.AbsolutePath("X.TXT", &text));
  EXPECT_EQ(text, "D:\\X.TXT");
  // A change that fails must leave the old directory in place, which the next lines confirm.
  EXPECT_FALSE(drives_.ChangeDirectory("C:\\NONE"));
  ASSERT_TRUE(drives_.CurrentDirectory(kC, &text));
  EXPECT_EQ(text, "C:\\APPS");
  ASSERT_TRUE(drives_.SelectDrive(4));
  // Drive 0 stands for the current drive, here D:, in this call and in VolumeLabel below.
  ASSERT_TRUE(drives_.CurrentDirectory(0, &text));
  EXPECT_EQ(text, "D:\\");
  ASSERT_TRUE(drives_.VolumeLabel(0, &text));
  EXPECT_EQ(text, "DATA");
  ASSERT_TRUE(drives_.AbsolutePath("C:X.TXT", &text));
  EXPECT_EQ(text, "C:\\APPS\\X.TXT");

  Allocation a;
  ASSERT_TRUE(drives_.FreeSpace(kC, &a));
  EXPECT_GT(a.free_units, 0u);
  // Widened to 64 bits before multiplying, so that a size past the limit cannot wrap round and
  // seem to fit.
  EXPECT_LE(uint64_t{a.bytes_per_sector} * a.sectors_per_unit * a.free_units,
            0x7FFFFFFFu);
  EXPECT_LE(uint64_t{a.bytes_per_sector} * a.sectors_per_unit * a.total_units,
            0x7FFFFFFFu);
}

// Plays sequences of disk prompts and checks which medium is in the drive after each. The tables
// go by label; a second part goes by a marker file, since unlabelled media cannot be told apart by
// label.
TEST_F(DriveTableTest, DiskChangerFindsLabelsAndFeedsUnlabelledInOrder) {
  std::string d1 = MakeImage("1.img", "DISK1", {{"ONE", "1"}});
  std::string d2 = MakeImage("2.img", "DISK2", {{"TWO", "2"}});
  std::string d3 = MakeImage("3.img", "DISK3", {{"THREE", "3"}});
  std::string u1 = dir_ / "u1", u2 = dir_ / "u2", u3 = dir_ / "u3";
  for (const std::string& u : {u1, u2, u3}) mkdir(u.c_str(), 0700);

  struct Step {
    const char* disk;      // name of the disk the prompt asks for
    const char* expected;  // label the prompt asks for
    const char* inserted;  // label of the medium in the drive afterwards
  };
  struct Case {
    const char* name;
    std::vector<MediumSource> media;
    std::vector<Step> steps;
  } cases[] = {
      {"labelled set in any order",
       {{d3, true, ""}, {d1, true, ""}, {d2, true, ""}},
       {{"One", "DISK1", "DISK1"},
        {"Two", "disk2", "DISK2"},
        {"Three", "DISK3", "DISK3"},
        {"Three", "DISK3", "DISK3"},
        {"One again", "DISK1", "DISK1"}}},
      {"wrong disk prompt answered again tries the next",
       {{d1, true, ""}, {d2, true, ""}, {d3, true, ""}},
       {{"One", "", "DISK1"},
        {"One", "", "DISK2"},
        {"One", "", "DISK3"},
        {"One", "", "DISK1"}}},
      {"unlabelled media in order",
       {{u1, false, ""}, {u2, false, ""}, {u3, false, ""}},
       {{"One", "X", ""}, {"One", "X", ""}, {"One", "X", ""}}},
      {"directory labels",
       {{u1, false, "FIRST"}, {u2, false, "SECOND"}},
       {{"One", "SECOND", "SECOND"},
        {"Two", "SECOND", "SECOND"},
        {"Three", "", "FIRST"},
        {"Four", "none", "SECOND"}}},
      {"a name asked for again with another label is a new disk",
       {{u1, false, "FIRST"}, {u2, false, "SECOND"}},
       {{"One", "FIRST", "FIRST"}, {"One", "SECOND", "SECOND"}}},
  };
  // In the first row the media are DISK3, DISK1, DISK2. The prompt for DISK1 starts at index 0 and
  // finds it at 1; "disk2" starts at 2 and fits at once; DISK3 starts at (2 + 1) % 3 = 0. The
  // later prompts find remembered disks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mapping A: again replaces the whole drive, so each row starts with its first medium inserted
    // and no disks remembered.
    Map('A', c.media);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      drives_.DiskPromptAnswered(kA, c.steps[i].disk, c.steps[i].expected);
      // Preset to a text no medium carries, so an empty label that was really reported differs
      // from one never written.
      std::string label = "unset";
      ASSERT_TRUE(drives_.VolumeLabel(kA, &label));
      EXPECT_EQ(label, c.steps[i].inserted);
    }
  }

  // Unlabelled directories, told apart by a file on each: new disks come
  // in order from the first, which the first answer keeps; a disk asked for
  // again gets the medium it had, and the next new disk follows the last
  // new one. A disk without a name is never taken for another.
  WriteFile(u1 + "/M1", "");
  WriteFile(u2 + "/M2", "");
  WriteFile(u3 + "/M3", "");
  Map('A', {{u1, false, ""}, {u2, false, ""}, {u3, false, ""}});
  const struct {
    const char* disk;
    const char* marker;
  } asked[] = {{"DISK 1", "M1"}, {"DISK 2", "M2"}, {"DISK 1", "M1"},
               {"DISK 3", "M3"}, {"disk 2", "M2"}, {"", "M1"},
               {"", "M2"},       {"DISK 3", "M3"}};
  // Worked through: DISK 1 and DISK 2 take media 0 and 1. DISK 1 returns to 0 but the last new
  // disk stays 1, so DISK 3 takes 2. The two nameless disks are new each time and take 0 and 1,
  // and DISK 3 still gets 2 back.
  for (const auto& a : asked) {
    SCOPED_TRACE(a.disk);
    drives_.DiskPromptAnswered(kA, a.disk, "");
    FileStatus status;
    EXPECT_EQ(drives_.Stat(std::string("A:\\") + a.marker, &status),
              host::Error::kNone);
  }

  // A drive with one medium never changes; a changed disk starts at its root.
  Map('B', {{d1, true, ""}});
  drives_.DiskPromptAnswered(2, "Two", "DISK2");
  drives_.DiskPromptAnswered(2, "Two", "DISK2");
  std::string label;
  ASSERT_TRUE(drives_.VolumeLabel(2, &label));
  EXPECT_EQ(label, "DISK1");
  mkdir((u1 + "/SUB").c_str(), 0700);
  Map('A', {{u1, false, ""}, {u2, false, ""}});
  ASSERT_TRUE(drives_.ChangeDirectory("A:\\SUB"));
  // The first answer keeps the medium that is in, so the directory SUB survives it. The second one
  // changes to the other medium, and the directory goes back to the root.
  drives_.DiskPromptAnswered(kA, "One", "");
  ASSERT_TRUE(drives_.AbsolutePath("A:X", &label));
  EXPECT_EQ(label, "A:\\SUB\\X");
  drives_.DiskPromptAnswered(kA, "Two", "");
  ASSERT_TRUE(drives_.CurrentDirectory(kA, &label));
  EXPECT_EQ(label, "A:\\");
  // The same text as before the change of disk, so it also shows that the parsed path was dropped
  // along with the old directory.
  ASSERT_TRUE(drives_.AbsolutePath("A:X", &label));
  EXPECT_EQ(label, "A:\\X");
}

TEST_F(DriveTableTest, ParsesMappings) {
  std::string img = dir_ / "x.img";
  // An empty file will do: parsing asks the host just whether the name is a regular file and does
  // not open the image.
  WriteFile(img, "");
  std::string d = dir_ / "d@home";
  mkdir(d.c_str(), 0700);
  struct Case {
    std::string text;
    bool ok;
    char letter;
    std::vector<MediumSource> sources;
  } cases[] = {
      {"a:=" + img + "," + root_ + "@LBL",
       true,
       'A',
       {{img, true, ""}, {root_, false, "LBL"}}},
      {"C:=" + d,
       true,
       'C',
       {{d, false, ""}}},  // an existing name with '@' is whole
      {"D:=" + d + "@X", true, 'D', {{d, false, "X"}}},
      {"E:=missing/dir", true, 'E', {{"missing/dir", false, ""}}},
      {"A=" + img, false, 0, {}},
      {"1:=" + img, false, 0, {}},
      {"A:=", false, 0, {}},
      {"A:=" + img + ",,", false, 0, {}},
      {"A:=" + img + "@LBL", false, 0, {}},
      {"A:=" + root_ + "@TWELVECHARSX", false, 0, {}},
  };
  // The rows that fail cover a missing colon, a digit as the drive, an empty source alone and
  // after a comma, a label on an image file, and a label of 12 characters where 11 are allowed. A
  // directory that does not exist still parses.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char letter = 0;
    std::vector<MediumSource> sources;
    std::string err;
    ASSERT_EQ(ParseMapping(c.text, &letter, &sources, &err), c.ok) << err;
    if (!c.ok) {
      EXPECT_FALSE(err.empty());
      continue;
    }
    EXPECT_EQ(letter, c.letter);
    ASSERT_EQ(sources.size(), c.sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(sources[i].path, c.sources[i].path);
      EXPECT_EQ(sources[i].image, c.sources[i].image);
      EXPECT_EQ(sources[i].label, c.sources[i].label);
    }
  }
}

TEST_F(DriveTableTest, MapChecksSources) {
  std::string err;
  std::string missing = dir_ / "new/drive_c";
  // Parsing lets a missing directory through, so opening it is where it has to be refused, with
  // the path in the message.
  EXPECT_FALSE(MapDrive(&drives_, 'E', {{missing, false, ""}}, &err));
  EXPECT_NE(err.find(missing), std::string::npos);
  std::string bad = dir_ / "bad.img";
  // A regular file filled with zeros passes as an image by its kind but holds no volume, so
  // opening it has to fail on the content.
  WriteFile(bad, std::string(2048, '\0'));
  EXPECT_FALSE(MapDrive(&drives_, 'F', {{bad, true, ""}}, &err));
  // F: is drive 6. The failed mapping must leave the letter unmapped, not mapped without a medium.
  EXPECT_FALSE(drives_.IsMapped(6));
  EXPECT_FALSE(MapDrive(&drives_, 'F', {{bad, false, ""}},
                        &err));  // a file is no directory
}

}  // namespace
}  // namespace host::drives
