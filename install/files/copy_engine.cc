// SPDX-License-Identifier: GPL-3.0-or-later
// The file copy engine: plain copies with the date kept, hand-over of
// compressed files to the expander, and the fatal copy and disk stops.
#include "install/files/copy_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>

#include "host/drives/same_file.h"
#include "install/files/expander.h"
#include "install/files/file_record.h"
#include "install/runtime/end.h"
#include "install/ui/console_ops.h"
#include "install/ui/screens.h"

namespace install::files {
namespace {

using host::drives::File;
using host::drives::FileStatus;

// Transfer size of the buffered copy. Nothing depends on it but speed: image
// files read best in large runs.
constexpr size_t kCopyBufferSize = 256 * 1024;
// Bytes moved between two looks at the clock for the progress of a long copy:
// a small share of a second at disk speed, few enough looks to cost nothing.
constexpr int64_t kKernelStep = int64_t{256} << 20;
constexpr size_t kBuffersPerStep = 64;  // 16 MiB of the buffered loop
// A file up to this size is read whole in one call: a header
// read, a kernel copy and a read back of what it wrote for the record's
// hash cost more than one read and one write of the bytes, hashed on the
// way (a copy of a tree of files of 1 to 256 KiB was faster with all of them
// read whole than with those up to 64 KiB). Larger files are copied in the
// kernel, with the hash beside the copy.
constexpr int64_t kWholeReadMax = 256 * 1024;

// The buffer such files are read into, kept for the rest of the run: a
// block of this size given back to the heap after every file cost more
// than the read itself (the heap tidies itself up on each such return).
uint8_t* WholeReadBuffer() {
  thread_local std::unique_ptr<uint8_t[]> buffer(
      new uint8_t[static_cast<size_t>(kWholeReadMax)]);
  return buffer.get();
}

bool EndsWithBackslash(const std::string& text) {
  return !text.empty() && text.back() == '\\';
}

// The buffered loop: read until no bytes arrive, write what came.
int CopyBuffered(File& in, File& out, const std::function<void()>& progress) {
  auto* buffer = static_cast<uint8_t*>(Allocate(kCopyBufferSize));
  int status = kFileOk;
  size_t rounds = 0;
  for (;;) {
    int64_t got = in.Read(buffer, kCopyBufferSize);
    if (got < 0) {
      status = kReadFailed;
      break;
    }
    if (got == 0) break;
    if (out.Write(buffer, static_cast<size_t>(got)) != got) {
      status = kWriteFailed;
      break;
    }
    if (progress && ++rounds % kBuffersPerStep == 0) progress();
  }
  Release(buffer);
  return status;
}

// Creates target for writing, to hold `size` bytes (-1: unknown), all of
// them `contents` when they are in hand; an existing read-only target is
// made writable first, keeping its other attributes.
int CreateTarget(host::drives::FileSystem& files, const std::string& target,
                 int64_t size, std::span<const uint8_t> contents,
                 std::unique_ptr<File>* out) {
  host::Error rc = files.CreateToHold(target, false, size, contents, out);
  if (rc.ok()) return kFileOk;
  FileStatus existing;
  if (rc != host::Error::kAccessDenied || files.Stat(target, &existing) ||
      existing.directory || !(existing.attributes & host::drives::kReadOnly))
    return kTargetUnavailable;
  uint8_t keep =
      existing.attributes &
      (host::drives::kHidden | host::drives::kSystem | host::drives::kArchive);
  if (files.SetAttributes(target, keep)) {
    printf("Can't change mode of %s\n", target.c_str());
    fflush(stdout);
    return kTargetUnavailable;
  }
  return files.CreateToHold(target, false, size, contents, out)
             ? kTargetUnavailable
             : kFileOk;
}

// Writes `read` (the bytes of in before its position), copies the rest of in
// to out, closes both and gives target the time mtime (also after a failed
// read or write). `size` is in's size as its copy began (-1: unknown).
int CopyOpenFiles(host::drives::FileSystem& files, const std::string& target,
                  std::unique_ptr<File> out, std::unique_ptr<File> in,
                  int64_t size, std::span<const uint8_t> read, int64_t mtime,
                  const std::function<void()>& progress) {
  int result = kFileOk;
  // A source that another program shrinks or grows while it is copied would
  // be installed cut short or mixed: the bytes copied must be the size the
  // file had when its copy began.
  using host::drives::KernelCopy;
  KernelCopy kernel = KernelCopy::kDone;
  if (!read.empty() &&
      out->Write(read.data(), read.size()) != static_cast<int64_t>(read.size()))
    kernel = KernelCopy::kWriteFailed;
  // Kernel transfers in steps, so that a long copy can show it is alive.
  while (kernel != KernelCopy::kWriteFailed &&
         (kernel = host::drives::CopyInKernel(*in, *out, kKernelStep)) ==
             KernelCopy::kMore)
    if (progress) progress();
  if (kernel == KernelCopy::kWriteFailed) {
    result = kWriteFailed;
  } else if (kernel == KernelCopy::kUnsupported) {
    result = CopyBuffered(*in, *out, progress);
  }
  if (result == kFileOk && size >= 0 && in->Position() != size)
    result = kReadFailed;
  in.reset();
  // The open target takes its date; one that cannot, by name once closed.
  bool dated = out->SetModTime(mtime).ok();
  out.reset();
  if (!dated) files.SetModTime(target, mtime);
  return result;
}

}  // namespace

int CopyPlainFile(host::drives::FileSystem& files, const std::string& target,
                  std::unique_ptr<File> in, int64_t mtime,
                  const std::function<void()>& progress,
                  std::span<const uint8_t> read) {
  std::unique_ptr<File> out;
  const int64_t size = in->Size();
  int result = CreateTarget(files, target, size,
                            static_cast<int64_t>(read.size()) == size
                                ? read
                                : std::span<const uint8_t>(),
                            &out);
  if (result != kFileOk) return result;
  // A header that could not be read is read again by the copy, which then
  // reports the failure.
  if (read.empty() && !in->Seek(0)) {
    out.reset();
    files.SetModTime(target, mtime);
    return kReadFailed;
  }
  return CopyOpenFiles(files, target, std::move(out), std::move(in), size, read,
                       mtime, progress);
}

void StopOnCopyError(Context& context, int status) {
  if (context.file_watch) context.file_watch->Failed(status, true);
  const char* screen = status == kSourceUnavailable   ? "INPUTFILE_UNAVAILABLE"
                       : status == kTargetUnavailable ? "OUTPUTFILE_UNAVAILABLE"
                                                      : "COPYINGERROR";
  ui::ShowScreen(context, screen);
  EndInstaller(context, 10);
}

void CopyListedEntry(Context& context, const std::string& destination,
                     const std::string& source, const std::string& name,
                     const FileStatus& status,
                     const std::function<void()>& progress) {
  if (!name.empty() && name[0] == '.') {
    if (context.file_watch && name != "." && name != "..")
      context.file_watch->Omitted(source + "\\" + name,
                                  FileWatch::LeftOut::kDotName, name);
    return;
  }
  if (name.find_first_of("\\/") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    if (context.file_watch)
      context.file_watch->Omitted(source, FileWatch::LeftOut::kBadName, name);
    StopOnCopyError(context, kSourceUnavailable);
  }
  std::string directory = destination;
  if (!EndsWithBackslash(directory)) directory += '\\';
  std::string path = source;
  if (!EndsWithBackslash(path)) path += '\\';
  path += name;
  if (path.size() > kCopyPathMax) StopOnCopyError(context, kSourceUnavailable);
  if (status.directory) return;

  // The source is opened once: its first 100 bytes tell a compressed file,
  // which goes to the expander; any other file is copied from the same handle.
  host::drives::Drives& files = *context.drives;
  std::unique_ptr<File> in;
  if (host::Error e = files.OpenRead(path, &in)) {
    if (context.file_watch)
      context.file_watch->Omitted(path, FileWatch::LeftOut::kUnreadable,
                                  e.text());
    StopOnCopyError(context, kSourceUnavailable);
  }
  uint8_t header[kHeaderSize] = {};
  int64_t got;
  // A small file is read whole: its first bytes are the header, and a plain
  // one is written from the same buffer, which the record hashes as it
  // passes (a kernel copy of a host file would have to be read back for
  // that).
  uint8_t* whole = nullptr;
  size_t whole_size = 0;
  if (status.size > 0 && status.size <= kWholeReadMax) {
    whole = WholeReadBuffer();
    got = host::drives::ReadFully(*in, whole, static_cast<size_t>(status.size));
    if (got > 0) {
      whole_size = static_cast<size_t>(got);
      std::copy_n(whole, std::min(whole_size, kHeaderSize), header);
      got = std::min<int64_t>(got, kHeaderSize);
    }
  } else {
    got = host::drives::ReadFully(*in, header, sizeof header);
  }
  int result;
  if (got == static_cast<int64_t>(kHeaderSize) &&
      HasCompressedSignature(header, kHeaderSize)) {
    // The expansion reads on from the header.
    if (whole_size > 0 && !in->Seek(kHeaderSize))
      StopOnCopyError(context, kReadFailed);
    if (directory.size() > kCopyPathMax)
      StopOnCopyError(context, kTargetUnavailable);
    // An output that is the compressed file itself cannot be written: it
    // would be emptied before it is read.
    const char* stored =
        reinterpret_cast<const char*>(header) + kHeaderNameOffset;
    const char* end = std::find(stored, stored + kHeaderNameSize, '\0');
    std::string output = directory + std::string(stored, end);
    if (host::drives::SameDosFile(files, output, path, *in))
      StopOnCopyError(context, kTargetUnavailable);
    if (context.file_watch) context.file_watch->Copying(path, output, true);
    ExpandOptions options;
    options.progress = progress;
    result = ExpandOpenFile(files, std::move(in), header, directory, options);
  } else {
    std::string target = directory + name;
    if (target.size() > kCopyPathMax)
      StopOnCopyError(context, kTargetUnavailable);
    // A file copied onto itself is there already; opening it for writing
    // would empty it.
    if (host::drives::SameDosFile(files, target, path, *in)) return;
    if (context.file_watch) context.file_watch->Copying(path, target, false);
    result = CopyPlainFile(files, target, std::move(in), status.mtime, progress,
                           {whole, whole_size});
  }
  if (result != kFileOk) StopOnCopyError(context, result);
}

void StopOnDiskError(Context& context) {
  if (context.file_watch) context.file_watch->Failed(kWriteFailed, false);
  ui::ClearScreen(context);
  ui::ShowScreen(context, "DISKERROR");
  EndInstaller(context, 10);
}

}  // namespace install::files
