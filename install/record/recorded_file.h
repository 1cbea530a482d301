// SPDX-License-Identifier: GPL-3.0-or-later
// A file the installation creates, as the recording drives hand it out:
// what is written is hashed, and its record completed when it is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/drives/file_system.h"
#include "install/record/background_hash.h"
#include "install/record/digest.h"
#include "install/record/line.h"

namespace install::record {

class RecordingDrives;

/// Everything passed on to the file it wraps. While the writes run in order
/// from the start, what passes through Write is hashed as it goes, and what
/// a kernel copy puts in through the host descriptor is read back through
/// that same descriptor (in the page cache, just written): at once beside
/// the writing once the file is large, else after it is closed, on the
/// drives' hashing thread. A file written otherwise is read again from its
/// start when closed. The bytes pass through fixed buffers, so no file is
/// ever held in memory. Each time the hash passes another progress_step
/// bytes, the record gets a "progress" line with the bytes so far and their
/// digest: what proves, after a kill, that the file is the run's.
class RecordedFile : public host::drives::File {
 public:
  /// Completes change `change` of `drives` (the "written" record of the
  /// file at `where`) when closed; progress_step 0 writes no progress lines.
  RecordedFile(std::unique_ptr<host::drives::File> file,
               RecordingDrives* drives, int64_t change, FilePlace where,
               int64_t progress_step);
  ~RecordedFile() override;

  int64_t Read(void* buffer, size_t n) override;
  int64_t ReadAt(int64_t offset, void* buffer, size_t n) const override {
    return file_->ReadAt(offset, buffer, n);
  }
  int64_t Write(const void* buffer, size_t n) override;
  bool Seek(int64_t offset) override;
  int64_t Size() override { return file_->Size(); }
  int64_t Position() override { return file_->Position(); }
  bool Sync() override { return file_->Sync(); }
  host::Error SetModTime(int64_t mtime) override {
    return file_->SetModTime(mtime);
  }
  host::Error error() const override { return file_->error(); }
  int native_handle() const override { return file_->native_handle(); }
  int64_t KernelTransferLimit() const override { return kKernelHashStep; }
  // Only host files are written by the kernel.
  void WroteInKernel(int64_t offset, int64_t length) override;

 private:
  // Waits for the hashing threads, if any, and lets them go.
  void EndBackground();
  // Once the bytes not hashed yet are many, their hash goes beside the
  // writing.
  void StartWhenLarge();
  // Records the progress of the hash once it passed the next step.
  void NoteProgress();

  std::unique_ptr<host::drives::File> file_;
  RecordingDrives* drives_;
  int64_t change_;
  FilePlace where_;
  const bool host_;  // a host file: the kernel may write into it
  std::unique_ptr<Digest> hash_;
  // Bytes from the start written in order, and of those the ones given to
  // hash_ (all of them while background_ runs).
  int64_t written_ = 0, hashed_ = 0, position_ = 0;
  bool in_order_ = true;
  const int64_t progress_step_;
  int64_t next_progress_;  // the bytes of the next progress line
  std::unique_ptr<BackgroundHash> background_;  // once the file is large
};

}  // namespace install::record
