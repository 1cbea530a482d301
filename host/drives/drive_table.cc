// SPDX-License-Identifier: GPL-3.0-or-later
// The drive table: DOS paths resolved against each drive's current
// directory and handed to the medium in the drive, and the disk changer.
#include "host/drives/drive_table.h"

#include <errno.h>

#include <utility>

#include "host/text/ascii.h"

namespace host::drives {

// Resolves DOS paths against the current directory of each drive and passes the components to the
// medium inserted there. File operations share one route: Locate calls Parse, Parse finds the
// drive and applies the components, and the medium does the work. Two one-entry memories sit
// beside it, the last path parsed and the last Location answered. Moved drops both and has to run
// wherever the current drive, a current directory or an inserted medium changes. The components
// Parse hands out by pointer lie in shared storage, so they must be used or copied before the next
// Parse.
void CapAllocation(Allocation* a) {
  constexpr uint64_t kMaxAllocationBytes = 0x7FFFFFFF;
  uint64_t unit = uint64_t{a->bytes_per_sector} * a->sectors_per_unit;
  // A medium that reports no unit size has nothing to cap, and the division below would be by
  // zero.
  if (unit == 0) return;
  // With 512-byte sectors and 64 sectors to a unit, a unit is 32768 bytes and the limit 65535
  // units, or 2147450880 bytes in all. The limit is at most 0x7FFFFFFF, so it fits the 32-bit
  // counts.
  uint64_t limit = kMaxAllocationBytes / unit;
  if (a->free_units > limit) a->free_units = static_cast<uint32_t>(limit);
  if (a->total_units > limit) a->total_units = static_cast<uint32_t>(limit);
}

DriveTable::DriveTable() = default;
DriveTable::~DriveTable() = default;

bool DriveTable::Insert(char letter, std::vector<std::unique_ptr<Medium>> media,
                        std::string* err) {
  char l = text::AsciiUpper(letter);
  if (l < 'A' || l > 'Z') {
    *err = std::string("drive ") + letter + ": is not a letter A to Z";
    return false;
  }
  if (media.empty()) {
    *err = std::string("drive ") + l + ": has no medium";
    return false;
  }
  Moved();
  // A new Drive starts at the root with its first medium inserted and no disks remembered, so
  // nothing of the letter's former media carries over.
  Drive drive;
  drive.media = std::move(media);
  // Slots are numbered like drives, 1 for A: to 26 for Z:, so 'C' goes to slot 3 and slot 0 stays
  // unmapped.
  drives_[l - 'A' + 1] = std::move(drive);
  return true;
}

DriveTable::Drive* DriveTable::Get(int drive) {
  if (drive == 0) drive = current_;
  if (!IsMapped(drive)) return nullptr;
  return &drives_[drive];
}

Error DriveTable::Parse(const std::string& path, int* drive,
                        MediumPath* parts) {
  const MediumPath* parsed;
  if (Error rc = Parse(path, drive, &parsed)) return rc;
  *parts = *parsed;
  return Error::kNone;
}

Error DriveTable::Parse(const std::string& path, int* drive,
                        const MediumPath** parts) {
  *parts = &parsed_parts_;
  // The same text means the same components until Moved runs, even for a relative path, so the
  // current directory need not be applied again.
  if (parsed_drive_ != 0 && parsed_path_ == path) {
    *drive = parsed_drive_;
    return Error::kNone;
  }
  parsed_drive_ = 0;  // parsed_parts_ is about to change
  std::string_view rest;
  if (Error rc = SplitDrive(path, drive, &rest)) return rc;
  if (*drive == 0) *drive = current_;
  Drive* d = Get(*drive);
  if (!d) return Error::kNoDrive;
  parsed_parts_ = d->cwd;
  ApplyComponents(rest, &parsed_parts_);
  if (DosPathLength(parsed_parts_) > kMaxDosPath) return Error::kNameTooLong;
  // Stored after the last check, so a path that failed is taken apart anew when it is asked for
  // again.
  parsed_path_ = path;
  parsed_drive_ = *drive;
  return Error::kNone;
}

void DriveTable::Moved() {
  located_.reset();
  parsed_drive_ = 0;
}

bool DriveTable::IsMapped(int drive) const {
  return drive >= 1 && drive <= 26 && !drives_[drive].media.empty();
}

int DriveTable::CurrentDrive() const { return current_; }

bool DriveTable::SelectDrive(int drive) {
  if (!IsMapped(drive)) return false;
  Moved();
  current_ = drive;
  return true;
}

bool DriveTable::CurrentDirectory(int drive, std::string* path) const {
  if (drive == 0) drive = current_;
  if (!IsMapped(drive)) return false;
  *path = FormatDosPath(drive, drives_[drive].cwd);
  return true;
}

bool DriveTable::ChangeDirectory(const std::string& path) {
  located_.reset();
  int drive;
  MediumPath parts;
  if (Parse(path, &drive, &parts)) return false;
  Drive& d = drives_[drive];
  FileStatus status;
  // Lookup gets a copy of the components and respells them as on the medium, so changing to
  // "\APPS" stores "Apps" when the medium has it so. The copy also keeps parsed_parts_ as the
  // caller's text gave it.
  if (d.media[d.inserted]->Lookup(&parts, &status) || !status.directory)
    return false;
  Moved();
  d.cwd = std::move(parts);
  return true;
}

bool DriveTable::VolumeLabel(int drive, std::string* label) {
  located_.reset();
  Drive* d = Get(drive);
  return d && d->media[d->inserted]->Label(label);
}

bool DriveTable::FreeSpace(int drive, Allocation* allocation) {
  located_.reset();
  Drive* d = Get(drive);
  Allocation a;
  if (!d || !d->media[d->inserted]->FreeSpace(&a)) return false;
  CapAllocation(&a);
  *allocation = a;
  return true;
}

bool DriveTable::Carries(Drive& d, size_t index, const std::string& label) {
  std::string carried;
  if (!d.media[index]->Label(&carried)) return false;
  return text::EqualIgnoringCase(carried, label);
}

// Chooses the medium for a disk in three steps: a remembered disk gets its medium back if that
// still carries the expected label; otherwise the changer moves one past the last new disk; from
// there it searches on for the label.
void DriveTable::DiskPromptAnswered(int drive, const std::string& disk_name,
                                    const std::string& expected_label) {
  located_.reset();
  Drive* d = Get(drive);
  if (!d || d->media.size() < 2) return;
  size_t before = d->inserted;
  size_t n = d->media.size();
  // A disk asked for again gets its medium back: nothing else tells apart
  // two unlabelled disks.
  const InsertedDisk* known = nullptr;
  for (const InsertedDisk& disk : d->disks)
    if ((!disk_name.empty() && text::EqualIgnoringCase(disk.name, disk_name)) ||
        (!expected_label.empty() &&
         text::EqualIgnoringCase(disk.label, expected_label)))
      known = &disk;
  if (known && Carries(*d, known->medium, expected_label)) {
    d->inserted = known->medium;
  } else {
    // The first answer keeps the medium already in the drive. Later ones count from fresh, not
    // from inserted, so going back to an old disk does not upset the order: with three media and
    // fresh 2, the next is (2 + 1) % 3 = 0.
    if (d->prompted) d->inserted = (d->fresh + 1) % n;
    if (!expected_label.empty()) {
      // The search begins at the candidate and wraps round once. If no medium carries the label,
      // the candidate stays in.
      for (size_t k = 0; k < n; ++k) {
        size_t index = (d->inserted + k) % n;
        if (Carries(*d, index, expected_label)) {
          d->inserted = index;
          break;
        }
      }
    }
    d->fresh = d->inserted;
    // Only a medium that passes the label check is the disk's; a wrong one
    // is followed by the prompt again, which must move on.
    if (Carries(*d, d->inserted, expected_label))
      d->disks.push_back({disk_name, expected_label, d->inserted});
  }
  d->prompted = true;
  if (d->inserted != before) {
    d->cwd.clear();  // a new disk starts at its root
    Moved();
  }
}

bool DriveTable::HostPath(const std::string& path, std::string* host_path) {
  located_.reset();
  int drive;
  MediumPath parts;
  if (Parse(path, &drive, &parts)) return false;
  Drive& d = drives_[drive];
  return d.media[d.inserted]->HostPath(parts, host_path);
}

bool DriveTable::AbsolutePath(const std::string& path, std::string* absolute) {
  located_.reset();
  int drive;
  MediumPath parts;
  if (Parse(path, &drive, &parts)) return false;
  Drive& d = drives_[drive];
  FileStatus status;
  // The result is ignored because a path that leads nowhere still has an absolute form. Components
  // that were found come back respelled: "C:\APPS\New.Txt" can become "C:\Apps\New.Txt".
  d.media[d.inserted]->Lookup(&parts, &status);
  *absolute = FormatDosPath(drive, parts);
  return true;
}

// False means the path could not be parsed or its drive is not mapped. A file that is missing
// still gives true, with the reason in location->error.
bool DriveTable::Locate(const std::string& path, Location* location) {
  if (located_ && located_path_ == path) {
    *location = std::move(*located_);
    located_.reset();  // answered once again at most
    return true;
  }
  located_.reset();
  int drive;
  MediumPath parts;
  if (Parse(path, &drive, &parts)) return false;
  Drive& d = drives_[drive];
  location->status = FileStatus();
  location->error =
      d.media[d.inserted]->Locate(&parts, &location->status, &location->host);
  location->dos = FormatDosPath(drive, parts);
  located_path_ = path;
  located_ = *location;
  return true;
}

Error DriveTable::Locate(const std::string& path, Medium** medium,
                         const MediumPath** parts, int* drive_out) {
  // The calls that come through here may change the medium, so a kept Location must not outlive
  // them.
  located_.reset();
  int drive;
  if (Error rc = Parse(path, &drive, parts)) return rc;
  Drive& d = drives_[drive];
  *medium = d.media[d.inserted].get();
  if (drive_out) *drive_out = drive;
  return Error::kNone;
}

Error DriveTable::OpenRead(const std::string& path,
                           std::unique_ptr<File>* file) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->OpenRead(*parts, file);
}

Error DriveTable::Create(const std::string& path, bool exclusive,
                         std::unique_ptr<File>* file) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->Create(*parts, exclusive, file);
}

Error DriveTable::OpenReadWrite(const std::string& path,
                                std::unique_ptr<File>* file) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->OpenReadWrite(*parts, file);
}

Error DriveTable::Stat(const std::string& path, FileStatus* status) {
  Medium* m;
  const MediumPath* parsed;
  if (Error rc = Locate(path, &m, &parsed)) return rc;
  MediumPath parts = *parsed;  // respelled by the lookup
  return m->Lookup(&parts, status);
}

Error DriveTable::List(const std::string& directory,
                       std::vector<DirEntry>* entries) {
  // Cleared before the path is resolved, so a path that fails to resolve leaves an empty list and
  // not the former one.
  entries->clear();
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(directory, &m, &parts)) return rc;
  return m->List(*parts, entries);
}

Error DriveTable::SetModTime(const std::string& path, int64_t mtime) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->SetModTime(*parts, mtime);
}

Error DriveTable::SetAttributes(const std::string& path, uint8_t attributes) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->SetAttributes(*parts, attributes);
}

Error DriveTable::Remove(const std::string& path) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->Remove(*parts);
}

Error DriveTable::RemoveDirectory(const std::string& path) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->RemoveDirectory(*parts);
}

// The two ends of a rename or replace, which must lie on one drive.
Error DriveTable::LocateMove(const std::string& from, const std::string& to,
                             Medium** medium, MediumPath* a, MediumPath* b) {
  Medium* other;
  int drive_a, drive_b;
  const MediumPath* parsed;
  // On success both paths are on one drive, so the medium found for `from` serves `to` as well and
  // `other` is not needed.
  if (Error rc = Locate(from, medium, &parsed, &drive_a)) return rc;
  *a = *parsed;  // before the next path is taken apart
  if (Error rc = Locate(to, &other, &parsed, &drive_b)) return rc;
  *b = *parsed;
  return drive_a == drive_b ? Error::kNone : Error::kCrossDrive;
}

Error DriveTable::Rename(const std::string& from, const std::string& to) {
  Medium* m;
  MediumPath a, b;
  if (Error rc = LocateMove(from, to, &m, &a, &b)) return rc;
  return m->Rename(a, b);
}

Error DriveTable::Replace(const std::string& from, const std::string& to) {
  Medium* m;
  MediumPath a, b;
  if (Error rc = LocateMove(from, to, &m, &a, &b)) return rc;
  return m->Replace(a, b);
}

Error DriveTable::MakeDirectory(const std::string& path) {
  Medium* m;
  const MediumPath* parts;
  if (Error rc = Locate(path, &m, &parts)) return rc;
  return m->MakeDirectory(*parts);
}

}  // namespace host::drives
