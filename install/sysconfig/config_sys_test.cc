// Tests of CONFIG: the FILES and BUFFERS rule, whole files byte for byte,
// the prompt, and failed or refused rewrites.
#include "install/sysconfig/config_sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/drives/drive_table.h"
#include "install/sysconfig/test_support.h"

namespace install::sysconfig {
namespace {

using testing::Crlf;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;
using ui::testing::Ended;

TEST(FixConfigLine, FilesAndBuffersRule) {
  struct {
    const char* line;
    const char* written;
    bool files, buffers, changed;
  } cases[] = {
      {"FILES=10\n", "files   = 20\n", true, false, true},
      {"BUFFERS=40\n", "buffers = 40\n", false, true, false},
      {"files=255\n", "files   = 255\n", true, false, false},
      {"FILES = 2 ; 5\n", "files   = 25\n", true, false, false},
      {"FILES=\n", "files   = 20\n", true, false, true},
      {"FILEHANDLES=5\n", "files   = 20\n", true, false, true},
      {"Buffer=5", "buffers = 30\n", false, true, true},
      {"files=0040\n", "files   = 40\n", true, false, false},
      // Past three significant digits the value is above any minimum.
      {"FILES=1000\n", "FILES=1000\n", true, false, false},
      {" FILES=10\n", " FILES=10\n", false, false, false},
      {"REM FILES=10\n", "REM FILES=10\n", false, false, false},
      {"BUFFE=1\n", "BUFFE=1\n", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ConfigFlags flags;
    EXPECT_EQ(FixConfigLine(c.line, &flags), c.written);
    EXPECT_EQ(flags.files_seen, c.files);
    EXPECT_EQ(flags.buffers_seen, c.buffers);
    EXPECT_EQ(flags.changed, c.changed);
  }
}

TEST(BuildConfigSys, WholeFiles) {
  const std::string long_line(300, 'r');
  struct {
    const char* name;
    bool exists;
    std::string before;  // bytes on disk
    ConfigBuild build;
    std::string after;
  } cases[] = {
      {"raise FILES, keep the rest", true,
       "FILES=10\r\nBUFFERS=40\r\nDEVICE=X.SYS\r\n", ConfigBuild::kChanged,
       "files   = 20\r\nbuffers = 40\r\nDEVICE=X.SYS\r\n"},
      {"every FILES line", true, "FILES=5\r\nBUFFERS=30\r\nfiles=50\r\n",
       ConfigBuild::kChanged,
       "files   = 20\r\nbuffers = 30\r\nfiles   = 50\r\n"},
      {"high enough: untouched", true, "FILES=30\r\nBUFFERS=30\r\n",
       ConfigBuild::kUnchanged, "FILES=30\r\nBUFFERS=30\r\n"},
      {"BUFFERS added last", true, "FILES=30\r\nREM x\r\n",
       ConfigBuild::kChanged, "files   = 30\r\nREM x\r\nbuffers = 30\r\n"},
      {"last line without a line end", true, "REM x", ConfigBuild::kChanged,
       "REM x\r\nfiles   = 20\r\nbuffers = 30\r\n"},
      {"FILES last, without a line end", true, "BUFFERS=30\r\nFILES=8",
       ConfigBuild::kChanged, "buffers = 30\r\nfiles   = 20\r\n"},
      {"text ends at Ctrl-Z", true,
       "FILES=5\r\n\x1A"
       "BUFFERS=99\r\n",
       ConfigBuild::kChanged, "files   = 20\r\nbuffers = 30\r\n"},
      {"long lines kept whole", true,
       long_line + "\r\nFILES=1\r\nBUFFERS=31\r\n", ConfigBuild::kChanged,
       long_line + "\r\nfiles   = 20\r\nbuffers = 31\r\n"},
      {"empty file", true, "", ConfigBuild::kChanged,
       "files   = 20\r\nbuffers = 30\r\n"},
      {"missing file", false, "", ConfigBuild::kMissing,
       "files   = 20\r\nbuffers = 30\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    host::drives::HostFileSystem fs;
    if (c.exists) WriteFile(dir.File("CONFIG.SYS"), c.before);
    TempRewrite rewrite(fs);
    ASSERT_EQ(
        BuildConfigSys(fs, dir.File("CONFIG.SYS"), dir.prefix(), &rewrite),
        c.build);
    if (c.build != ConfigBuild::kUnchanged) {
      EXPECT_EQ(rewrite.path().substr(dir.prefix().size(), 2), "KT");
      EXPECT_EQ(rewrite.path().size(), dir.prefix().size() + 8);
      ASSERT_EQ(rewrite.Commit(dir.File("CONFIG.SYS")), ReplaceResult::kDone);
    }
    EXPECT_EQ(ReadFile(dir.File("CONFIG.SYS")), c.after);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"CONFIG.SYS"});
  }
}

// RunConfig with a fake console; the end of the installer is caught.
class ConfigCommand : public testing::ExecutorTest {
 protected:
  ConfigCommand() {
    prompt_ = t_.AddScreen("ASKCONFIG", 0, 0, {"Update CONFIG.SYS?"});
    t_.AddScreen("DISKERROR", 5, 0, {"Disk error"});
    t_.Bind("NOUPDATE", 'n');
    argument_.prompt = prompt_;
  }

  void Run(host::drives::FileSystem& fs) {
    RunConfig(context_, &argument_, Target(fs, "CONFIG.SYS"));
  }
  std::string Config() { return ReadFile(dir_.File("CONFIG.SYS")); }

  script::Screen* prompt_;
  script::ConfigArgument argument_;
};

TEST_F(ConfigCommand, AsksOnlyWhenSomethingChanges) {
  const std::string old_text = Crlf("FILES=10\nBUFFERS=40\n");
  WriteFile(dir_.File("CONFIG.SYS"), old_text);
  console_.Push({'n', 0x31});
  Run(fs_);
  EXPECT_EQ(console_.screen().RowText(0), "Update CONFIG.SYS?");
  EXPECT_EQ(Config(), old_text);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"CONFIG.SYS"});

  console_.Push({'x', 0x2D});  // beeps, then Enter goes on
  console_.Push(host::console::kKeyEnter);
  Run(fs_);
  EXPECT_EQ(console_.beeps(), 1);
  EXPECT_EQ(Config(), Crlf("files   = 20\nbuffers = 40\n"));

  int reads = console_.reads();
  Run(fs_);  // nothing left to change: no prompt
  EXPECT_EQ(console_.reads(), reads);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"CONFIG.SYS"});
}

TEST_F(ConfigCommand, MissingFileIsCreatedWithoutAsking) {
  Run(fs_);
  EXPECT_EQ(Config(), "files   = 20\r\nbuffers = 30\r\n");
  EXPECT_EQ(console_.reads(), 0);
  EXPECT_EQ(console_.screen().RowText(0), "");
}

TEST_F(ConfigCommand, ReadOnlyFileIsLeftAlone) {
  const std::string old_text = Crlf("FILES=10\n");
  WriteFile(dir_.File("CONFIG.SYS"), old_text);
  chmod(dir_.File("CONFIG.SYS").c_str(), 0444);
  console_.Push(host::console::kKeyEnter);
  Run(fs_);
  EXPECT_EQ(Config(), old_text);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"CONFIG.SYS"});
}

TEST_F(ConfigCommand, FullDiskStopsWithDiskErrorAndKeepsTheFile) {
  const std::string old_text = Crlf("REM a long enough first line\nFILES=10\n");
  for (int64_t budget : {0, 10, 40}) {
    SCOPED_TRACE("disk full after " + std::to_string(budget) + " bytes");
    WriteFile(dir_.File("CONFIG.SYS"), old_text);
    testing::FullDiskFileSystem fs(budget);
    int code = -1;
    try {
      Run(fs);
    } catch (const Ended& end) {
      code = end.code;
    }
    EXPECT_EQ(code, 10);
    EXPECT_EQ(console_.screen().RowText(5), "Disk error");
    EXPECT_EQ(Config(), old_text);
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"CONFIG.SYS"});
  }
}

// Forwards to a drive table and notes, for each file created, its absolute
// DOS path and the current drive at that moment.
class RecordingDrives : public host::drives::FileSystem {
 public:
  explicit RecordingDrives(host::drives::DriveTable* drives) : d_(drives) {}
  int Create(const std::string& path, bool exclusive,
             std::unique_ptr<host::drives::File>* file) override {
    std::string absolute;
    d_->AbsolutePath(path, &absolute);
    created.push_back(absolute);
    drive_at_create.push_back(d_->CurrentDrive());
    return d_->Create(path, exclusive, file);
  }
  int OpenRead(const std::string& p,
               std::unique_ptr<host::drives::File>* f) override {
    return d_->OpenRead(p, f);
  }
  int OpenReadWrite(const std::string& p,
                    std::unique_ptr<host::drives::File>* f) override {
    return d_->OpenReadWrite(p, f);
  }
  int Stat(const std::string& p, host::drives::FileStatus* s) override {
    return d_->Stat(p, s);
  }
  int List(const std::string& p,
           std::vector<host::drives::DirEntry>* e) override {
    return d_->List(p, e);
  }
  int SetModTime(const std::string& p, int64_t t) override {
    return d_->SetModTime(p, t);
  }
  int SetAttributes(const std::string& p, uint8_t a) override {
    return d_->SetAttributes(p, a);
  }
  int Remove(const std::string& p) override { return d_->Remove(p); }
  int Rename(const std::string& a, const std::string& b) override {
    return d_->Rename(a, b);
  }
  int Replace(const std::string& a, const std::string& b) override {
    return d_->Replace(a, b);
  }
  int MakeDirectory(const std::string& p) override {
    return d_->MakeDirectory(p);
  }

  std::vector<std::string> created;
  std::vector<int> drive_at_create;

 private:
  host::drives::DriveTable* d_;
};

// On the installer's drives: C: is current during the rewrite, the
// temporary file lies in C:'s current directory, and the drive that was
// current before is current again afterwards.
TEST_F(ConfigCommand, RewritesOnDriveCAndRestoresTheCurrentDrive) {
  ScratchDir drive_a;
  mkdir(dir_.File("WORK").c_str(), 0777);
  WriteFile(dir_.File("CONFIG.SYS"), "FILES=30\r\n");
  host::drives::DriveTable drives;
  std::string err;
  ASSERT_TRUE(drives.Map('A', {{drive_a.prefix(), false, ""}}, false, &err))
      << err;
  ASSERT_TRUE(drives.Map('C', {{dir_.prefix(), false, ""}}, false, &err))
      << err;
  ASSERT_TRUE(drives.SelectDrive(1));
  ASSERT_TRUE(drives.ChangeDirectory("C:\\WORK"));
  context_.drives = &drives;

  RecordingDrives recording(&drives);
  SysFileTarget target;
  target.fs = &recording;
  target.drives = &drives;
  target.path = "C:\\CONFIG.SYS";
  console_.Push({'n', 0x31});
  RunConfig(context_, &argument_, target);
  EXPECT_EQ(drives.CurrentDrive(), 1);
  EXPECT_EQ(Config(), "FILES=30\r\n");
  ASSERT_EQ(recording.created.size(), 1u);
  EXPECT_EQ(recording.created[0].substr(0, 10), "C:\\WORK\\KT");
  EXPECT_EQ(recording.drive_at_create[0], 3);

  console_.Push(host::console::kKeyEnter);
  RunConfig(context_, &argument_);
  EXPECT_EQ(drives.CurrentDrive(), 1);
  EXPECT_EQ(Config(), "files   = 30\r\nbuffers = 30\r\n");
  EXPECT_TRUE(drive_a.Names().empty());
  rmdir(dir_.File("WORK").c_str());
}

}  // namespace
}  // namespace install::sysconfig
