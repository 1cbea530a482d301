// SPDX-License-Identifier: GPL-3.0-or-later
// FileRecord: one open file with numbered status codes, over any FileSystem
// (DOS paths on mapped drives for the installer, host paths for the tools).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/drives/file_system.h"

namespace install::files {

/// Status codes of the file operations and of the expander.
enum FileStatusCode : int {
  kFileOk = 0,               ///< Success.
  kSourceUnavailable = 101,  ///< The source cannot be examined or opened.
  kTargetUnavailable = 103,  ///< The target cannot be created.
  kReadFailed = 105,         ///< At the end already, or fewer bytes than asked.
  kWriteFailed = 106,        ///< A write failed or stored fewer bytes.
  kSeekFailed = 107,         ///< A seek failed.
  kSetTimeFailed = 111,      ///< The last-write time could not be set.
  kNoBufferMemory = 403,     ///< Expander: no memory for its buffers.
  kNoDictionaryMemory = 404,  ///< Expander: no memory for its dictionary.
  kDamagedFile = 405,         ///< Expander: the compressed file is damaged.
};

/// A short description of a status code in words ("a read failed", ...);
/// "unknown status" for codes not listed above.
const char* FileStatusText(int status);

/// Longest path a FileRecord holds; init with a longer one leaves the record
/// unusable, so open fails with 101 and create with 103.
inline constexpr size_t kFileRecordPathMax = 123;

/// One file of one operation. Init clears it; nothing else touches the fields.
struct FileRecord {
  host::drives::FileSystem* files = nullptr;  // where path is resolved
  char path[kFileRecordPathMax + 1] = {};     // full path, zero-terminated
  bool path_too_long = false;                 // init was given a longer path
  bool open = false;                          // the handle is open
  bool writable = false;                      // created for writing
  int32_t position =
      0;  // after the last seek/read/write; -1 after a failed seek
  int64_t offset = -1;  // the handle's offset as tracked; -1 when unknown
  int64_t length = -1;  // the file's length when last asked; -1 when unknown
  std::unique_ptr<host::drives::File> handle;  // null when not open
  host::Error system_error;  // why the last call failed, for messages
};

/// Clears the record and stores the path (see kFileRecordPathMax).
void FileInit(FileRecord* record, host::drives::FileSystem& files,
              const std::string& path);
/// Opens the path read-only: 0 or 101.
int FileOpenRead(FileRecord* record);
/// Takes over a handle that is already open for reading, at its current
/// offset, as FileOpenRead would have opened the record's path.
void FileAdoptRead(FileRecord* record,
                   std::unique_ptr<host::drives::File> handle);
/// Creates the file or truncates an existing one, for reading and writing; an
/// existing read-only file makes it fail: 0 or 103.
int FileCreate(FileRecord* record);
/// Closes the handle if it is open.
void FileClose(FileRecord* record);
/// Moves to an absolute offset: 0 or 107 (position becomes -1 on failure).
int FileSeek(FileRecord* record, int64_t offset);
/// Moves to the end of the file and returns its length (-1 when unknown or
/// beyond 32 bits).
int32_t FileLength(FileRecord* record);
/// Reads count bytes into buffer: fails (105) without reading when the file
/// is already at its end, even for count 0, and when fewer than count bytes
/// arrive. *got receives the number read. A read inside the length seen
/// before costs the one read call; the length is asked again only at or past
/// it, and for count 0.
int FileRead(FileRecord* record, size_t count, void* buffer, size_t* got);
/// Writes count bytes: 0, or 106 when the write fails or stores fewer bytes.
/// *written receives the number stored.
int FileWrite(FileRecord* record, size_t count, const void* buffer,
              size_t* written);
/// Sets the last-write time of the record's file (seconds since 1970-01-01
/// UTC) through its open handle, or by path when it is closed or its handle
/// cannot: 0 or 111.
int FileSetTime(FileRecord* record, int64_t time);

}  // namespace install::files
