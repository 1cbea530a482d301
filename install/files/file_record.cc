// SPDX-License-Identifier: GPL-3.0-or-later
// FileRecord operations over host::drives::FileSystem.
#include "install/files/file_record.h"

#include <string.h>

#include <limits>

namespace install::files {

// Covers the codes that the functions below return. The text describes the kind of failure only;
// the system's own reason stays separately in system_error. A value outside the listed cases still
// yields a usable string, never null.
const char* FileStatusText(int status) {
  switch (status) {
    case kFileOk:
      return "success";
    case kSourceUnavailable:
      return "the input file cannot be opened";
    case kTargetUnavailable:
      return "the output file cannot be created";
    case kReadFailed:
      return "reading failed (the file is truncated or unreadable)";
    case kWriteFailed:
      return "writing failed (the disk may be full)";
    case kSeekFailed:
      return "seeking failed";
    case kSetTimeFailed:
      return "the file's date and time cannot be set";
    case kNoBufferMemory:
      return "not enough memory for the block buffers";
    case kNoDictionaryMemory:
      return "not enough memory for the dictionary";
    case kDamagedFile:
      return "the compressed file is damaged";
  }
  return "unknown status";
}

// Starts the record closed and with no error. Only a pointer to the file system is kept, so files
// must outlive the use of this record.
void FileInit(FileRecord* record, host::drives::FileSystem& files,
              const std::string& path) {
  record->handle.reset();
  record->files = &files;
  memset(record->path, 0, sizeof record->path);
  // A path with a NUL inside is refused along with an overlong one, because as a C string it would
  // end early and name a different file.
  record->path_too_long =
      path.size() > kFileRecordPathMax || path.find('\0') != std::string::npos;
  // A refused path leaves the field empty, so the functions that use the path test path_too_long
  // first.
  if (!record->path_too_long) memcpy(record->path, path.data(), path.size());
  record->open = false;
  record->writable = false;
  record->position = 0;
  record->offset = -1;
  record->length = -1;
  record->system_error = host::Error::kNone;
}

// Whatever the record had open is closed first, even if the new open then fails.
int FileOpenRead(FileRecord* record) {
  FileClose(record);
  record->writable = false;
  if (record->path_too_long) {
    record->system_error = host::Error::kNameTooLong;
    return kSourceUnavailable;
  }
  host::Error rc = record->files->OpenRead(record->path, &record->handle);
  if (rc) {
    record->handle.reset();
    record->system_error = rc;
    return kSourceUnavailable;
  }
  record->open = true;
  record->position = 0;
  record->offset = 0;
  // Minus one means the length is not known yet; FileRead asks for it when first needed.
  record->length = -1;
  return kFileOk;
}

// Takes ownership of the handle. A null handle leaves the record closed. The path is not touched,
// so it remains the one given to FileInit.
void FileAdoptRead(FileRecord* record,
                   std::unique_ptr<host::drives::File> handle) {
  FileClose(record);
  record->handle = std::move(handle);
  record->open = record->handle != nullptr;
  record->writable = false;
  record->offset = -1;  // asked of the handle by the first transfer
  record->length = -1;
  const int64_t at = record->open ? record->handle->Position() : -1;
  record->position = at >= 0 && at <= std::numeric_limits<int32_t>::max()
                         ? static_cast<int32_t>(at)
                         : -1;
}

int FileCreate(FileRecord* record) {
  FileClose(record);
  if (record->path_too_long) {
    record->system_error = host::Error::kNameTooLong;
    return kTargetUnavailable;
  }
  host::Error rc = record->files->Create(record->path, false, &record->handle);
  if (rc) {
    record->handle.reset();
    record->system_error = rc;
    return kTargetUnavailable;
  }
  record->open = true;
  record->writable = true;
  record->position = 0;
  record->offset = 0;
  record->length = -1;
  return kFileOk;
}

void FileClose(FileRecord* record) {
  record->handle.reset();
  record->open = false;
}

// Accepts offsets from 0 to 2147483647. After a failure the place in the file counts as unknown,
// and the next FileRead asks the handle for it.
int FileSeek(FileRecord* record, int64_t offset) {
  if (!record->open || offset < 0 ||
      offset > std::numeric_limits<int32_t>::max() ||
      !record->handle->Seek(offset)) {
    record->position = -1;
    record->offset = -1;
    record->system_error = host::Error::kIo;
    return kSeekFailed;
  }
  record->position = static_cast<int32_t>(offset);
  record->offset = offset;
  return kFileOk;
}

// Leaves the handle at the end of the file, so a caller that wants to read must FileSeek back
// first.
int32_t FileLength(FileRecord* record) {
  if (!record->open) return -1;
  int64_t size = record->handle->Size();
  if (size < 0 || size > std::numeric_limits<int32_t>::max() ||
      !record->handle->Seek(size)) {
    record->position = -1;
    record->offset = -1;
    return -1;
  }
  record->position = static_cast<int32_t>(size);
  record->offset = size;
  record->length = size;
  return record->position;
}

namespace {

// Records the handle's offset after a transfer: at when it is known, else the
// handle is asked.
void UpdatePosition(FileRecord* record, int64_t at) {
  if (at < 0) at = record->handle->Position();
  record->offset = at;
  // The 32-bit position gives up where offset does not: at 3000000000, offset holds the value and
  // position becomes -1.
  record->position = at >= 0 && at <= std::numeric_limits<int32_t>::max()
                         ? static_cast<int32_t>(at)
                         : -1;
}

}  // namespace

// Succeeds only when all count bytes arrive. With 100 bytes in the file, offset 90 and count 20,
// *got becomes 10, the offset moves to 100 and the result is kReadFailed, so callers must look at
// *got to use a short tail.
int FileRead(FileRecord* record, size_t count, void* buffer, size_t* got) {
  *got = 0;
  if (!record->open) {
    record->system_error = host::Error::kIo;
    return kReadFailed;
  }
  int64_t at =
      record->offset >= 0 ? record->offset : record->handle->Position();
  int64_t size = record->length;
  // The file may have grown since its length was taken.
  if (count == 0 || size < 0 || at >= size)
    size = record->length = record->handle->Size();
  // At the end of the file even a read of zero bytes fails; kNone tells this apart from a device
  // error.
  if (size < 0 || at < 0 || at >= size) {
    record->system_error = host::Error::kNone;
    return kReadFailed;
  }
  char* out = static_cast<char*>(buffer);
  bool failed = false;
  // One call may deliver less than asked for, so reading goes on until the count is met, the data
  // ends or an error occurs.
  while (*got < count) {
    int64_t n = record->handle->Read(out + *got, count - *got);
    if (n < 0) {
      record->system_error = record->handle->error();
      failed = true;
      break;
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  // After an error the handle's place can't be computed from the bytes counted, so it is asked.
  UpdatePosition(record, failed ? -1 : at + static_cast<int64_t>(*got));
  return *got == count ? kFileOk : kReadFailed;
}

int FileWrite(FileRecord* record, size_t count, const void* buffer,
              size_t* written) {
  *written = 0;
  if (!record->open || !record->writable) {
    record->system_error = host::Error::kIo;
    return kWriteFailed;
  }
  int64_t n = count == 0 ? 0 : record->handle->Write(buffer, count);
  if (n > 0) *written = static_cast<size_t>(n);
  // Writing may lengthen the file, so the stored length is dropped.
  record->length = -1;
  UpdatePosition(record,
                 n >= 0 && record->offset >= 0 ? record->offset + n : -1);
  // A short write without an error from the handle is reported as a full disk.
  if (n < 0 || *written != count) {
    record->system_error =
        n < 0 ? record->handle->error() : host::Error(host::Error::kNoSpace);
    return kWriteFailed;
  }
  return kFileOk;
}

// Tries the open handle first. Only a closed record or a handle that answers kUnsupported leads to
// setting the time by path; other handle errors are final.
int FileSetTime(FileRecord* record, int64_t time) {
  if (record->open) {
    host::Error rc = record->handle->SetModTime(time);
    if (rc.ok()) return kFileOk;
    if (rc != host::Error::kUnsupported) {
      record->system_error = rc;
      return kSetTimeFailed;
    }
  }
  if (record->path_too_long) {
    record->system_error = host::Error::kNameTooLong;
    return kSetTimeFailed;
  }
  host::Error rc = record->files->SetModTime(record->path, time);
  if (rc) {
    record->system_error = rc;
    return kSetTimeFailed;
  }
  return kFileOk;
}

}  // namespace install::files
