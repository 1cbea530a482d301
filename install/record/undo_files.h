// The files an undo works on: host paths as they are, and the DOS paths of
// changes made inside disk images, through drives opened from the record.
#pragma once

#include <string>

#include "host/drives/drive_table.h"
#include "host/drives/file_system.h"
#include "install/record/value.h"

namespace install::record {

/// A FileSystem on host paths and, for the drives that held a hard-disk
/// image in the run, on DOS paths ("C:\SAMPLE\README.TXT") inside it.
class UndoFiles : public host::drives::FileSystem {
 public:
  /// Opens, read-write, the image of every drive from C: on that the
  /// manifest head's mapping gives one image. Changes made on such a drive
  /// have no host path: the undoing gives their DOS paths, which these
  /// drives answer for. False with a message when an image cannot be
  /// opened.
  [[nodiscard]] bool Open(const Json& head, std::string* err);

  /// Removes an empty directory: a host one, or one inside an image.
  host::Error RemoveDirectory(const std::string& path);

  host::Error OpenRead(const std::string& path,
                       std::unique_ptr<host::drives::File>* file) override;
  host::Error Create(const std::string& path, bool exclusive,
                     std::unique_ptr<host::drives::File>* file) override;
  host::Error OpenReadWrite(const std::string& path,
                            std::unique_ptr<host::drives::File>* file) override;
  host::Error Stat(const std::string& path,
                   host::drives::FileStatus* status) override;
  host::Error List(const std::string& directory,
                   std::vector<host::drives::DirEntry>* entries) override;
  host::Error SetModTime(const std::string& path, int64_t mtime) override;
  host::Error SetAttributes(const std::string& path,
                            uint8_t attributes) override;
  host::Error Remove(const std::string& path) override;
  host::Error Rename(const std::string& from, const std::string& to) override;
  host::Error Replace(const std::string& from, const std::string& to) override;
  host::Error MakeDirectory(const std::string& path) override;

 private:
  // The image drives for a DOS path (those of no image answer kNoDrive),
  // the host for any other.
  host::drives::FileSystem& For(const std::string& path);

  host::drives::HostFileSystem host_;
  host::drives::DriveTable images_;
};

}  // namespace install::record
