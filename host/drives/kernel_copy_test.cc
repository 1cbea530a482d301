// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of copies inside the kernel: files of FAT and ISO images moved run by
// run out of the image file, host files whole, and the read path taken where
// no host file lies behind the bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/drives/directory_medium.h"
#include "host/drives/drive_test_util.h"
#include "host/drives/fat_image.h"
#include "host/drives/file_system.h"
#include "host/drives/image_medium.h"

namespace host::drives {
namespace {

using test_util::Pattern;
using test_util::Quote;
using test_util::ReadHostFile;
using test_util::Shell;
using test_util::TempDir;
using test_util::WriteFile;

constexpr int64_t kUnlimited = int64_t{1} << 62;

// A big file that is mostly a hole, with data at its start, across a
// cluster boundary in its middle and at its end, made sparse on the host.
std::string MakeSparseFile(const std::string& path, int64_t size) {
  std::string content(static_cast<size_t>(size), '\0');
  auto patch = [&](int64_t at, const std::string& bytes) {
    content.replace(static_cast<size_t>(at), bytes.size(), bytes);
  };
  patch(0, Pattern(70000, 1));
  patch(size / 2 - 3000, Pattern(9000, 2));
  patch(size - 5000, Pattern(5000, 3));
  EXPECT_TRUE(Shell("truncate -s " + std::to_string(size) + " " + Quote(path)));
  test_util::PatchFile(path, 0, content.substr(0, 70000));
  test_util::PatchFile(
      path, static_cast<uint64_t>(size / 2 - 3000),
      content.substr(static_cast<size_t>(size / 2 - 3000), 9000));
  test_util::PatchFile(path, static_cast<uint64_t>(size - 5000),
                       content.substr(static_cast<size_t>(size - 5000)));
  return content;
}

std::unique_ptr<File> OpenOnMedium(Medium& medium, const std::string& name) {
  std::unique_ptr<File> file;
  EXPECT_EQ(medium.OpenRead({name}, &file), host::Error::kNone);
  return file;
}

std::unique_ptr<File> CreateHost(const std::string& path) {
  HostFileSystem host;
  std::unique_ptr<File> file;
  EXPECT_EQ(host.Create(path, false, &file), host::Error::kNone);
  return file;
}

// Copies in with steps of `step` bytes; the count of steps in *steps.
KernelCopy CopyAll(File& in, File& out, int64_t step, int* steps) {
  KernelCopy result;
  *steps = 0;
  while ((result = CopyInKernel(in, out, step)) == KernelCopy::kMore) ++*steps;
  return result;
}

class KernelCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  TempDir dir_;
};

// A FAT16 image whose big file lies in two runs (a freed gap is filled
// first), and an ISO image of the same file: each copy comes out of the
// image file through the kernel, byte for byte, in the steps asked for.
TEST_F(KernelCopyTest, ImageFilesMoveInKernelRunByRun) {
  const int64_t size = int64_t{24} << 20;
  std::string content = MakeSparseFile(dir_ / "BIG.DAT", size);
  WriteFile(dir_ / "GAP.DAT", Pattern(300000, 4));
  WriteFile(dir_ / "KEEP.DAT", Pattern(200000, 5));
  std::string fat = dir_ / "disk.img";
  std::string m = " -i " + Quote(fat) + " ";
  ASSERT_TRUE(Shell("mkfs.fat -F 16 -C " + Quote(fat) + " 65536"));
  ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy" + m + Quote(dir_ / "GAP.DAT") +
                    " " + Quote(dir_ / "KEEP.DAT") + " ::/"));
  ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mdel" + m + "::/GAP.DAT"));
  ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy" + m + Quote(dir_ / "BIG.DAT") +
                    " ::/"));
  std::string iso = dir_ / "disk.iso";
  ASSERT_TRUE(Shell("mkdir " + Quote(dir_ / "cd") + " && cp --sparse=always " +
                    Quote(dir_ / "BIG.DAT") + " " + Quote(dir_ / "cd") +
                    " && genisoimage -quiet -o " + Quote(iso) + " " +
                    Quote(dir_ / "cd")));

  for (const std::string& image : {fat, iso}) {
    SCOPED_TRACE(image);
    std::string err;
    std::unique_ptr<Medium> medium = OpenImageMedium(image, &err);
    ASSERT_TRUE(medium) << err;
    std::unique_ptr<File> in = OpenOnMedium(*medium, "BIG.DAT");
    ASSERT_TRUE(in);
    HostRun first;
    ASSERT_TRUE(in->HostRunAt(0, &first));
    // The FAT file's first run ends where the freed gap does.
    if (image == fat) {
      EXPECT_LT(first.length, size);
    }
    std::string target = dir_ / "out";
    std::unique_ptr<File> out = CreateHost(target);
    int steps = 0;
    EXPECT_EQ(CopyAll(*in, *out, 5 << 20, &steps), KernelCopy::kDone);
    EXPECT_EQ(steps, 4);  // 24 MiB in steps of 5 MiB
    EXPECT_EQ(in->Position(), size);
    EXPECT_EQ(out->Position(), size);
    out.reset();
    EXPECT_TRUE(ReadHostFile(target) == content);
    // Another copy starts where the position stands.
    ASSERT_TRUE(in->Seek(size - 6000));
    out = CreateHost(target);
    EXPECT_EQ(CopyAll(*in, *out, kUnlimited, &steps), KernelCopy::kDone);
    out.reset();
    EXPECT_TRUE(ReadHostFile(target) ==
                content.substr(static_cast<size_t>(size - 6000)));
  }
}

// Bytes in no host file (an image served from memory) and a target that is
// no host file leave the kernel path at once with nothing moved, so the read
// path goes on from where the positions stand.
TEST_F(KernelCopyTest, BytesInNoHostFileAreLeftToTheReadPath) {
  std::string fat = dir_ / "disk.img";
  std::string content = Pattern(100000, 6);
  WriteFile(dir_ / "A.DAT", content);
  ASSERT_TRUE(Shell("mkfs.fat -C " + Quote(fat) + " 1440"));
  ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(fat) + " " +
                    Quote(dir_ / "A.DAT") + " ::/"));
  std::string err;
  std::unique_ptr<FatImage> volume =
      FatImage::Open(MemorySource(ReadHostFile(fat)), fat, &err);
  ASSERT_TRUE(volume) << err;
  ImageMedium in_memory(std::move(volume));
  std::unique_ptr<Medium> on_disk = OpenImageMedium(fat, &err);
  ASSERT_TRUE(on_disk) << err;

  std::unique_ptr<File> from_memory = OpenOnMedium(in_memory, "A.DAT");
  std::unique_ptr<File> from_disk = OpenOnMedium(*on_disk, "A.DAT");
  ASSERT_TRUE(from_memory && from_disk);
  HostRun run;
  EXPECT_FALSE(from_memory->HostRunAt(0, &run));
  ASSERT_TRUE(from_memory->Seek(1000));
  std::unique_ptr<File> out = CreateHost(dir_ / "out");
  EXPECT_EQ(CopyInKernel(*from_memory, *out, kUnlimited),
            KernelCopy::kUnsupported);
  EXPECT_EQ(from_memory->Position(), 1000);
  EXPECT_EQ(out->Position(), 0);
  // Into a file of an image, nothing can be moved either.
  std::unique_ptr<File> image_target = OpenOnMedium(*on_disk, "A.DAT");
  EXPECT_EQ(CopyInKernel(*from_disk, *image_target, kUnlimited),
            KernelCopy::kUnsupported);
  EXPECT_EQ(from_disk->Position(), 0);
  std::string rest;
  ASSERT_TRUE(test_util::ReadToEnd(from_memory.get(), &rest));
  EXPECT_TRUE(rest == content.substr(1000));
}

// A host file goes whole, from its position to its end, in one call when no
// step is asked for.
TEST_F(KernelCopyTest, HostFileMovesFromItsPositionToItsEnd) {
  std::string content = Pattern(3 << 20, 7);
  WriteFile(dir_ / "in", content);
  HostFileSystem host;
  std::unique_ptr<File> in;
  ASSERT_EQ(host.OpenRead(dir_ / "in", &in), host::Error::kNone);
  ASSERT_TRUE(in->Seek(12345));
  std::unique_ptr<File> out = CreateHost(dir_ / "out");
  int steps = 0;
  EXPECT_EQ(CopyAll(*in, *out, kUnlimited, &steps), KernelCopy::kDone);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(in->Position(), static_cast<int64_t>(content.size()));
  out.reset();
  EXPECT_TRUE(ReadHostFile(dir_ / "out") == content.substr(12345));
}

}  // namespace
}  // namespace host::drives

namespace host::drives {
namespace {

// A file whose offset the File keeps (a directory medium's new and opened
// files) and one whose offset the kernel keeps (the tools' host files) end
// up alike after the same mix of reads, writes, seeks and kernel copies.
TEST(KernelCopyOffsets, KeptAndKernelOffsetsAgree) {
  TempDir dir;
  const std::string source = Pattern(300000, 4);
  WriteFile(dir / "in.bin", source);
  std::string err;
  auto medium = DirectoryMedium::Open(dir.path(), "", &err);
  ASSERT_TRUE(medium) << err;
  HostFileSystem host;
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept by the File" : "kept by the kernel");
    std::unique_ptr<File> in, out;
    const std::string name = kept ? "kept.bin" : "kernel.bin";
    if (kept) {
      ASSERT_EQ(medium->OpenRead({"IN.BIN"}, &in), host::Error::kNone);
      ASSERT_EQ(medium->Create({name}, true, &out), host::Error::kNone);
    } else {
      ASSERT_EQ(host.OpenRead(dir / "in.bin", &in), host::Error::kNone);
      ASSERT_EQ(host.Create(dir / name, true, &out), host::Error::kNone);
    }
    char head[100];
    ASSERT_EQ(in->Read(head, sizeof head), 100);
    EXPECT_EQ(in->Position(), 100);
    ASSERT_TRUE(in->Seek(0));  // the copy starts again at the beginning
    ASSERT_EQ(out->Write("XY", 2), 2);
    ASSERT_EQ(CopyInKernel(*in, *out, 1000), KernelCopy::kMore);
    EXPECT_EQ(in->Position(), 1000);
    EXPECT_EQ(out->Position(), 1002);
    ASSERT_EQ(out->Write("Z", 1), 1);   // lands after the kernel's bytes
    ASSERT_EQ(in->Read(head, 10), 10);  // reads on from there
    EXPECT_EQ(std::string(head, 10), source.substr(1000, 10));
    ASSERT_TRUE(out->Seek(1));  // and back, over what the copy wrote
    ASSERT_EQ(out->Write("y", 1), 1);
    ASSERT_TRUE(out->Seek(1003));
    ASSERT_EQ(CopyInKernel(*in, *out, kUnlimited), KernelCopy::kDone);
    EXPECT_EQ(in->Position(), 300000);
    EXPECT_EQ(out->Position(), 1003 + 299000 - 10);
    out.reset();
    EXPECT_EQ(ReadHostFile(dir / name),
              "Xy" + source.substr(0, 1000) + "Z" + source.substr(1010));
  }
}

}  // namespace
}  // namespace host::drives
