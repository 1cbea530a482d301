// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the writing FAT medium: what it writes is what mtools and
// fsck.fat read, on bare, partitioned and VHD images of both FAT widths, and
// a run cut short at any write leaves a volume that fsck.fat can only
// reclaim clusters of.
#include "host/drives/fat_medium.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "host/drives/drive_mapping.h"
#include "host/drives/drive_test_util.h"

namespace host::drives {
namespace {

using test_util::Pattern;
using test_util::Quote;
using test_util::ReadHostFile;
using test_util::ReadToEnd;
using test_util::Shell;
using test_util::TempDir;

// Runs the writing medium on images made by mkfs.fat and checks the result with outside tools and
// a fresh reader. Installation yields a list of steps, Apply performs one on a Medium and records
// its outcome in a Model, and ReadBack builds the same kind of map from an image for comparison.
// Further tests cover short names, error results, which mappings may write, and images mapped
// twice. The last puts a CutSource under the medium to stop the run after each possible number of
// writes. Media are closed before a tool opens their image, so that commits have reached the file.
constexpr int64_t kDate = 1609502400;  // 2021-01-01 12:00:00 UTC

// Turns a path with backslashes, such as "APP\\DATA", into the list of names that Medium calls
// take.
MediumPath P(const std::string& dos) {
  MediumPath parts;
  ApplyComponents(dos, &parts);
  return parts;
}

// One step of an installation; the model holds what each path should hold
// once the step is done ("/" marks a directory).
struct Step {
  enum Kind { kMkdir, kWrite, kReplace, kRename, kRemove, kAppend } kind;
  std::string path, other;
  std::string content;
};

using Model = std::map<std::string, std::string>;

// Gives the spelling a name has once stored. Model keys go through it, so a step on "APP\\data"
// and one on "APP\\DATA" meet under the same key.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The model changes only after the medium has reported success, so when a step fails it still
// describes the state before that step. The cut test compares against exactly that.
Error Apply(Medium& m, const Step& s, Model* model) {
  std::unique_ptr<File> f;
  switch (s.kind) {
    case Step::kMkdir:
      if (Error rc = m.MakeDirectory(P(s.path))) return rc;
      (*model)[Upper(s.path)] = "/";
      return Error::kNone;
    case Step::kWrite:
    case Step::kAppend: {
      Error rc = s.kind == Step::kWrite ? m.Create(P(s.path), false, &f)
                                        : m.OpenReadWrite(P(s.path), &f);
      if (rc) return rc;
      if (s.kind == Step::kAppend && !f->Seek(f->Size())) return Error::kIo;
      // Pieces of 5000 bytes make a file grow over several calls, with borders that fall inside
      // clusters: the 23456 bytes of PROG.EXE take four full pieces and one of 3456.
      for (size_t at = 0; at < s.content.size(); at += 5000) {
        size_t n = std::min<size_t>(5000, s.content.size() - at);
        if (f->Write(s.content.data() + at, n) != static_cast<int64_t>(n))
          return f->error();
      }
      // Comes after the last write, which would set the current time again. It also commits and
      // reports a failure that closing the file would swallow.
      if (Error rc2 = f->SetModTime(kDate)) return rc2;
      std::string& held = (*model)[Upper(s.path)];
      held = s.kind == Step::kWrite ? s.content : held + s.content;
      return Error::kNone;
    }
    case Step::kReplace:
    case Step::kRename: {
      Error rc = s.kind == Step::kReplace ? m.Replace(P(s.path), P(s.other))
                                          : m.Rename(P(s.path), P(s.other));
      if (rc) return rc;
      (*model)[Upper(s.other)] = (*model)[Upper(s.path)];
      model->erase(Upper(s.path));
      return Error::kNone;
    }
    case Step::kRemove:
      if (Error rc = m.Remove(P(s.path))) return rc;
      model->erase(Upper(s.path));
      return Error::kNone;
  }
  return Error::kIo;
}

// A small installation: directories, files of several clusters, a
// directory grown past its first cluster, a system file replaced beside
// itself, a rename into another directory, a removal and an append.
std::vector<Step> Installation(int small_files) {
  // The mixed case in these paths is deliberate: later steps reach the same entries in upper case.
  std::vector<Step> steps = {
      {Step::kMkdir, "APP", "", ""},
      {Step::kMkdir, "APP\\data", "", ""},
      {Step::kWrite, "config.sys", "", "FILES=20\r\n"},
      {Step::kWrite, "APP\\PROG.EXE", "", Pattern(23456, 1)},
  };
  // Needs at least 3 files, as the tail moves F1, removes F2 and appends to F0. With 70 files and
  // the two dot entries DATA holds 72 slots, 2304 bytes, more than one 2048-byte cluster; with 20
  // it holds 704, more than 512.
  for (int i = 0; i < small_files; ++i)
    steps.push_back({Step::kWrite, "APP\\DATA\\F" + std::to_string(i) + ".DAT",
                     "", Pattern(100 + 37 * i, 10 + i)});
  std::vector<Step> tail = {
      {Step::kWrite, "CONFIG.NEW", "", "FILES=30\r\nDEVICE=X.SYS\r\n"},
      {Step::kReplace, "CONFIG.NEW", "CONFIG.SYS", ""},
      {Step::kRename, "APP\\DATA\\F1.DAT", "APP\\MOVED.DAT", ""},
      {Step::kRename, "APP\\PROG.EXE", "APP\\PROG.BAK", ""},
      {Step::kRemove, "APP\\DATA\\F2.DAT", "", ""},
      {Step::kAppend, "APP\\DATA\\F0.DAT", "", Pattern(3000, 99)},
  };
  steps.insert(steps.end(), tail.begin(), tail.end());
  return steps;
}

// Image layouts: how to make one, and where its volume starts.
struct Layout {
  const char* what;
  std::string (*make)(const TempDir& dir);
  uint64_t offset;
};

std::string Floppy(const TempDir& dir) {
  std::string img = dir / "fd.img";
  EXPECT_TRUE(Shell("mkfs.fat -C " + Quote(img) + " 1440"));
  return img;
}
std::string BareFat16(const TempDir& dir) {
  // Four sectors of 512 bytes make clusters of 2048; the size is given in KiB, so the volume is 20
  // MiB.
  std::string img = dir / "bare.img";
  EXPECT_TRUE(Shell("mkfs.fat -F 16 -s 4 -C " + Quote(img) + " 20480"));
  return img;
}
std::string Partitioned(const TempDir& dir, bool vhd) {
  std::string img = dir / (vhd ? "hd.vhd" : "hd.img");
  // The volume starts at sector 2048, which is 1 MiB, and its 23552 KiB are 23 MiB: together they
  // fill the 24 MiB disk exactly.
  EXPECT_TRUE(Shell("truncate -s 24M " + Quote(img) +
                    " && echo 'start=2048, type=6' | sfdisk -q " + Quote(img) +
                    " && mkfs.fat -F 16 --offset=2048 " + Quote(img) +
                    " 23552"));
  // A fixed VHD is the raw disk followed by a footer.
  if (vhd) {
    // The 8 bytes of the cookie and 504 zeros make the 512 bytes of a VHD footer.
    EXPECT_TRUE(
        Shell("{ printf conectix; head -c 504 /dev/zero; } >> " + Quote(img)));
  }
  return img;
}
std::string Mbr(const TempDir& dir) { return Partitioned(dir, false); }
std::string Vhd(const TempDir& dir) { return Partitioned(dir, true); }

const Layout kLayouts[] = {
    {"FAT12 floppy volume", Floppy, 0},
    {"bare FAT16 volume", BareFat16, 0},
    {"MBR disk", Mbr, 2048 * 512},
    {"fixed VHD", Vhd, 2048 * 512},
};

// Takes a ByteSource instead of a path, so a test can put its own source between the medium and
// the image file. Null, with a failed expectation, when either layer refuses.
std::unique_ptr<Medium> OpenWritable(std::shared_ptr<ByteSource> source,
                                     const std::string& path) {
  std::string err;
  std::unique_ptr<FatImage> image =
      FatImage::Open(std::move(source), path, &err);
  EXPECT_TRUE(image) << err;
  if (!image) return nullptr;
  std::unique_ptr<Medium> m = FatMedium::Open(std::move(image), path, &err);
  EXPECT_TRUE(m) << err;
  return m;
}

// The volume alone, for fsck.fat.
std::string VolumeFile(const TempDir& dir, const std::string& img,
                       uint64_t offset) {
  if (offset == 0) return img;
  std::string vol = dir / "volume.img";
  // dd counts in blocks of 512, so the offset 1048576 becomes skip=2048. A volume at offset 0 is
  // used in place, without a copy.
  EXPECT_TRUE(
      Shell("dd status=none bs=512 skip=" + std::to_string(offset / 512) +
            " if=" + Quote(img) + " of=" + Quote(vol)));
  return vol;
}

// fsck.fat -n on the volume: its report, and whether it found nothing.
bool FsckClean(const TempDir& dir, const std::string& volume,
               std::string* report) {
  std::string out = dir / "fsck.out";
  // With -n fsck.fat changes nothing, so the check can be made before a repair without altering
  // what is being judged.
  bool clean =
      Shell("(fsck.fat -n " + Quote(volume) + " > " + Quote(out) + " 2>&1)");
  *report = ReadHostFile(out);
  return clean;
}

// What a medium holds, read back through a fresh reader of the image.
Model ReadBack(Medium& m, const MediumPath& dir, const std::string& prefix) {
  Model found;
  std::vector<DirEntry> entries;
  EXPECT_FALSE(m.List(dir, &entries));
  for (const DirEntry& e : entries) {
    // Following these two would send the recursion round in circles.
    if (e.name == "." || e.name == "..") continue;
    MediumPath path = dir;
    path.push_back(e.name);
    std::string name = prefix + e.name;
    if (e.status.directory) {
      found[name] = "/";
      // The prefix grows with each level, so an entry in a subdirectory gets a key like
      // "APP\\DATA\\F0.DAT", the form Apply uses.
      Model inner = ReadBack(m, path, name + "\\");
      found.insert(inner.begin(), inner.end());
      continue;
    }
    std::unique_ptr<File> f;
    std::string content;
    // A file that cannot be read gets a marker as its content, so it shows up as a difference from
    // the model instead of ending the walk.
    if (m.OpenRead(path, &f) || !ReadToEnd(f.get(), &content))
      content = "<unreadable>";
    found[name] = content;
  }
  return found;
}

TEST(FatMedium, InstallationIsReadByMtoolsAndFsckFindsNothing) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.what);
    TempDir dir;
    std::string img = layout.make(dir);
    Model model;
    {
      std::string err;
      // The medium lives in this block only; it is gone before fsck.fat and mtools open the image.
      std::unique_ptr<Medium> m = OpenImageMedium(img, &err, true);
      ASSERT_TRUE(m) << err;
      for (const Step& s : Installation(70))
        ASSERT_FALSE(Apply(*m, s, &model)) << s.path;
      Allocation a;
      ASSERT_TRUE(m->FreeSpace(&a));
      EXPECT_LT(a.free_units, a.total_units);
    }
    std::string report;
    EXPECT_TRUE(FsckClean(dir, VolumeFile(dir, img, layout.offset), &report))
        << report;
    // mtools sees the same names, contents and dates.
    std::string at = Quote(img + "@@" + std::to_string(layout.offset));
    for (const auto& [path, content] : model) {
      if (content == "/") continue;
      std::string unix_path = path;
      for (char& c : unix_path)
        if (c == '\\') c = '/';
      std::string out = dir / "mcopy.out";
      // The @@ suffix tells mtools where the volume starts inside the image, and -m keeps the
      // stored date, which the stat below depends on.
      ASSERT_TRUE(Shell("mcopy -n -m -i " + at + " ::/" + Quote(unix_path) +
                        " " + Quote(out)))
          << path;
      EXPECT_TRUE(ReadHostFile(out) == content) << path;
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      // kDate falls on an even second, so the two-second steps of FAT times do not alter it.
      EXPECT_EQ(st.st_mtime, kDate) << path;
    }
    // And so does a fresh reader of the image.
    std::string err;
    std::unique_ptr<Medium> again = OpenImageMedium(img, &err);
    ASSERT_TRUE(again) << err;
    // Compares whole maps, so an extra entry fails as well as a missing or changed one.
    // Directories take part through their "/" mark.
    EXPECT_EQ(ReadBack(*again, {}, ""), model);
  }
}

TEST(FatMedium, NamesAreStoredAsUpperCaseShortNames) {
  struct Case {
    const char* name;
    const char* raw;  // null: refused
  } cases[] = {
      {"readme.txt", "README  TXT"},
      {"A", "A          "},
      {"x~1.b", "X~1     B  "},
      {"LONGNAME1.TXT", nullptr},
      {"NAME.TEXT", nullptr},
      {"A.B.C", nullptr},
      {"SP ACE", nullptr},
      {"PLUS+.TXT", nullptr},
      {".HIDDEN", nullptr},
      {"..", nullptr},
      {"", nullptr},
      {"\xE5X", "\x05X         "},
      {"README.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t raw[11];
    // On refusal raw may be partly filled, so it is compared only after true.
    bool ok = ShortName(c.name, raw);
    ASSERT_EQ(ok, c.raw != nullptr);
    if (ok) {
      // The 11 bytes have no terminating zero; the length has to be given.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 11), c.raw);
    }
  }
}

TEST(FatMedium, CallsAnswerAsOtherMediaDo) {
  TempDir dir;
  std::string img = Floppy(dir);
  std::string err;
  std::unique_ptr<Medium> m = OpenImageMedium(img, &err, true);
  ASSERT_TRUE(m) << err;
  std::unique_ptr<File> f;
  ASSERT_FALSE(m->MakeDirectory({"D"}));
  // The new file is found under "d" although the directory was made as "D". The calls from here on
  // share one volume and build on each other, so their order matters.
  ASSERT_FALSE(m->Create({"d", "ro.txt"}, true, &f));
  f.reset();
  EXPECT_EQ(m->Create({"D", "RO.TXT"}, true, &f), Error::kExists);
  ASSERT_FALSE(m->SetAttributes({"D", "RO.TXT"}, kReadOnly | kHidden));
  FileStatus st;
  MediumPath ro = {"d", "ro.txt"};
  // Lookup respells the path as stored, and ro keeps that spelling for the calls below.
  ASSERT_FALSE(m->Lookup(&ro, &st));
  EXPECT_EQ(ro, (MediumPath{"D", "RO.TXT"}));
  EXPECT_EQ(st.attributes, kReadOnly | kHidden);
  EXPECT_EQ(m->Create(ro, false, &f), Error::kAccessDenied);
  EXPECT_EQ(m->Remove(ro), Error::kAccessDenied);
  EXPECT_EQ(m->MakeDirectory({"D"}), Error::kExists);
  EXPECT_EQ(m->Remove({"D"}), Error::kIsADirectory);
  EXPECT_EQ(m->Create({"NOPE", "X"}, false, &f), Error::kNotFound);
  // A file in the middle of a path gives a different answer from a missing directory in the line
  // above.
  EXPECT_EQ(m->Create({"D", "RO.TXT", "X"}, false, &f), Error::kNotADirectory);
  EXPECT_EQ(m->Create({"toolongname.txt"}, false, &f), Error::kInvalidName);
  EXPECT_EQ(m->Rename({"D"}, {"D", "IN"}), Error::kInvalidName);
  EXPECT_EQ(m->Rename(ro, {"d"}), Error::kExists);
  EXPECT_FALSE(m->Rename(ro, {"D", "ro.txt"}));  // a change of case only
  // Both names lie in the root, so the directory keeps its slot and its contents come along:
  // RO.TXT is then found under E.
  EXPECT_FALSE(m->Rename({"D"}, {"E"}));
  EXPECT_EQ(m->Lookup(&ro, &st), Error::kNotFound) << "the old name is gone";
  MediumPath moved = {"E", "RO.TXT"};
  EXPECT_FALSE(m->Lookup(&moved, &st));
  EXPECT_EQ(m->RemoveDirectory({"E"}), Error::kNotEmpty);
  EXPECT_EQ(m->RemoveDirectory(moved), Error::kNotADirectory);
  ASSERT_FALSE(m->MakeDirectory({"EMPTY"}));
  EXPECT_FALSE(m->RemoveDirectory({"empty"}));
  MediumPath gone = {"EMPTY"};
  EXPECT_EQ(m->Lookup(&gone, &st), Error::kNotFound);

  // Writing past the end leaves zeros between; a full volume is a short
  // write, not a damaged one.
  ASSERT_FALSE(m->Create({"GAP.BIN"}, false, &f));
  // The file is still empty, so the one byte at 1000 leaves 1000 bytes to be zeroed before it.
  ASSERT_TRUE(f->Seek(1000));
  ASSERT_EQ(f->Write("x", 1), 1);
  f.reset();
  ASSERT_FALSE(m->OpenRead({"GAP.BIN"}, &f));
  std::string content;
  ASSERT_TRUE(ReadToEnd(f.get(), &content));
  EXPECT_EQ(content, std::string(1000, '\0') + "x");
  ASSERT_FALSE(m->Create({"FULL.BIN"}, false, &f));
  // 2 MiB is more than the whole 1440 KiB floppy, so this write must come up short. It is still
  // expected to store more than 1 MiB.
  std::string big(2 << 20, 'b');
  int64_t put = f->Write(big.data(), big.size());
  EXPECT_GT(put, 1 << 20);
  EXPECT_LT(put, 1440 << 10);
  // No cluster is left and the position stands at the end of the last one, so nothing fits: the
  // result is 0 with kNoSpace, not -1.
  EXPECT_EQ(f->Write(big.data(), big.size()), 0);
  EXPECT_EQ(f->error(), Error::kNoSpace);
  f.reset();
  Allocation a;
  ASSERT_TRUE(m->FreeSpace(&a));
  // The short write took every free cluster before it stopped.
  EXPECT_EQ(a.free_units, 0u);
  m.reset();
  std::string report;
  EXPECT_TRUE(FsckClean(dir, img, &report)) << report;
}

TEST(FatMedium, ImagesAreWrittenOnlyFromCOnAndWhenTheHostFileMayBe) {
  TempDir dir;
  std::string img = Floppy(dir);
  struct Case {
    const char* what;
    const char* mapping;
    bool read_only_file;
    bool cut_short;  // the volume's last clusters lie past the file's end
    bool writes;
  } cases[] = {
      {"on A:", "A:=", false, false, false},
      {"on B:", "B:=", false, false, false},
      {"on C:", "C:=", false, false, true},
      {"on Z:, read-only host file", "Z:=", true, false, false},
      {"on D:, cut short", "D:=", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cut_short) {
      // Cuts the last 40 KiB off the 1440 KiB image. Nothing restores them, so this case has to
      // stay last; the file mode, by contrast, is set anew for each case.
      ASSERT_TRUE(Shell("truncate -s 1400K " + Quote(img)));
    }
    ASSERT_EQ(chmod(img.c_str(), c.read_only_file ? 0444 : 0644), 0);
    char letter;
    std::vector<MediumSource> sources;
    std::string err;
    ASSERT_TRUE(ParseMapping(c.mapping + img, &letter, &sources, &err)) << err;
    std::unique_ptr<Medium> m = OpenMedium(sources[0], &err);
    // An image that may not be written still opens; the refusal comes only with the call that
    // would change it.
    ASSERT_TRUE(m) << err;
    std::unique_ptr<File> f;
    Error rc = m->Create({"NEW.TXT"}, false, &f);
    if (c.writes) {
      EXPECT_FALSE(rc);
      f.reset();
      EXPECT_FALSE(m->Remove({"NEW.TXT"}));
    } else {
      EXPECT_EQ(rc, Error::kReadOnly);
    }
  }
}

TEST(FatMedium, AnImageThatIsWrittenIsMappedOnceOnly) {
  TempDir dir;
  std::string img = Floppy(dir);
  // A symbolic link gives the same image a second path, so comparing the mapping texts alone would
  // not catch it. The copy below is a different file with equal contents.
  ASSERT_EQ(symlink(img.c_str(), (dir / "alias.img").c_str()), 0);
  ASSERT_TRUE(Shell("cp " + Quote(img) + " " + Quote(dir / "other.img")));
  struct Case {
    std::vector<std::string> mappings;
    bool accepted;
  } cases[] = {
      {{"A:=" + img, "B:=" + img}, true},  // read twice, written never
      {{"C:=" + img}, true},
      {{"A:=" + img, "C:=" + img}, false},
      {{"C:=" + img, "D:=" + (dir / "alias.img")}, false},
      {{"D:=" + (dir / "other.img") + "," + img}, true},
      {{"D:=" + (dir / "other.img") + "," + img + "," + img}, false},
  };
  // One mapping may name several images, separated by commas, so a repeat is looked for within a
  // drive as well as between drives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mappings.back());
    std::vector<std::pair<char, std::vector<MediumSource>>> maps;
    for (const std::string& text : c.mappings) {
      char letter;
      std::vector<MediumSource> sources;
      std::string err;
      ASSERT_TRUE(ParseMapping(text, &letter, &sources, &err)) << err;
      maps.push_back({letter, sources});
    }
    std::string err;
    EXPECT_EQ(CheckWrittenImagesOnce(maps, &err), c.accepted) << err;
  }
}

// Writes pass until the cut, then every write fails, as if the run had been
// killed there.
class CutSource : public ByteSource {
 public:
  CutSource(std::shared_ptr<ByteSource> inner, int64_t writes)
      : inner_(std::move(inner)), left_(writes) {}
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    return inner_->ReadAt(offset, buffer, n);
  }
  uint64_t Size() const override { return inner_->Size(); }
  bool WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    ++made_;
    // With 2 writes allowed, left_ is 2, then 1, then 0: two pass and the third fails, as does
    // each one after it. Later tries, such as the commit of a closing file, therefore cannot reach
    // the image. Reads go on working.
    if (left_-- <= 0) return false;
    return inner_->WriteAt(offset, buffer, n);
  }
  bool writable() const override { return true; }
  int64_t made() const { return made_; }

 private:
  std::shared_ptr<ByteSource> inner_;
  int64_t left_;
  int64_t made_ = 0;
};

TEST(FatMedium, ACutAtAnyWriteLeavesOnlyClustersToReclaim) {
  TempDir dir;
  std::string pristine = Floppy(dir);
  std::vector<Step> steps = Installation(20);
  std::string img = dir / "cut.img";
  std::string err;
  // The writes of a whole run, then a run cut after each count of them.
  int64_t total = 0;
  {
    ASSERT_TRUE(Shell("cp " + Quote(pristine) + " " + Quote(img)));
    // INT64_MAX lets every write through, so this run only counts them.
    auto cut =
        std::make_shared<CutSource>(OpenHostSource(img, true, &err), INT64_MAX);
    std::unique_ptr<Medium> m = OpenWritable(cut, img);
    Model model;
    for (const Step& s : steps) ASSERT_FALSE(Apply(*m, s, &model));
    total = cut->made();
  }
  ASSERT_GT(total, 50);
  // Each n is below the number of writes a full run makes, so at least one write must fail. The
  // image is copied afresh each time, and the steps repeat the same way.
  for (int64_t n = 0; n < total; ++n) {
    SCOPED_TRACE("cut after " + std::to_string(n) + " writes");
    ASSERT_TRUE(Shell("cp " + Quote(pristine) + " " + Quote(img)));
    Model model;
    size_t failed = steps.size();
    {
      auto cut =
          std::make_shared<CutSource>(OpenHostSource(img, true, &err), n);
      std::unique_ptr<Medium> m = OpenWritable(cut, img);
      // failed doubles as the stop signal: it stays at steps.size() until a step reports an error,
      // then holds that step's index. The model then describes the steps before it.
      for (size_t i = 0; i < steps.size() && failed == steps.size(); ++i)
        if (Apply(*m, steps[i], &model)) failed = i;
    }
    ASSERT_LT(failed, steps.size());
    // fsck.fat finds at most clusters that no entry holds, a chain longer
    // than its file, or FAT copies where the first is right.
    std::string report;
    if (!FsckClean(dir, img, &report)) {
      EXPECT_TRUE(test_util::OnlyClustersToReclaim(report)) << report;
    }
    // fsck.fat ends with a non-zero status when it has corrected something, hence the "|| true";
    // the check after it is what decides.
    ASSERT_TRUE(
        Shell("fsck.fat -a " + Quote(img) + " > /dev/null 2>&1 || true"));
    ASSERT_TRUE(FsckClean(dir, img, &report)) << report;
    // Every step done holds; the cut one left its paths old or new.
    std::unique_ptr<Medium> m = OpenImageMedium(img, &err);
    ASSERT_TRUE(m) << err;
    Model found = ReadBack(*m, {}, "");
    const Step& cut = steps[failed];
    // For steps with one path, other is the empty string, which matches no key.
    std::string touched = Upper(cut.path), other = Upper(cut.other);
    for (const auto& [path, content] : model) {
      if (path == touched || path == other) continue;
      EXPECT_TRUE(found.count(path) && found[path] == content) << path;
    }
    // The repair may save unowned clusters as files whose names begin with FSCK; they are expected
    // and passed over.
    for (const auto& [path, content] : found) {
      if (path == touched || path == other || path.rfind("FSCK", 0) == 0)
        continue;
      EXPECT_TRUE(model.count(path)) << "unexpected " << path;
    }
    // The failed step left the model alone, so model[other] is still the old content and
    // model[touched] the new one. After CONFIG.NEW replaces CONFIG.SYS, either is right, but not a
    // mixture or a missing file.
    if (cut.kind == Step::kReplace) {
      // The name holds the old or the new contents, whole.
      EXPECT_TRUE(found[other] == model[other] ||
                  found[other] == model[touched])
          << found[other];
    }
  }
}

}  // namespace
}  // namespace host::drives
