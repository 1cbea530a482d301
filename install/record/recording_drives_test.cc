// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the recording drives: what a run does through them is undone
// from the manifest to the tree as it was, the hash of a file is right
// however it was written, and a run cut short is undone as far as it went.
#include "install/record/recording_drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

#include "host/drives/directory_medium.h"
#include "host/drives/drive_mapping.h"
#include "host/drives/drive_test_util.h"
#include "host/drives/fault_medium.h"
#include "host/drives/memory_medium.h"
#include "host/system/system.h"
#include "install/record/digest.h"
#include "install/record/manifest_reader.h"
#include "install/record/uninstall.h"
#include "install/record/verify.h"

namespace install::record {
namespace {

namespace d = host::drives;
namespace fs = std::filesystem;
using d::test_util::ReadHostFile;
using d::test_util::TempDir;
using d::test_util::WriteFile;

const char kIni[] = "[windows]\r\nload=\r\n\r\n[Desktop]\r\nPattern=x\r\n";

// Every file and directory under root with its contents ("/" for a
// directory), to compare trees.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().string().substr(root.size());
    tree[name] = entry.is_directory() ? "/" : ReadHostFile(entry.path());
  }
  return tree;
}

void Put(d::File* file, const std::string& text) {
  ASSERT_EQ(file->Write(text.data(), text.size()),
            static_cast<int64_t>(text.size()));
}

class RecordingDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ + "/WINDOWS");
    WriteFile(root_ + "/WINDOWS/WIN.INI", kIni, 1000000000);
    WriteFile(root_ + "/OLD.TXT", "to be renamed");
    WriteFile(root_ + "/GONE.TXT", "to be deleted");
    WriteFile(root_ + "/OVER.TXT", "to be overwritten", 1000000000);
    d::MediumSource c;
    c.path = root_;
    std::string err;
    ASSERT_TRUE(d::MapDrive(&table_, 'C', {c}, &err)) << err;
    // The head names drive C: as the installer's does.
    Json head = Json::object(), drive = Json::object(), source = Json::object();
    drive["letter"] = "C:";
    source["path"] = root_;
    drive["sources"] = Json::array();
    drive["sources"].push_back(source);
    head["drives"] = Json::array();
    head["drives"].push_back(drive);
    writer_ =
        std::make_unique<ManifestWriter>(&host_, dir_ / "installs", head, "");
    drives_ = std::make_unique<RecordingDrives>(&table_, writer_.get());
  }

  // Ends the run as the installer does (the files still being hashed are
  // recorded first, then the manifest is finished unless the run is taken
  // as killed) and reads the manifest back.
  Json EndAndRead(bool finish = true) {
    drives_->FlushHashes();
    if (finish) writer_->Finish(0);
    Json manifest;
    bool complete = false;
    std::string err;
    EXPECT_TRUE(
        ReadManifest(&host_, writer_->path(), &manifest, &complete, &err))
        << err;
    return manifest;
  }

  // Reads the manifest back and undoes it; the report's lines in *lines.
  bool Undo(std::vector<std::string>* lines, bool finish = true) {
    EndAndRead(finish);
    std::vector<UndoStep> report;
    std::string run = writer_->path().substr(0, writer_->path().rfind('/'));
    ManifestReader manifest(&host_);
    EXPECT_TRUE(manifest.Open(writer_->path())) << manifest.error();
    bool all = UninstallRecord(
        &host_, host::system::RemoveEmptyDirectory, &manifest, run, false,
        [&](const UndoStep& step) { report.push_back(step); });
    EXPECT_EQ(manifest.error(), "");
    for (const UndoStep& step : report) lines->push_back(step.text);
    return all;
  }

  // A rewrite as the system-file editors make it: a temporary file beside
  // the target, moved over it.
  void Rewrite(const std::string& target, const std::string& temp,
               const std::string& text) {
    std::unique_ptr<d::File> file;
    ASSERT_EQ(drives_->Create(temp, /*exclusive=*/true, &file),
              host::Error::kNone);
    Put(file.get(), text);
    file.reset();
    ASSERT_EQ(drives_->Replace(temp, target), host::Error::kNone);
  }

  // Records the changes of drive C: made through a medium that consults
  // faults, from here on.
  void RecordThroughFaults(const d::Faults* faults) {
    std::string err;
    std::vector<std::unique_ptr<d::Medium>> media;
    media.push_back(std::make_unique<d::FaultMedium>(
        d::DirectoryMedium::Open(root_, "", &err), faults));
    ASSERT_TRUE(faulty_.Insert('C', std::move(media), &err)) << err;
    drives_ = std::make_unique<RecordingDrives>(&faulty_, writer_.get());
  }

  TempDir dir_;
  std::string root_ = dir_ / "c";
  d::HostFileSystem host_;
  d::DriveTable table_, faulty_;
  std::unique_ptr<ManifestWriter> writer_;
  std::unique_ptr<RecordingDrives> drives_;
};

// A file the run made so long ago that the drives no longer know it as the
// run's is taken for one that was there: its contents are saved before it
// is written again, and undoing still leaves the tree as before the run.
TEST_F(RecordingDrivesTest, FilesMadeLongAgoAreUndoneAsWell) {
  drives_ = std::make_unique<RecordingDrives>(&table_, writer_.get(),
                                              /*max_made=*/2);
  auto before = Tree(root_);
  std::unique_ptr<d::File> file;
  for (const char* name : {"C:\\A.TXT", "C:\\B.TXT", "C:\\C.TXT"}) {
    ASSERT_EQ(drives_->Create(name, false, &file), host::Error::kNone);
    Put(file.get(), std::string("first ") + name);
    file.reset();
  }
  // A is no longer known as the run's; B still is.
  ASSERT_EQ(drives_->Create("C:\\A.TXT", false, &file), host::Error::kNone);
  Put(file.get(), "second");
  file.reset();
  ASSERT_EQ(drives_->Remove("C:\\B.TXT"), host::Error::kNone);
  Json manifest = EndAndRead(false);
  std::vector<std::string> ops;
  // The completions come when their hashes are done.
  for (const Json& c : Member(manifest, "changes"))
    if (Text(c, "op") != "written") ops.push_back(Text(c, "op"));
  EXPECT_EQ(ops, (std::vector<std::string>{"dir_date", "create", "create",
                                           "create", "replace", "delete"}))
      << manifest.dump();
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines, false));
  EXPECT_EQ(Tree(root_), before);
}

TEST_F(RecordingDrivesTest, UndoingARunGivesTheTreeBack) {
  auto before = Tree(root_);
  std::unique_ptr<d::File> file;
  ASSERT_EQ(drives_->MakeDirectory("C:\\SAMPOFF"), host::Error::kNone);
  ASSERT_EQ(drives_->Create("C:\\SAMPOFF\\README.TXT", false, &file),
            host::Error::kNone);
  Put(file.get(), "read ");
  Put(file.get(), "me");
  file.reset();
  // Written twice by the run: the second making is the one undone.
  ASSERT_EQ(drives_->Create("c:\\sampoff\\readme.txt", false, &file),
            host::Error::kNone);
  Put(file.get(), "read me again");
  file.reset();
  ASSERT_EQ(drives_->Create("C:\\OVER.TXT", false, &file), host::Error::kNone);
  Put(file.get(), "new contents");
  file.reset();
  Rewrite("C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\VR000001",
          "[windows]\r\nload=sample.exe\r\n\r\n[Desktop]\r\nPattern=x\r\n");
  Rewrite("C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\VR000002",
          "[windows]\r\nload=sample.exe\r\n\r\n[Desktop]\r\nPattern=x\r\n"
          "[Sample]\r\nLanguage=English\r\n");
  Rewrite("C:\\NEW.INI", "C:\\VR000003", "[new]\r\n");
  // A temporary file that is given up.
  ASSERT_EQ(drives_->Create("C:\\VR000004", true, &file), host::Error::kNone);
  file.reset();
  ASSERT_EQ(drives_->Remove("C:\\VR000004"), host::Error::kNone);
  ASSERT_EQ(drives_->Rename("C:\\OLD.TXT", "C:\\RENAMED.TXT"),
            host::Error::kNone);
  ASSERT_EQ(drives_->Remove("C:\\GONE.TXT"), host::Error::kNone);
  // RENAME onto an existing name: the old file is deleted first.
  ASSERT_EQ(drives_->Remove("C:\\OVER.TXT"), host::Error::kNone);
  ASSERT_EQ(drives_->Rename("C:\\RENAMED.TXT", "C:\\OVER.TXT"),
            host::Error::kNone);
  ASSERT_EQ(drives_->SetAttributes("C:\\WINDOWS", d::kHidden),
            host::Error::kNone);

  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines));
  auto after = Tree(root_);
  EXPECT_EQ(after, before);
  d::FileStatus windows;
  ASSERT_TRUE(host_.Stat(root_ + "/WINDOWS", &windows).ok());
  EXPECT_EQ(windows.attributes & d::kHidden, 0);
  EXPECT_EQ(fs::last_write_time(root_ + "/WINDOWS/WIN.INI"),
            fs::last_write_time(root_ + "/OVER.TXT"));
  std::string report;
  for (const std::string& line : lines) report += line + "\n";
  auto at = [&](const std::string& dos, const std::string& host) {
    return dos + " (" + root_ + host + ")";
  };
  EXPECT_EQ(report,
            "restored attributes of " + at("C:\\WINDOWS", "/WINDOWS") + "\n" +
                "renamed " + at("C:\\OVER.TXT", "/OVER.TXT") + " back to " +
                at("C:\\RENAMED.TXT", "/RENAMED.TXT") + "\n" + "restored " +
                at("C:\\OVER.TXT", "/OVER.TXT") + "\n" + "restored " +
                at("C:\\GONE.TXT", "/GONE.TXT") + "\n" + "renamed " +
                at("C:\\RENAMED.TXT", "/RENAMED.TXT") + " back to " +
                at("C:\\OLD.TXT", "/OLD.TXT") + "\n" + "removed " +
                at("C:\\NEW.INI", "/NEW.INI") + "\n" + "restored " +
                at("C:\\WINDOWS\\WIN.INI", "/WINDOWS/WIN.INI") + "\n" +
                "restored " + at("C:\\WINDOWS\\WIN.INI", "/WINDOWS/WIN.INI") +
                "\n" + "restored " + at("C:\\OVER.TXT", "/OVER.TXT") + "\n" +
                "removed " +
                at("C:\\SAMPOFF\\README.TXT", "/SAMPOFF/README.TXT") + "\n" +
                "removed directory " + at("C:\\SAMPOFF", "/SAMPOFF") + "\n");
}

// A drive whose host directory is named in bytes past ASCII (a code page
// byte, a UTF-8 letter) has every line of its changes carried through the
// JSON value: undoing finds every file again.
TEST_F(RecordingDrivesTest, ChangesUnderAHostPathOfAnyBytesAreUndone) {
  const std::string root = dir_ /
                           "r\x82"
                           "caf\xc3\xa9";
  fs::create_directories(root + "/SUB");
  WriteFile(root + "/OLD.TXT", "old", 1000000000);
  d::MediumSource source;
  source.path = root;
  std::string err;
  ASSERT_TRUE(d::MapDrive(&table_, 'D', {source}, &err)) << err;
  Json head = Json::object(), drive = Json::object(), medium = Json::object();
  drive["letter"] = "D:";
  medium["path"] = root;
  drive["sources"] = Json::array({medium});
  head["drives"] = Json::array({drive});
  drives_.reset();  // it writes to its writer as it goes
  writer_ =
      std::make_unique<ManifestWriter>(&host_, dir_ / "installs", head, "");
  drives_ = std::make_unique<RecordingDrives>(&table_, writer_.get());
  auto before = Tree(root);
  std::unique_ptr<d::File> file;
  ASSERT_EQ(drives_->MakeDirectory("D:\\NEW"), host::Error::kNone);
  for (const char* name : {"D:\\NEW\\A.TXT", "D:\\SUB\\B.TXT", "D:\\OLD.TXT"}) {
    ASSERT_EQ(drives_->Create(name, false, &file), host::Error::kNone);
    Put(file.get(), std::string("made as ") + name);
    file.reset();
  }
  ASSERT_EQ(drives_->Rename("D:\\SUB\\B.TXT", "D:\\SUB\\C.TXT"),
            host::Error::kNone);
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines));
  EXPECT_EQ(Tree(root), before);
  const std::string text = ReadHostFile(writer_->path());
  // The code page byte as the character that carries it, the letter as it
  // is.
  EXPECT_EQ(text.find("r\x82"), std::string::npos);
  EXPECT_NE(text.find("/r\xef\x9e\x82"
                      "caf\xc3\xa9/NEW/A.TXT\""),
            std::string::npos);
}

// Directories that were there get back the dates the run's names changed:
// each is recorded once, before its first change, and none the run made.
// One that someone changed after the run, or that keeps something undoing
// skipped, keeps the date it has.
TEST_F(RecordingDrivesTest, DirectoriesGetTheirDatesBackUnlessChangedSince) {
  fs::create_directories(root_ + "/DOCS");
  for (const char* dir : {"", "/WINDOWS", "/DOCS"})
    ASSERT_EQ(d::SetHostModTime(root_ + dir, 1000000000), host::Error::kNone);
  Rewrite("C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\VR000001", "[windows]\r\n");
  Rewrite("C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\VR000002", "[new]\r\n");
  std::unique_ptr<d::File> file;
  for (const char* name : {"C:\\DOCS\\A.TXT", "C:\\DOCS\\B.TXT"}) {
    ASSERT_EQ(drives_->Create(name, false, &file), host::Error::kNone);
    file.reset();
  }
  ASSERT_EQ(drives_->MakeDirectory("C:\\APP"), host::Error::kNone);
  ASSERT_EQ(drives_->Create("C:\\APP\\X.TXT", false, &file),
            host::Error::kNone);
  file.reset();
  ASSERT_EQ(drives_->Rename("C:\\APP\\X.TXT", "C:\\APP\\Y.TXT"),
            host::Error::kNone);
  std::vector<std::string> dated;
  const Json manifest = EndAndRead();
  for (const Json& c : Member(manifest, "changes"))
    if (Text(c, "op") == "dir_date") {
      dated.push_back(Text(c, "dos"));
      EXPECT_EQ(Integer(c, "old_mtime"), 1000000000) << Text(c, "dos");
    }
  EXPECT_EQ(dated,
            (std::vector<std::string>{"C:\\WINDOWS", "C:\\DOCS", "C:\\"}));

  auto changed_ns = [&](const std::string& path) {
    d::FileStatus status;
    EXPECT_TRUE(host_.Stat(path, &status).ok());
    return status.changed_ns;
  };
  // After the run: a file of someone else's in WINDOWS (on a later tick of
  // the host's clock than the record's end), and one of the run's files
  // edited in place, which leaves DOCS's own stamp as it was.
  const int64_t ended = changed_ns(writer_->path());
  for (int tries = 0; changed_ns(root_ + "/WINDOWS") <= ended; ++tries) {
    ASSERT_LT(tries, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    fs::remove(root_ + "/WINDOWS/MINE.TXT");
    WriteFile(root_ + "/WINDOWS/MINE.TXT", "mine");
  }
  const int64_t windows =
      fs::last_write_time(root_ + "/WINDOWS").time_since_epoch().count();
  {
    std::ofstream edit(root_ + "/DOCS/A.TXT", std::ios::binary);
    edit << "edited";
  }
  std::vector<std::string> lines;
  EXPECT_FALSE(Undo(&lines));
  d::FileStatus status;
  ASSERT_TRUE(host_.Stat(root_, &status).ok());
  EXPECT_EQ(status.mtime, 1000000000);
  ASSERT_TRUE(host_.Stat(root_ + "/DOCS", &status).ok());
  EXPECT_NE(status.mtime, 1000000000);
  EXPECT_NE(fs::last_write_time(root_ + "/WINDOWS").time_since_epoch().count(),
            windows)
      << "undone in WINDOWS as well";
  ASSERT_TRUE(host_.Stat(root_ + "/WINDOWS", &status).ok());
  EXPECT_NE(status.mtime, 1000000000);
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"), kIni);
  EXPECT_FALSE(fs::exists(root_ + "/APP"));
}

// A file the run deletes or renames over is kept only when the record can
// keep it: a saved copy that cannot be made stops the change, and the file
// stays where it was.
TEST_F(RecordingDrivesTest, AFileWhoseCopyCannotBeKeptIsNotDeleted) {
  // The first change starts the record; then a file stands where its
  // saved copies go, so that none can be made.
  ASSERT_EQ(drives_->MakeDirectory("C:\\APP"), host::Error::kNone);
  std::string run = writer_->path().substr(0, writer_->path().rfind('/'));
  WriteFile(run + "/saved", "in the way");
  std::unique_ptr<d::File> file;
  ASSERT_EQ(drives_->Create("C:\\APP\\NEW.TXT", true, &file),
            host::Error::kNone);
  file.reset();
  // The installer stops its run where the stop is called.
  std::vector<std::string> stopped;
  drives_->OnOldNotKept(
      [&stopped](const std::string& dos) { stopped.push_back(dos); });
  EXPECT_EQ(drives_->Remove("C:\\GONE.TXT"), host::Error::kNoSpace);
  EXPECT_EQ(ReadHostFile(root_ + "/GONE.TXT"), "to be deleted");
  EXPECT_EQ(drives_->Create("C:\\OVER.TXT", false, &file),
            host::Error::kNoSpace);
  EXPECT_EQ(drives_->Replace("C:\\APP\\NEW.TXT", "C:\\OVER.TXT"),
            host::Error::kNoSpace);
  EXPECT_EQ(ReadHostFile(root_ + "/OVER.TXT"), "to be overwritten");
  EXPECT_EQ(stopped, (std::vector<std::string>{"C:\\GONE.TXT", "C:\\OVER.TXT",
                                               "C:\\OVER.TXT"}));
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines));
  EXPECT_EQ(lines.size(), 2u);  // the directory and the run's own file
}

// A delete of a name that is not there changes nothing and is not recorded:
// a run killed between such a delete and the record of its failure must not
// leave a delete behind that undoing cannot take back.
TEST_F(RecordingDrivesTest, ADeleteOfNothingIsNotRecorded) {
  ASSERT_EQ(drives_->MakeDirectory("C:\\APP"), host::Error::kNone);
  const int64_t before = writer_->changes();
  EXPECT_NE(drives_->Remove("C:\\APP\\NOPE.TXT"), host::Error::kNone);
  EXPECT_EQ(writer_->changes(), before);
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines, /*finish=*/false));
}

// A move over a system file that happened but whose directory could not be
// flushed afterwards reports its error, and is still recorded as made, so
// that undoing takes it back.
TEST_F(RecordingDrivesTest, AMoveThatHappenedDespiteItsErrorIsUndone) {
  d::Faults faults;
  faults.call = [&](d::MediumCall call, const d::MediumPath&) {
    if (call != d::MediumCall::kReplace) return host::Error(host::Error::kNone);
    fs::rename(root_ + "/WINDOWS/VR000001", root_ + "/WINDOWS/WIN.INI");
    return host::Error(host::Error::kIo);
  };
  ASSERT_NO_FATAL_FAILURE(RecordThroughFaults(&faults));
  std::unique_ptr<d::File> file;
  ASSERT_EQ(drives_->Create("C:\\WINDOWS\\VR000001", true, &file),
            host::Error::kNone);
  Put(file.get(), "[windows]\r\nload=sample.exe\r\n");
  file.reset();
  EXPECT_EQ(drives_->Replace("C:\\WINDOWS\\VR000001", "C:\\WINDOWS\\WIN.INI"),
            host::Error::kIo);
  ASSERT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"),
            "[windows]\r\nload=sample.exe\r\n");
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines));
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"), kIni);
}

// A file another program makes at a name between the run's lookup and its
// create is not emptied unsaved: the run replaces it as it would a file
// that was there before, and undoing gives it back.
TEST_F(RecordingDrivesTest, AFileThatAppearsBeforeTheCreateIsKept) {
  d::Faults faults;
  bool made = false;
  faults.call = [&](d::MediumCall call, const d::MediumPath&) {
    if (call == d::MediumCall::kCreate && !made) {
      made = true;
      WriteFile(root_ + "/NEW.TXT", "made by another program");
    }
    return host::Error(host::Error::kNone);
  };
  ASSERT_NO_FATAL_FAILURE(RecordThroughFaults(&faults));
  std::unique_ptr<d::File> file;
  ASSERT_EQ(drives_->Create("C:\\NEW.TXT", false, &file), host::Error::kNone);
  Put(file.get(), "the run's");
  file.reset();
  ASSERT_EQ(ReadHostFile(root_ + "/NEW.TXT"), "the run's");
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines));
  EXPECT_EQ(ReadHostFile(root_ + "/NEW.TXT"), "made by another program");
}

TEST_F(RecordingDrivesTest, EditsOfASystemFileAreTakenBackAroundLaterOnes) {
  Rewrite("C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\VR000001",
          "[windows]\r\nload=sample.exe\r\n\r\n[Desktop]\r\nPattern=x\r\n");
  // Someone adds a line of their own afterwards.
  WriteFile(root_ + "/WINDOWS/WIN.INI",
            "[windows]\r\nload=sample.exe\r\n\r\n[Desktop]\r\nPattern=x\r\n"
            "Wallpaper=mine.bmp\r\n");
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines));
  EXPECT_EQ(ReadHostFile(root_ + "/WINDOWS/WIN.INI"),
            std::string(kIni) + "Wallpaper=mine.bmp\r\n");
}

// Bytes of no pattern that repeats within a kernel step, so that a piece
// hashed twice, skipped or out of place changes the digest.
std::string Noise(size_t size, uint32_t seed) {
  std::string text(size, '\0');
  for (char& c : text) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return text;
}

// Moves text into f as a copy does: through the kernel from a host file.
void KernelPut(d::File* f, const std::string& text) {
  TempDir dir;
  WriteFile(dir / "source", text);
  d::HostFileSystem host;
  std::unique_ptr<d::File> in;
  ASSERT_EQ(host.OpenRead(dir / "source", &in), host::Error::kNone);
  ASSERT_EQ(d::CopyInKernel(*in, *f, int64_t{1} << 40), d::KernelCopy::kDone);
}

// The hash of what a file holds is recorded right however it was written:
// in order or out of order, through Write or by kernel copies small and
// large (large ones hashed on a thread beside the writing), and mixed.
TEST_F(RecordingDrivesTest, TheWrittenHashIsWhatTheFileHolds) {
  // Each writes its file and returns what the file must then hold.
  struct Case {
    const char* name;
    std::string (*write)(d::File*);
  };
  const Case cases[] = {
      {"C:\\INORDER",
       [](d::File* f) {
         Put(f, "abc");
         Put(f, "def");
         return std::string("abcdef");
       }},
      {"C:\\SEEKED",
       [](d::File* f) {
         Put(f, "abcdef");
         EXPECT_TRUE(f->Seek(1));
         Put(f, "XY");
         return std::string("aXYdef");
       }},
      {"C:\\KSMALL",
       [](d::File* f) {
         KernelPut(f, Noise(100000, 1));
         return Noise(100000, 1);
       }},
      {"C:\\KSMALLMX",
       [](d::File* f) {
         // Written bytes hashed as they pass, then a kernel copy and more
         // written bytes, all read back after the close.
         Put(f, "ab");
         KernelPut(f, Noise(5000, 8));
         Put(f, "cd");
         return "ab" + Noise(5000, 8) + "cd";
       }},
      {"C:\\KLARGE",
       [](d::File* f) {
         KernelPut(f, Noise(40 << 20, 2));
         return Noise(40 << 20, 2);
       }},
      {"C:\\WLARGE",
       [](d::File* f) {
         // Pieces of odd sizes that wrap around the hashing thread's ring,
         // and one larger than the ring.
         std::string text = Noise(30 << 20, 7);
         size_t at = 0;
         for (size_t piece = 100003; at < text.size(); piece += 77777) {
           if (at > (20 << 20)) piece = 5 << 20;
           size_t n = std::min(piece, text.size() - at);
           Put(f, text.substr(at, n));
           at += n;
         }
         return text;
       }},
      {"C:\\KMIXED",
       [](d::File* f) {
         Put(f, "head");
         KernelPut(f, Noise(20 << 20, 3));
         Put(f, "middle");
         KernelPut(f, Noise(24 << 20, 4));
         Put(f, "tail");
         return "head" + Noise(20 << 20, 3) + "middle" + Noise(24 << 20, 4) +
                "tail";
       }},
      {"C:\\KSEEKED",
       [](d::File* f) {
         KernelPut(f, Noise(18 << 20, 5));
         EXPECT_TRUE(f->Seek(3));
         KernelPut(f, Noise(17 << 20, 6));
         std::string first = Noise(18 << 20, 5);
         return first.substr(0, 3) + Noise(17 << 20, 6) +
                first.substr(3 + (17 << 20));
       }},
  };
  std::map<std::string, std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<d::File> file;
    ASSERT_EQ(drives_->Create(c.name, false, &file), host::Error::kNone);
    expected[c.name] = c.write(file.get());
  }
  Json manifest = EndAndRead();
  std::map<std::string, std::string> recorded;
  const auto& changes = Member(manifest, "changes");
  for (const Json& c : changes)
    if (Text(c, "op") == "written")
      recorded[Text(changes[Integer(c, "change")], "dos")] = Text(c, "digest");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = root_ + "/" + std::string(c.name + 3);
    std::string held = ReadHostFile(host);
    EXPECT_TRUE(held == expected[c.name]);  // not printed: megabytes
    EXPECT_EQ(recorded[c.name], DigestHex(held));
  }
}

// A file written again at once, while the hash of what it held first may
// still be under way, is recorded with the hashes of both contents.
TEST_F(RecordingDrivesTest, EachWritingOfAFileHasItsOwnHash) {
  const std::string first = Noise(12 << 20, 8), second = "short";
  // Ending with the long one, whose hash is then still under way.
  for (const std::string* text :
       {&first, &second, &first, &second, &first, &second, &first}) {
    std::unique_ptr<d::File> file;
    ASSERT_EQ(drives_->Create("C:\\AGAIN.DAT", false, &file),
              host::Error::kNone);
    Put(file.get(), *text);
  }
  Json manifest = EndAndRead();
  std::vector<std::string> hashes;
  for (const Json& c : Member(manifest, "changes"))
    if (Text(c, "op") == "written") hashes.push_back(Text(c, "digest"));
  const std::string a = DigestHex(first), b = DigestHex(second);
  EXPECT_EQ(hashes, (std::vector<std::string>{a, b, a, b, a, b, a}));
}

// Completions may wait in memory, but each is in the manifest file before
// the next change, and all of them once a command ends (FinishPending).
TEST_F(RecordingDrivesTest, CompletionsAreWrittenBeforeTheNextChange) {
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1))
      ++n;
    return n;
  };
  const std::string written = "\"op\":\"written\"";
  std::unique_ptr<d::File> file;
  ASSERT_EQ(drives_->Create("C:\\A.TXT", false, &file), host::Error::kNone);
  Put(file.get(), "first");
  file.reset();
  ASSERT_EQ(drives_->Create("C:\\B.TXT", false, &file), host::Error::kNone);
  std::string text = ReadHostFile(writer_->path());
  ASSERT_EQ(count(text, written), 1u);
  EXPECT_LT(text.find(written), text.find("B.TXT"));
  Put(file.get(), "second");
  file.reset();
  drives_->FinishPending();
  text = ReadHostFile(writer_->path());
  EXPECT_EQ(count(text, written), 2u);
  // The date of C:\, then the two files made and written.
  EXPECT_EQ(count(text, "\n,"), 4u) << "one line per change";
}

// A run killed while a file was open leaves a create without its
// completion: undoing removes that file and says why.
TEST_F(RecordingDrivesTest, AFileLeftOpenByAKilledRunIsRemoved) {
  std::unique_ptr<d::File> done, open;
  ASSERT_EQ(drives_->MakeDirectory("C:\\APP"), host::Error::kNone);
  ASSERT_EQ(drives_->Create("C:\\APP\\DONE.TXT", false, &done),
            host::Error::kNone);
  Put(done.get(), "finished");
  done.reset();
  drives_->FlushHashes();  // its hash recorded before the run is killed
  ASSERT_EQ(drives_->Create("C:\\OVER.TXT", false, &open), host::Error::kNone);
  Put(open.get(), "half");
  std::unique_ptr<d::File> half;
  ASSERT_EQ(drives_->Create("C:\\APP\\HALF.TXT", false, &half),
            host::Error::kNone);
  Put(half.get(), "half");
  std::vector<std::string> lines;
  EXPECT_TRUE(Undo(&lines, /*finish=*/false));
  EXPECT_FALSE(fs::exists(root_ + "/APP"));
  EXPECT_EQ(ReadHostFile(root_ + "/OVER.TXT"), "to be overwritten");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "removed C:\\APP\\HALF.TXT (" + root_ +
                "/APP/HALF.TXT) (the installation ended while writing "
                "it)");
  EXPECT_EQ(lines[1],
            "restored C:\\OVER.TXT (" + root_ +
                "/OVER.TXT) (the installation ended while writing it)");
  // Closed only now: a killed run never gets here.
  half.reset();
  open.reset();
}

// A file on a medium without host paths (a disk image) that the run deletes
// or replaces is kept as a copy of its bytes and comes back, date and
// attributes included.
TEST_F(RecordingDrivesTest, AFileWithoutAHostPathIsKeptAndComesBack) {
  auto medium = std::make_unique<d::MemoryMedium>();
  d::MemoryMedium* disk = medium.get();
  disk->Put("OLD.TXT", "the disk's old", 1100000000, d::kArchive);
  disk->Put("OVER.TXT", "the disk's over", 1200000000, d::kHidden);
  std::vector<std::unique_ptr<d::Medium>> media;
  media.push_back(std::move(medium));
  std::string err;
  ASSERT_TRUE(table_.Insert('D', std::move(media), &err)) << err;
  ASSERT_EQ(drives_->Remove("D:\\OLD.TXT"), host::Error::kNone);
  std::unique_ptr<d::File> file;
  ASSERT_EQ(drives_->Create("D:\\OVER.TXT", false, &file), host::Error::kNone);
  Put(file.get(), "new");
  file.reset();
  EndAndRead();
  ManifestReader manifest(&host_);
  ASSERT_TRUE(manifest.Open(writer_->path())) << manifest.error();
  UndoHost host;
  host.drives = &table_;
  host.files = &host_;
  host.remove_directory = host::system::RemoveEmptyDirectory;
  std::vector<UndoStep> report;
  const std::string run = writer_->path().substr(0, writer_->path().rfind('/'));
  EXPECT_TRUE(Uninstall(host, &manifest, run, false, &report));
  for (const auto& [name, text, mtime, attributes] :
       {std::tuple{"OLD.TXT", "the disk's old", 1100000000, d::kArchive},
        std::tuple{"OVER.TXT", "the disk's over", 1200000000, d::kHidden}}) {
    SCOPED_TRACE(name);
    d::FileStatus status;
    ASSERT_TRUE(disk->Status(name, &status));
    EXPECT_EQ(status.mtime, mtime);
    EXPECT_EQ(status.attributes & 0x27, attributes);
    std::string bytes;
    std::unique_ptr<d::File> in;
    ASSERT_EQ(table_.OpenRead(std::string("D:\\") + name, &in),
              host::Error::kNone);
    bytes.resize(64);
    bytes.resize(static_cast<size_t>(d::ReadFully(*in, bytes.data(), 64)));
    EXPECT_EQ(bytes, text);
  }
}

// A file a killed run was writing, written to by someone after the run
// ended (its date later than the record's last line), is kept and listed.
TEST_F(RecordingDrivesTest, AFileOfAKilledRunWrittenSinceIsKept) {
  std::unique_ptr<d::File> half;
  ASSERT_EQ(drives_->Create("C:\\HALF.TXT", false, &half), host::Error::kNone);
  Put(half.get(), "half");
  drives_->FlushHashes();
  const int64_t later = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() +
                        60;
  WriteFile(root_ + "/HALF.TXT", "the user's own now", later);
  std::vector<std::string> lines;
  EXPECT_FALSE(Undo(&lines, /*finish=*/false));
  EXPECT_EQ(ReadHostFile(root_ + "/HALF.TXT"), "the user's own now");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "skipped C:\\HALF.TXT (" + root_ +
                          "/HALF.TXT) (written to since the installation "
                          "ended)");
  half.reset();
}

// A file a killed run was writing is removed only when what it holds now
// can be the run's: no larger than the size its create named, at least as
// long as the last progress line says and with the digest named there for
// those first bytes. Files with several progress lines, written as small
// files are and as large ones (hashed beside the writing) are; a file that
// was there before gets its old contents back on the same proof.
TEST_F(RecordingDrivesTest, AFileOfAKilledRunGoesOnlyWhenItsProgressProvesIt) {
  drives_ = std::make_unique<RecordingDrives>(
      &table_, writer_.get(), RecordingDrives::kMaxMade, int64_t{4096});
  ASSERT_EQ(drives_->MakeDirectory("C:\\RUN"), host::Error::kNone);
  const std::string large(24 << 20, 'L');
  const struct {
    const char* name;
    int64_t will_hold;  // -1: not named
    std::string bytes;  // what the run wrote, in pieces of `piece`
    size_t piece;
    std::function<void(const std::string& path)> edit;  // after the kill
    const char* kept_because;                           // null: removed
    std::string whole = {};  // all the bytes, given to the create
  } cases[] = {
      {"AS.RUN", -1, std::string(10000, 'a'), 1000, nullptr, nullptr},
      {"EDITED", -1, std::string(10000, 'e'), 1000,
       [](const std::string& path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f.put('X');
       },
       "not what the installation had written when it ended"},
      {"SHORTER", -1, std::string(10000, 's'), 1000,
       [](const std::string& path) { fs::resize_file(path, 5000); },
       "not what the installation had written when it ended"},
      {"LARGER", 12000, std::string(10000, 'g'), 1000,
       [](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary)
             << std::string(3000, 'u');
       },
       "larger than the installation would have made it"},
      {"ONWARDS", 12000, std::string(10000, 'o'), 1000,
       [](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary)
             << std::string(2000, 'o');
       },
       nullptr},
      {"LARGE", -1, large, size_t{1} << 20, nullptr, nullptr},
      {"LARGE.ED", -1, large, size_t{1} << 20,
       [](const std::string& path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(1 << 20);
         f.put('X');
       },
       "not what the installation had written when it ended"},
      {"OLD.OVR", 12000, std::string(10000, 'r'), 1000, nullptr, nullptr},
      {"OLD.EDT", 12000, std::string(10000, 'r'), 1000,
       [](const std::string& path) { fs::resize_file(path, 4000); },
       "not what the installation had written when it ended"},
      // Small files whose bytes were all in hand: an edit that keeps the
      // size shows, and only the whole or nothing is the run's.
      {"WHOLE", 3000, std::string(3000, 'w'), 3000, nullptr, nullptr,
       std::string(3000, 'w')},
      {"WHOLE.ED", 3000, std::string(3000, 'w'), 3000,
       [](const std::string& path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(10);
         f.put('X');
       },
       "not what the installation had written when it ended",
       std::string(3000, 'w')},
      {"WHOLE.CUT", 3000, std::string(1000, 'w'), 1000, nullptr,
       "not what the installation had written when it ended",
       std::string(3000, 'w')},
      {"WHOLE.NIL", 3000, "", 1, nullptr, nullptr, std::string(3000, 'w')},
      {"OLD.WHL", 3000, std::string(3000, 'w'), 3000, nullptr, nullptr,
       std::string(3000, 'w')},
  };
  // Files whose name begins OLD were there before the run.
  for (const auto& c : cases)
    if (std::string(c.name).rfind("OLD", 0) == 0)
      WriteFile(root_ + "/RUN/" + c.name, "the user's old", 1000000000);
  std::vector<std::unique_ptr<d::File>> open;  // never closed by the run
  for (const auto& c : cases) {
    open.emplace_back();
    ASSERT_EQ(
        drives_->CreateToHold(
            std::string("C:\\RUN\\") + c.name, false, c.will_hold,
            {reinterpret_cast<const uint8_t*>(c.whole.data()), c.whole.size()},
            &open.back()),
        host::Error::kNone);
    for (size_t at = 0; at < c.bytes.size(); at += c.piece)
      Put(open.back().get(), c.bytes.substr(at, c.piece));
  }
  // The progress lines of the large file came beside its writing, and the
  // last is less than two steps from its end.
  Json manifest = EndAndRead(/*finish=*/false);
  int64_t last_large = 0;
  for (const Json& change : manifest["changes"])
    if (Text(change, "op") == "progress" &&
        Text(change, "dos") == "C:\\RUN\\LARGE")
      last_large = Integer(change, "bytes");
  EXPECT_GE(last_large, int64_t{(24 << 20) - 2 * 4096});
  for (const auto& c : cases)
    if (c.edit) c.edit(root_ + "/RUN/" + c.name);
  std::vector<std::string> lines;
  EXPECT_FALSE(Undo(&lines, /*finish=*/false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string where = std::string("C:\\RUN\\") + c.name + " (" + root_ +
                              "/RUN/" + c.name + ")";
    const bool old = std::string(c.name).rfind("OLD", 0) == 0;
    const std::string line =
        c.kept_because ? "skipped " + where + " (" + c.kept_because + ")"
                       : (old ? "restored " : "removed ") + where +
                             " (the installation ended while writing it)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1)
        << ::testing::PrintToString(lines);
    if (old && !c.kept_because) {
      EXPECT_EQ(ReadHostFile(root_ + "/RUN/" + c.name), "the user's old");
    } else {
      EXPECT_EQ(fs::exists(root_ + "/RUN/" + c.name),
                c.kept_because != nullptr);
    }
  }
  open.clear();
}

// Verifying a system file the run edited names each line that differs
// from what the run left, numbered as the file reads now; without the
// saved copy that text is rebuilt from, the file is named as changed.
TEST_F(RecordingDrivesTest, VerifyNamesTheLinesOfAnEditedSystemFile) {
  Rewrite("C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\WIN.TMP",
          "[windows]\r\nload=app.exe\r\n\r\n[Desktop]\r\nPattern=x\r\n"
          "[App]\r\nOn=1\r\n");
  EndAndRead();
  auto verify = [&] {
    ManifestReader manifest(&host_);
    EXPECT_TRUE(manifest.Open(writer_->path())) << manifest.error();
    std::vector<std::string> differences;
    const bool same = Verify(&table_, &host_, &manifest, &differences);
    EXPECT_EQ(same, differences.empty());
    return differences;
  };
  EXPECT_EQ(verify(), std::vector<std::string>{});
  WriteFile(root_ + "/WINDOWS/WIN.INI",
            "[windows]\r\nload=other.exe\r\n\r\nExtra=1\r\n[Desktop]\r\n"
            "[App]\r\nOn=1\r\n");
  const std::string what =
      "changed C:\\WINDOWS\\WIN.INI (" + root_ + "/WINDOWS/WIN.INI)";
  EXPECT_EQ(verify(),
            (std::vector<std::string>{
                what + ", line 2 in [windows]: \"load=other.exe\", the "
                       "installation left \"load=app.exe\"",
                what + ", line 4 in [windows] is new: \"Extra=1\"",
                what + ", line 5 in [Desktop] is gone: \"Pattern=x\""}));
  const std::string run = writer_->path().substr(0, writer_->path().rfind('/'));
  fs::remove_all(run + "/saved");
  EXPECT_EQ(verify(), std::vector<std::string>{what});
}

}  // namespace
}  // namespace install::record
