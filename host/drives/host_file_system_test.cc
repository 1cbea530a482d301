// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of host files: the kernel copy between them, the date set on an open
// file, and the errors at the host boundary.
#include <gtest/gtest.h>

#include "host/drives/drive_test_util.h"
#include "host/drives/file_system.h"
#include "host/drives/memory_medium.h"

namespace host::drives {
namespace {

using test_util::Pattern;
using test_util::ReadHostFile;
using test_util::TempDir;
using test_util::WriteFile;

TEST(HostFiles, KernelCopyMovesTheRestOfTheSource) {
  TempDir dir;
  HostFileSystem fs;
  const std::string data = Pattern(700000, 1);
  WriteFile(dir / "in", data);
  std::unique_ptr<File> in, out;
  ASSERT_EQ(fs.OpenRead(dir / "in", &in), Error::kNone);
  ASSERT_EQ(fs.Create(dir / "out", false, &out), Error::kNone);
  char head[100];
  ASSERT_EQ(in->Read(head, sizeof head), 100);  // the copy goes on from here
  ASSERT_EQ(out->Write(head, sizeof head), 100);
  EXPECT_EQ(CopyInKernel(*in, *out, INT64_MAX), KernelCopy::kDone);
  ASSERT_EQ(out->SetModTime(1600000000), Error::kNone);
  out.reset();
  EXPECT_TRUE(ReadHostFile(dir / "out") == data);
  FileStatus status;
  ASSERT_EQ(fs.Stat(dir / "out", &status), Error::kNone);
  EXPECT_EQ(status.mtime, 1600000000);

  // A file that is no host file leaves the copy to the caller.
  MemoryMedium memory;
  std::unique_ptr<File> other;
  ASSERT_EQ(memory.Create({"F"}, false, &other), Error::kNone);
  ASSERT_TRUE(in->Seek(0));
  EXPECT_EQ(CopyInKernel(*in, *other, INT64_MAX), KernelCopy::kUnsupported);
  EXPECT_EQ(other->Size(), 0);
}

TEST(HostFiles, ErrorsCarryTheSystemsWords) {
  TempDir dir;
  HostFileSystem fs;
  std::unique_ptr<File> file;
  Error missing = fs.OpenRead(dir / "missing", &file);
  EXPECT_EQ(missing, Error::kNotFound);
  EXPECT_EQ(missing.text(), "No such file or directory");
  EXPECT_EQ(fs.OpenRead(dir.path(), &file), Error::kIsADirectory);
  WriteFile(dir / "f", "x");
  EXPECT_EQ(fs.Rename(dir / "missing", dir / "f"), Error::kExists);
  EXPECT_EQ(fs.MakeDirectory(dir / "f"), Error::kExists);
  EXPECT_EQ(fs.MakeDirectory(dir / "no/sub"), Error::kNotFound);
}

}  // namespace
}  // namespace host::drives
