// SPDX-License-Identifier: GPL-3.0-or-later
// COPY: the disks of a disk set asked for in turn, recognised by volume
// label, and their trees copied into the destination.
#include "install/files/copy.h"

#include <algorithm>
#include <vector>

#include "host/text/ascii.h"
#include "install/files/copy_engine.h"
#include "install/files/file_record.h"
#include "install/ui/console_ops.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install::files {
namespace {

using host::drives::DirEntry;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A listed entry that the disk search would return: not hidden, not system.
bool Listed(const DirEntry& entry) {
  // One of these bits is enough to hide an entry; other attributes, such as read-only, don't
  // matter.
  return (entry.status.attributes &
          (host::drives::kHidden | host::drives::kSystem |
           host::drives::kVolumeLabel)) == 0;
}

}  // namespace

// "A:" gives 65 - 64 = 1 and "C:" gives 3. Lower-case letters lie above "X", so "c:" falls back to
// 1, as does an empty text.
int DriveNumber(const std::string& drive) {
  char first = drive.empty() ? 0 : drive[0];
  return first >= '@' && first <= 'X' ? first - 64 : 1;
}

// VolumeLabel returns true on success, unlike the file calls that return an error which tests true
// on failure.
bool CheckDiskLabel(Context& context, const std::string& drive,
                    const std::string& label) {
  std::string found;
  if (!context.drives->VolumeLabel(DriveNumber(drive), &found)) return false;
  return script::NamesEqual(found, label);
}

bool MatchPattern(const std::string& pattern, const std::string& name) {
  size_t i = 0;
  for (; i < pattern.size() && i < name.size(); ++i) {
    char p = host::text::AsciiUpper(pattern[i]);
    char n = host::text::AsciiUpper(name[i]);
    if (p != n && p != '?' && n != '?') return false;
  }
  // The loop ends with the shorter text, so i equals both sizes only when they are the same
  // length: "A?" matches "ab" but not "A", where i stops at 1.
  return i == pattern.size() && i == name.size();
}

bool IsExcepted(const script::SourceDisk* disk, const std::string& name) {
  for (const script::ExceptEntry* e = disk->exceptions; e; e = e->next)
    if (MatchPattern(e->pattern, name)) return true;
  return false;
}

// A file shared by several items is wanted as soon as one of them is selected, so that case
// returns at once, while an unselected match is only remembered until the rest have been looked
// at. A name that no item lists is not deselected.
bool IsDeselected(const script::SourceDisk* disk, const std::string& name) {
  bool named = false;
  for (const script::SelectItem* item = disk->items; item;
       item = item->next_on_disk) {
    if (!item->has_files) continue;
    const std::string& files = item->files;
    // For "A+B" the first round compares "A" and moves start to 2; the second finds no plus,
    // compares "B" up to the end, and stops.
    for (size_t start = 0;;) {
      size_t plus = files.find('+', start);
      size_t end = plus == std::string::npos ? files.size() : plus;
      if (script::NamesEqual(files.substr(start, end - start), name)) {
        if (item->flags == 1) return false;
        named = true;
      }
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
  }
  return named;
}

TreeStep CopyStep(const script::SourceDisk* disk, const DirEntry& entry) {
  if (!Listed(entry) || IsExcepted(disk, entry.name) ||
      IsDeselected(disk, entry.name))
    return TreeStep::kSkip;
  // This must come before the directory test: descending into "." or ".." would walk the same tree
  // again or leave it.
  if (entry.name.empty() || entry.name[0] == '.') return TreeStep::kPass;
  return entry.status.directory ? TreeStep::kDescend : TreeStep::kCopy;
}

// "C:\APP\DATA" tries "C:", "C:\APP" and then the whole path, parents first. Starting at 1 keeps a
// leading separator from producing an empty name, and a path that ends in a separator is completed
// inside the loop.
void MakeDirectoryPath(Context& context, const std::string& path) {
  if (path.size() > kMakeDirectoryPathMax) return;
  for (size_t i = 1; i < path.size(); ++i)
    if (IsSeparator(path[i])) context.drives->MakeDirectory(path.substr(0, i));
  if (!path.empty() && !IsSeparator(path.back()))
    context.drives->MakeDirectory(path);
}

// Calls itself for each subdirectory, and every level lists its own source and makes its own
// destination, so a subdirectory without listed entries is not created. The row and column are
// passed down unchanged, so all names share one field.
void CopyDirectoryTree(Context& context, const script::SourceDisk* disk,
                       const std::string& source,
                       const std::string& destination, int row, int column) {
  std::vector<DirEntry> entries;
  if (host::Error e = context.drives->List(source + "\\", &entries)) {
    // The installation copies nothing of it, without a word.
    if (context.file_watch)
      context.file_watch->Omitted(source + "\\",
                                  FileWatch::LeftOut::kUnlistable, e.text());
    return;
  }
  if (context.file_watch) context.file_watch->Listed(source, entries);
  // The destination is made once the search finds a first entry: a disk that
  // is empty, or holds only hidden and system files, creates nothing.
  if (std::none_of(entries.begin(), entries.end(), Listed)) return;
  MakeDirectoryPath(context, destination);
  for (const DirEntry& entry : entries) {
    const TreeStep step = CopyStep(disk, entry);
    if (step == TreeStep::kSkip) continue;
    const std::string& name = entry.name;
    if (step == TreeStep::kDescend) {
      // A name from the medium is one component; anything else could lead
      // the walk out of the disk or the destination.
      if (name.find_first_of("\\/") != std::string::npos) {
        if (context.file_watch)
          context.file_watch->Omitted(source, FileWatch::LeftOut::kBadName,
                                      name);
        StopOnCopyError(context, kSourceUnavailable);
      }
      std::string sub_source = source + "\\" + name;
      std::string sub_destination = destination;
      if (!sub_destination.empty() && sub_destination.back() != '\\')
        sub_destination += '\\';
      sub_destination += name;
      // The source is checked first, so when both paths are too long the source error is the one
      // shown.
      if (sub_source.size() > kCopyPathMax)
        StopOnCopyError(context, kSourceUnavailable);
      if (sub_destination.size() > kCopyPathMax)
        StopOnCopyError(context, kTargetUnavailable);
      CopyDirectoryTree(context, disk, sub_source, sub_destination, row,
                        column);
    }
    // A directory also gets here, after its tree has been copied: its name is shown, and
    // CopyListedEntry returns without copying it. Names beginning with "." take the same way.
    ui::ShowField(context, name, row, column, 20);
    context.console->Present();
    // A file that takes more than a second has its name drawn again once a
    // second while it is copied.
    int32_t shown = context.clock->Seconds();
    // Captures locals by reference, so it may be called only while CopyListedEntry runs. It
    // compares for a different second rather than a later one, so a clock set back also causes a
    // redraw.
    auto progress = [&] {
      int32_t now = context.clock->Seconds();
      if (now == shown) return;
      shown = now;
      ui::ShowField(context, name, row, column, 20);
      context.console->Present();
    };
    CopyListedEntry(context, destination, source, name, entry.status, progress);
  }
}

// Takes the disks in list order: prompt, label check, then the tree walk from the root of the
// start drive. QUIT at a prompt returns at once, leaving what earlier disks installed in place.
// Copy errors don't come back through the result, as they end the installer inside the walk.
int RunCopy(Context& context, const script::CopyArgument* argument,
            const std::string& destination) {
  if (!argument) return 0;
  const std::string& drive = context.state.start_drive;
  for (const script::SourceDisk* disk = argument->first; disk;
       disk = disk->next) {
    // Set before the prompt screen is drawn, so whatever reads DISK from then on gets this disk's
    // name. A script without that definition goes on without it.
    if (script::Definition* d =
            script::FindDefinition(context.state.script, "DISK"))
      script::SetDefinition(d, disk->name);
    ui::ClearScreen(context);
    ui::DrawScreen(context, disk->prompt_screen);
    // Repeats until the label matches or the user quits; there is no limit on attempts, and the
    // count, starting at 1, is handed to WrongDisk.
    for (int attempt = 1;; ++attempt) {
      if (ui::WaitContinueOrQuit(context) == 1) return 1;
      // The drives are told of the answer before the label is read, so the check sees the drive as
      // it is after the prompt.
      context.drives->DiskPromptAnswered(DriveNumber(drive), disk->name,
                                         disk->label);
      if (CheckDiskLabel(context, drive, disk->label)) break;
      AnswersOf(context).WrongDisk(context, disk, attempt);
    }
    ui::ClearScreen(context);
    ui::DrawScreen(context, disk->copy_screen);
    // Copied after the copy screen is drawn, because the cursor at that moment decides where the
    // file names appear for this disk.
    ScreenCursor at = context.state.screen_cursor;
    CopyDirectoryTree(context, disk, drive, destination, at.row, at.column);
  }
  return 0;
}

}  // namespace install::files
