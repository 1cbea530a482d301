// SPDX-License-Identifier: GPL-3.0-or-later
// The drive table: the one implementation of Drives, letters mapped to
// media, each DOS path taken apart and handed to its drive's medium.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/drives/drives.h"
#include "host/drives/medium.h"

namespace host::drives {

class DriveTable : public Drives {
 public:
  DriveTable();
  ~DriveTable() override;

  /// Puts media in a drive letter; several media make it removable, the
  /// first one inserted. Replaces what the letter held. False with a message
  /// when the letter is no letter A to Z or no medium is given.
  bool Insert(char letter, std::vector<std::unique_ptr<Medium>> media,
              std::string* err);

  bool IsMapped(int drive) const override;
  int CurrentDrive() const override;
  bool SelectDrive(int drive) override;
  bool CurrentDirectory(int drive, std::string* path) const override;
  bool ChangeDirectory(const std::string& path) override;
  bool VolumeLabel(int drive, std::string* label) override;
  bool FreeSpace(int drive, Allocation* allocation) override;
  void DiskPromptAnswered(int drive, const std::string& disk_name,
                          const std::string& expected_label) override;
  bool HostPath(const std::string& path, std::string* host_path) override;
  bool AbsolutePath(const std::string& path, std::string* absolute) override;
  bool Locate(const std::string& path, Location* location) override;

  // FileSystem, on DOS paths.
  Error OpenRead(const std::string& path, std::unique_ptr<File>* file) override;
  Error Create(const std::string& path, bool exclusive,
               std::unique_ptr<File>* file) override;
  Error OpenReadWrite(const std::string& path,
                      std::unique_ptr<File>* file) override;
  Error Stat(const std::string& path, FileStatus* status) override;
  Error List(const std::string& directory,
             std::vector<DirEntry>* entries) override;
  Error SetModTime(const std::string& path, int64_t mtime) override;
  Error SetAttributes(const std::string& path, uint8_t attributes) override;
  Error Remove(const std::string& path) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Replace(const std::string& from, const std::string& to) override;
  Error MakeDirectory(const std::string& path) override;
  Error RemoveDirectory(const std::string& path) override;

 private:
  // A disk that a prompt got, with the medium that carried it.
  struct InsertedDisk {
    std::string name;
    std::string label;
    size_t medium;
  };
  struct Drive {
    std::vector<std::unique_ptr<Medium>> media;
    size_t inserted = 0;    // index of the medium in the drive
    bool prompted = false;  // a disk prompt was answered already
    size_t fresh = 0;       // medium last inserted for a disk not seen before
    std::vector<InsertedDisk> disks;  // disks that got a fitting medium
    MediumPath cwd;  // current directory, as spelled on the medium
  };
  // Whether medium `index` of d carries `label` ("" fits a medium without).
  static bool Carries(Drive& d, size_t index, const std::string& label);
  Drive* Get(int drive);
  // Takes a DOS path apart against its drive's current directory.
  Error Parse(const std::string& path, int* drive, MediumPath* parts);
  // The same, *parts left in parsed_parts_ until the next Parse or Moved.
  Error Parse(const std::string& path, int* drive, const MediumPath** parts);
  // Drops what Parse and Locate keep: the current drive, a current
  // directory or the media of a drive change.
  void Moved();
  // Parse, and the medium in the path's drive.
  Error Locate(const std::string& path, Medium** medium,
               const MediumPath** parts, int* drive = nullptr);
  Error LocateMove(const std::string& from, const std::string& to,
                   Medium** medium, MediumPath* a, MediumPath* b);

  Drive drives_[27];
  int current_ = 1;
  // The last answer of Locate, for the same path asked once more right after
  // it (a copy's step asks whether its target is the source, then the record
  // asks where the file goes and whether it replaces one): every other call
  // drops it. The medium checks its own resolution again when the file is
  // made.
  std::string located_path_;
  std::optional<Location> located_;
  // The last path Parse took apart (parsed_drive_ 0: none), for the calls
  // that follow on the same path; only a change of the current drive or of a
  // current directory changes what a path means.
  std::string parsed_path_;
  int parsed_drive_ = 0;
  MediumPath parsed_parts_;
};

}  // namespace host::drives
