// Tests of the recording drives: what a run does through them is undone
// from the manifest to the tree as it was, the hash of a file is right
// however it was written, and a run cut short is undone as far as it went.
#include "install/record/recording_drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "host/drives/drive_mapping.h"
#include "host/drives/drive_test_util.h"
#include "host/system/system.h"
#include "install/record/digest.h"
#include "install/record/manifest_reader.h"
#include "install/record/uninstall.h"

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
    writer_ = std::make_unique<ManifestWriter>(&host_, dir_ / "installs",
                                               Json::object(), "");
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
    UndoHost host;
    host.files = &host_;
    host.remove_directory = host::system::RemoveEmptyDirectory;
    std::vector<UndoStep> report;
    std::string run = writer_->path().substr(0, writer_->path().rfind('/'));
    ManifestReader manifest(&host_);
    EXPECT_TRUE(manifest.Open(writer_->path())) << manifest.error();
    bool all = Uninstall(host, &manifest, run, false, &report);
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

  TempDir dir_;
  std::string root_ = dir_ / "c";
  d::HostFileSystem host_;
  d::DriveTable table_;
  std::unique_ptr<ManifestWriter> writer_;
  std::unique_ptr<RecordingDrives> drives_;
};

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

  std::vector<std::string> lines;
  EXPECT_FALSE(Undo(&lines));  // the deleted file cannot come back
  auto after = Tree(root_);
  EXPECT_EQ(after.erase("/GONE.TXT"), 0u);
  before.erase("/GONE.TXT");
  EXPECT_EQ(after, before);
  EXPECT_EQ(fs::last_write_time(root_ + "/WINDOWS/WIN.INI"),
            fs::last_write_time(root_ + "/OVER.TXT"));
  std::string report;
  for (const std::string& line : lines) report += line + "\n";
  EXPECT_EQ(report,
            "skipped C:\\GONE.TXT (deleted by the installation; its contents "
            "were not kept)\n"
            "renamed C:\\RENAMED.TXT back to C:\\OLD.TXT\n"
            "removed C:\\NEW.INI\n"
            "restored C:\\WINDOWS\\WIN.INI\n"
            "restored C:\\WINDOWS\\WIN.INI\n"
            "restored C:\\OVER.TXT\n"
            "removed C:\\SAMPOFF\\README.TXT\n"
            "removed directory C:\\SAMPOFF\n");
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
            "removed C:\\APP\\HALF.TXT (the installation ended while writing "
            "it)");
  EXPECT_EQ(lines[1],
            "restored C:\\OVER.TXT (the installation ended while writing it)");
  // Closed only now: a killed run never gets here.
  half.reset();
  open.reset();
}

}  // namespace
}  // namespace install::record
