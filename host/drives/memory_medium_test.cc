// SPDX-License-Identifier: GPL-3.0-or-later
// The memory medium answers as a host directory does: the same script of
// calls runs through a drive table on each, and every answer must agree.
#include "host/drives/memory_medium.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/drives/directory_medium.h"
#include "host/drives/drive_table.h"
#include "host/drives/drive_test_util.h"

namespace host::drives {
namespace {

using test_util::TempDir;

// Everything a call can tell: its result, and what it read or listed.
std::string Describe(host::Error rc, const std::string& what = "") {
  // An empty `what` leaves the code alone, so a listing without entries reads the same as a call
  // that returned only its result.
  return std::to_string(rc.code()) + (what.empty() ? "" : " " + what);
}

// The file is released on return, so the steps that follow find no handle of this one still open.
std::string WriteFile(FileSystem& fs, const std::string& path,
                      const std::string& content, bool exclusive = false) {
  std::unique_ptr<File> file;
  host::Error rc = fs.Create(path, exclusive, &file);
  if (rc) return Describe(rc);
  // The count written becomes part of the answer, so a short write on one medium shows up as a
  // difference.
  int64_t put = file->Write(content.data(), content.size());
  return Describe(rc, std::to_string(put));
}

std::string ReadFile(FileSystem& fs, const std::string& path) {
  std::unique_ptr<File> file;
  host::Error rc = fs.OpenRead(path, &file);
  if (rc) return Describe(rc);
  // The buffer takes its length from Size() and goes into the answer whole: if Read delivers less,
  // the remaining NUL bytes stay and the smaller count stands before them.
  std::string content(static_cast<size_t>(file->Size()), '\0');
  int64_t got = file->Read(content.data(), content.size());
  return Describe(rc, std::to_string(got) + " " + content);
}

// The date only where a call set it: files made now are dated by the clock
// on disk and by the medium's own time in memory.
std::string Status(FileSystem& fs, const std::string& path,
                   bool with_date = false) {
  FileStatus s;
  host::Error rc = fs.Stat(path, &s);
  if (rc) return Describe(rc);
  return Describe(rc, std::to_string(s.attributes) + " " +
                          std::to_string(s.size) +
                          (with_date ? " " + std::to_string(s.mtime) : ""));
}

std::string Listing(FileSystem& fs, const std::string& path) {
  std::vector<DirEntry> entries;
  host::Error rc = fs.List(path, &entries);
  std::string names;
  // Names stay in the order the medium gave them, so the order is compared too; a slash marks a
  // directory.
  for (const DirEntry& e : entries)
    names += e.name + (e.status.directory ? "/ " : " ");
  return Describe(rc, names);
}

// The lambdas capture nothing and reach files only through the table passed in, so one step can
// run on both tables. Whatever `run` leaves out of its string is not compared.
struct Step {
  const char* what;
  std::function<std::string(Drives&)> run;
};

TEST(MemoryMedium, AnswersAsAHostDirectory) {
  // The order matters, since each step works on what the earlier ones left: Readme.txt is written,
  // replaced and at last removed, while Apps is filled, renamed to TOOLS and still used by the
  // final step.
  const Step steps[] = {
      {"create",
       [](Drives& d) { return WriteFile(d, "C:\\Readme.txt", "hi"); }},
      {"create exclusive over it",
       [](Drives& d) { return WriteFile(d, "C:\\README.TXT", "x", true); }},
      {"read by another case",
       [](Drives& d) { return ReadFile(d, "c:\\readme.TXT"); }},
      {"truncate by create",
       [](Drives& d) { return WriteFile(d, "C:\\README.TXT", "new!"); }},
      {"read", [](Drives& d) { return ReadFile(d, "C:\\Readme.txt"); }},
      {"make directory",
       [](Drives& d) { return Describe(d.MakeDirectory("C:\\Apps")); }},
      {"make it again",
       [](Drives& d) { return Describe(d.MakeDirectory("C:\\APPS")); }},
      {"make below a missing one",
       [](Drives& d) { return Describe(d.MakeDirectory("C:\\NO\\SUB")); }},
      {"make below a file",
       [](Drives& d) {
         // Here the parent exists but is a file, unlike the missing parent of the step before.
         return Describe(d.MakeDirectory("C:\\README.TXT\\SUB"));
       }},
      {"create in a missing directory",
       [](Drives& d) { return WriteFile(d, "C:\\NO\\F", "x"); }},
      {"create a pattern",
       [](Drives& d) { return WriteFile(d, "C:\\A*.TXT", "x"); }},
      {"open a directory", [](Drives& d) { return ReadFile(d, "C:\\APPS"); }},
      {"open for writing a directory",
       [](Drives& d) {
         std::unique_ptr<File> f;
         return Describe(d.OpenReadWrite("C:\\APPS", &f));
       }},
      {"files in a subdirectory",
       [](Drives& d) {
         std::string out;
         // b.dat is made before A.DAT, so a listing in order of creation would differ from one in
         // name order.
         out += WriteFile(d, "C:\\APPS\\b.dat", "bb");
         out += WriteFile(d, "C:\\apps\\A.DAT", "a");
         return out;
       }},
      {"list the root", [](Drives& d) { return Listing(d, "C:\\"); }},
      {"list a subdirectory", [](Drives& d) { return Listing(d, "C:\\APPS"); }},
      {"list a file", [](Drives& d) { return Listing(d, "C:\\README.TXT"); }},
      {"list a missing one", [](Drives& d) { return Listing(d, "C:\\NONE"); }},
      {"stat missing", [](Drives& d) { return Status(d, "C:\\NONE"); }},
      {"stat below a file",
       [](Drives& d) { return Status(d, "C:\\README.TXT\\X"); }},
      {"date and attributes",
       [](Drives& d) {
         std::string out;
         // A fixed time makes the date comparable between the two media. It is read back after the
         // attributes are set, which also shows whether setting them moved it.
         out += Describe(d.SetModTime("C:\\APPS\\A.DAT", 1600000000));
         out +=
             Describe(d.SetAttributes("C:\\APPS\\A.DAT", kHidden | kArchive));
         out += Status(d, "C:\\APPS\\A.DAT", true);
         return out;
       }},
      {"rename onto an existing name",
       [](Drives& d) {
         // The target matches the existing b.dat only when case is ignored. Later steps still need
         // both files.
         return Describe(d.Rename("C:\\APPS\\A.DAT", "C:\\APPS\\B.DAT"));
       }},
      {"rename to another case",
       [](Drives& d) {
         std::string out;
         // Source and target fold to the same entry, so the file itself must not count as an
         // obstacle. The listing shows which spelling resulted.
         out += Describe(d.Rename("C:\\APPS\\A.DAT", "C:\\APPS\\a.dat"));
         out += Listing(d, "C:\\APPS");
         return out;
       }},
      {"rename a directory",
       [](Drives& d) {
         std::string out;
         out += Describe(d.Rename("C:\\APPS", "C:\\TOOLS"));
         out += Listing(d, "C:\\TOOLS");
         return out;
       }},
      {"rename into a missing directory",
       [](Drives& d) {
         return Describe(d.Rename("C:\\README.TXT", "C:\\NO\\R"));
       }},
      {"rename what is not there",
       [](Drives& d) { return Describe(d.Rename("C:\\NONE", "C:\\OTHER")); }},
      {"replace",
       [](Drives& d) {
         std::string out;
         // Before this call README.TXT holds "new!" and b.dat holds "bb", so the read tells whose
         // content won, and the listing whether the source name is gone.
         out += Describe(d.Replace("C:\\TOOLS\\B.DAT", "C:\\README.TXT"));
         out += ReadFile(d, "C:\\README.TXT");
         out += Listing(d, "C:\\TOOLS");
         return out;
       }},
      {"replace a directory",
       [](Drives& d) {
         return Describe(d.Replace("C:\\TOOLS", "C:\\README.TXT"));
       }},
      {"read-only file",
       [](Drives& d) {
         std::unique_ptr<File> f;
         std::string out;
         out += Describe(d.SetAttributes("C:\\README.TXT", kReadOnly));
         out += WriteFile(d, "C:\\README.TXT", "x");
         out += Describe(d.OpenReadWrite("C:\\README.TXT", &f));
         out += Describe(d.Remove("C:\\README.TXT"));
         // The size shows whether the refused create truncated the file anyway: "bb" from the
         // replace step is 2 bytes.
         out += Status(d, "C:\\README.TXT");
         // Clearing the attribute has to come first, because a read-only file cannot be deleted.
         out += Describe(d.SetAttributes("C:\\README.TXT", 0));
         out += Describe(d.Remove("C:\\README.TXT"));
         return out;
       }},
      {"remove a directory",
       [](Drives& d) { return Describe(d.Remove("C:\\TOOLS")); }},
      {"remove what is not there",
       [](Drives& d) { return Describe(d.Remove("C:\\NONE")); }},
      {"write through OpenReadWrite",
       [](Drives& d) {
         std::unique_ptr<File> f;
         host::Error rc = d.OpenReadWrite("C:\\TOOLS\\a.dat", &f);
         if (rc.ok()) {
           // The file holds only "a", so writing at offset 3 starts beyond its end: 3 bytes before
           // the write plus 2 written make 5, and the answer includes whatever fills the gap at
           // offsets 1 and 2.
           f->Seek(3);
           f->Write("zz", 2);
         }
         std::string out;
         out += Describe(rc);
         // `f` is still open here, so the read also checks that its writes are visible through a
         // second handle.
         out += ReadFile(d, "C:\\TOOLS\\A.DAT");
         return out;
       }},
  };

  // Declared ahead of the tables, the directory is destroyed after them and outlives the medium
  // that works in it.
  TempDir dir;
  std::string err;
  DriveTable on_disk, in_memory;
  std::vector<std::unique_ptr<Medium>> disk, memory;
  disk.push_back(DirectoryMedium::Open(dir.path(), "", &err));
  ASSERT_TRUE(disk[0]) << err;
  memory.push_back(std::make_unique<MemoryMedium>());
  ASSERT_TRUE(on_disk.Insert('C', std::move(disk), &err));
  ASSERT_TRUE(in_memory.Insert('C', std::move(memory), &err));
  ASSERT_TRUE(on_disk.SelectDrive(3) && in_memory.SelectDrive(3));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Both tables take a step before either goes on, with the disk's answer as the reference.
    std::string expected = step.run(on_disk);
    std::string got = step.run(in_memory);
    // A mismatch does not stop the loop, so later failures may only follow from the first one.
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace host::drives
