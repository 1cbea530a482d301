// The product walker: packages in the main flow's order, COPY's disks found
// by the disk changer and walked with the copy rule of the installer,
// ASSEMBLE's pieces joined from what the walk installed before.
#include "install/walk/walker.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "host/text/ascii.h"
#include "install/files/copy.h"
#include "install/files/copy_engine.h"
#include "install/files/expander.h"
#include "install/files/file_commands.h"
#include "install/runtime/main_flow.h"
#include "install/script/arguments.h"
#include "install/ui/directory.h"

namespace install::walk {

// Works out which files an unattended run of the product would leave installed, reading only
// directory listings and compressed headers from the disks. Packages are walked in turn; each COPY
// disk's tree yields one record per file, kept under its PathKey, and ASSEMBLE replaces the
// records of its pieces with one joined record. The visitor hears of directories, entries, files
// and problems as they come up, while the returned list holds just the records that survive to the
// end. Records and script definitions carry over between packages, so order matters: ASSEMBLE
// finds only what earlier commands stored.
std::string PathKey(const std::string& path) {
  std::string key = host::text::AsciiUpper(path);
  // Two spellings of one DOS path must give one key: c:/app/a.txt and C:\APP\A.TXT both become
  // C:\APP\A.TXT.
  for (char& c : key)
    if (c == '/') c = '\\';
  return key;
}

namespace {

using host::drives::DirEntry;
using script::Command;
using script::Package;
using script::SourceDisk;

// Big-endian, at most four bytes: 01 02 gives 258.
uint32_t Big(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// Null when the command has no argument or one of another type, so callers test the result before
// use.
template <typename T>
const T* As(const Command* command) {
  return dynamic_cast<const T*>(command->argument);
}

std::string Joined(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + name;
}

// State of a single walk. Run moves the records out of slots_, so an object serves for one run.
class Walker {
 public:
  Walker(Context& context, const WalkOptions& options, Visitor& visitor)
      : context_(context), options_(options), visitor_(visitor) {}

  std::vector<WalkedFile> Run() {
    script::Script& script = context_.state.script;
    WalkPackage(script.pre);
    std::vector<Package*> taken;
    // A package of number 5 is passed over in passes 9 to 6 and taken in pass 5; numbers above 9
    // go in the first pass. Within a pass the list order decides.
    for (int pass = 9; pass >= 0; --pass)
      for (Package* p = script.packages; p; p = p->next) {
        // The number test stays true in all lower passes, so the done flag is what keeps a package
        // from being walked twice.
        if (p->number < pass || (p->flags & script::kDone)) continue;
        p->flags |= script::kDone;
        taken.push_back(p);
        WalkPackage(p);
      }
    // Only flags set by this walk are cleared; a package that was already done beforehand stays
    // done.
    for (Package* p : taken) p->flags &= ~script::kDone;
    WalkPackage(script.post);
    std::vector<WalkedFile> files;
    for (Slot& slot : slots_)
      if (!slot.gone) files.push_back(std::move(slot.file));
    return files;
  }

 private:
  // A consumed record is marked, not erased, because index_ and Assemble refer to slots by
  // position.
  struct Slot {
    WalkedFile file;
    bool gone = false;
  };

  // With no names given everything is walked, including the pre and post packages; once names are
  // given, those two and unnamed packages are left out.
  bool Chosen(const Package* package) const {
    if (options_.packages.empty()) return true;
    if (!package->named || package == context_.state.script.pre ||
        package == context_.state.script.post)
      return false;
    for (const std::string& name : options_.packages)
      if (script::NamesEqual(name, package->name)) return true;
    return false;
  }

  void WalkPackage(Package* package) {
    if (!package || !Chosen(package)) return;
    EnterPackage(context_, package);
    package_ = package;
    // The definition is held, not its text: a DIR earlier in the package changes where a later
    // COPY or ASSEMBLE goes.
    script::Definition* destination = package->destination;
    for (const Command* command = package->commands; command;
         command = command->next) {
      switch (command->code) {
        case script::kDir:
        case script::kFindDir:
          AcceptDefault(As<script::DirArgument>(command), destination);
          break;
        case script::kCopy:
          // Without a destination the command is reported and skipped, and the package goes on.
          if (!destination) {
            Report(Problem::kNoDestination, command, "COPY");
          } else if (auto* a = As<script::CopyArgument>(command)) {
            for (const SourceDisk* disk = a->first; disk; disk = disk->next)
              CopyDisk(disk, destination->value);
          }
          break;
        case script::kAssemble:
          if (!destination)
            Report(Problem::kNoDestination, command, "ASSEMBLE");
          else if (auto* a = As<script::AssembleArgument>(command))
            Assemble(a, destination->value);
          break;
        case script::kSelect:
        case script::kSelect1:
          // Every item marked: each file that some item names is copied.
          if (auto* a = As<script::SelectArgument>(command))
            for (script::SelectItem* item = a->items; item; item = item->next)
              item->flags = 1;
          break;
        case script::kExit:
          // Ends this package only; Run continues with the next one.
          return;  // Nothing after EXIT runs.
        default:
          break;
      }
    }
  }

  // DIR and FINDDIR with the default accepted: the value as the path editor
  // hands it back.
  void AcceptDefault(const script::DirArgument* argument,
                     script::Definition* destination) {
    // A definition whose assigned is 1 keeps its value untouched.
    if (!argument || !argument->target || argument->target->assigned == 1)
      return;
    std::string value = argument->target->value;
    ui::NormalizePath(&value);
    script::SetDefinition(argument->target, value);
    if (argument->target == destination)
      if (script::Definition* d =
              script::FindDefinition(context_.state.script, "DEFAULTDIR"))
        script::SetDefinition(d, value);
  }

  // The disk prompt answered until the disk changer has offered every
  // medium of the start drive.
  bool InsertDisk(const SourceDisk* disk) {
    const std::string& drive = context_.state.start_drive;
    // With three media the prompt is answered up to three times, the label being checked after
    // each; zero or less still gives one try.
    int attempts = options_.start_media > 0 ? options_.start_media : 1;
    for (int i = 0; i < attempts; ++i) {
      context_.drives->DiskPromptAnswered(files::DriveNumber(drive), disk->name,
                                          disk->label);
      if (files::CheckDiskLabel(context_, drive, disk->label)) return true;
    }
    return false;
  }

  void CopyDisk(const SourceDisk* disk, const std::string& destination) {
    if (script::Definition* d =
            script::FindDefinition(context_.state.script, "DISK"))
      script::SetDefinition(d, disk->name);
    if (!InsertDisk(disk)) {
      Report(Problem::kMissingDisk, disk,
             disk->label.empty() ? "no medium without a label"
                                 : "no medium labelled " + disk->label);
      return;
    }
    // Set only once the disk is in, since the tree walk takes labels and problem records from it.
    disk_ = disk;
    if (!WalkTree(context_.state.start_drive, destination))
      Report(Problem::kUnreadableTree, disk,
             "the root of " + context_.state.start_drive + " cannot be listed");
  }

  // One directory level of the disk, as COPY's tree walk takes it.
  bool WalkTree(const std::string& source, const std::string& destination) {
    std::vector<DirEntry> entries;
    // List returns nonzero on failure. CopyDisk reports that for the root.
    if (context_.drives->List(source + "\\", &entries)) return false;
    visitor_.Directory(destination);
    for (const DirEntry& entry : entries) {
      if (entry.name != "." && entry.name != "..")
        visitor_.Listed(disk_, entry);
      files::TreeStep step = files::CopyStep(disk_, entry);
      if (step == files::TreeStep::kSkip || step == files::TreeStep::kPass)
        continue;
      const std::string& name = entry.name;
      // The explicit length 3 keeps the NUL in the set. A name with a separator in it would
      // otherwise point into another directory.
      if (name.find_first_of(std::string("\\/\0", 3)) != std::string::npos) {
        Report(Problem::kBadEntry, disk_,
               "a name that is no single path component: " + name);
        continue;
      }
      std::string path = source + "\\" + name;
      if (step == files::TreeStep::kDescend) {
        std::string sub = Joined(destination, name);
        // Source and target paths are both limited; a length of exactly kCopyPathMax still passes.
        if (path.size() > files::kCopyPathMax ||
            sub.size() > files::kCopyPathMax) {
          Report(Problem::kBadEntry, disk_, "path too long: " + path);
          continue;
        }
        WalkTree(path, sub);  // An unlistable subdirectory copies nothing.
        continue;
      }
      CopyFile(entry, path, destination);
    }
    return true;
  }

  void CopyFile(const DirEntry& entry, const std::string& path,
                const std::string& destination) {
    std::string directory = destination;
    // Unlike Joined, an empty destination becomes the root here, giving \NAME.
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    if (path.size() > files::kCopyPathMax) {
      Report(Problem::kBadEntry, disk_, "path too long: " + path);
      return;
    }
    WalkedFile file;
    file.package = package_->name;
    file.label = disk_->label;
    file.source = path;
    file.disk = disk_;
    std::string name;
    bool damaged = false;
    int64_t size = 0, mtime = 0;
    if (ReadCompressedHeader(*context_.drives, path, &name, &size, &mtime,
                             &damaged)) {
      if (damaged) {
        Report(Problem::kDamagedHeader, disk_,
               path + ": damaged compressed file (unusable stored name)");
        return;
      }
      file.kind = FileKind::kCompressed;
      // A compressed file is installed under the name stored in its header, with the whole path in
      // upper case; a plain file keeps its disk name.
      file.target = host::text::AsciiUpper(directory + name);
      file.size = size;
      file.mtime = mtime;
    } else {
      file.kind = FileKind::kPlain;
      file.target = directory + entry.name;
      file.size = entry.status.size;
      file.mtime = entry.status.mtime;
    }
    // Tested only now because the stored name may be longer than the name on the disk.
    if (file.target.size() > files::kCopyPathMax) {
      Report(Problem::kBadEntry, disk_, "target path too long: " + file.target);
      return;
    }
    visitor_.File(file);
    Store(std::move(file));
  }

  void Store(WalkedFile file) {
    std::string key = PathKey(file.target);
    auto it = index_.find(key);
    // A file written again replaces the record in place and keeps its first position. If the old
    // record was consumed by ASSEMBLE, the path gets a new slot at the end.
    if (it != index_.end() && !slots_[it->second].gone) {
      slots_[it->second].file = std::move(file);
      return;
    }
    index_[key] = slots_.size();
    slots_.push_back({std::move(file), false});
  }

  void Assemble(const script::AssembleArgument* argument,
                const std::string& destination) {
    WalkedFile joined;
    joined.package = package_->name;
    joined.kind = FileKind::kAssembled;
    if (!files::JoinDirectoryPath(destination, argument->target,
                                  &joined.target))
      return;
    // Slots are collected first and marked gone later, so a piece named twice is found, and
    // joined, twice.
    std::vector<size_t> used;
    for (const script::AssemblePiece* piece = argument->pieces; piece;
         piece = piece->next) {
      std::string path;
      auto it = files::JoinDirectoryPath(destination, piece->name, &path)
                    ? index_.find(PathKey(path))
                    : index_.end();
      // Pieces found before the gap are still joined: with A, B, C and B missing, the target holds
      // A alone and C stays a file of its own.
      if (it == index_.end() || slots_[it->second].gone) {
        Report(Problem::kMissingPiece, piece,
               path.empty() ? piece->name : path);
        break;  // Assembly stops at the first missing piece.
      }
      used.push_back(it->second);
    }
    for (size_t i : used) {
      WalkedFile& piece = slots_[i].file;
      // An unknown size of -1 counts as nothing: 100, -1 and 50 add up to 150.
      joined.size += piece.size < 0 ? 0 : piece.size;
      // The last piece's time wins.
      joined.mtime = piece.mtime;
      joined.label += (joined.label.empty() ? "" : "+") + piece.label;
      joined.source += (joined.source.empty() ? "" : "+") + piece.source;
      joined.pieces.push_back(piece);
      // Must precede Store: a target with the same path as a piece then gets a fresh slot and does
      // not overwrite a consumed one.
      slots_[i].gone = true;
    }
    visitor_.Assemble(joined);
    Store(std::move(joined));
  }

  // The record's type depends on the kind: the command for kNoDestination, the piece for
  // kMissingPiece, the source disk for the others.
  void Report(Problem kind, const void* record, const std::string& detail) {
    visitor_.Report({kind, record, detail});
  }

  Context& context_;
  const WalkOptions& options_;
  Visitor& visitor_;
  const Package* package_ = nullptr;
  const SourceDisk* disk_ = nullptr;
  std::vector<Slot> slots_;
  // PathKey to slot position. Entries may lead to consumed slots, so each lookup also tests gone.
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace

// The script in context is changed by the walk: DISK, accepted directories and menu marks keep
// their last values.
std::vector<WalkedFile> Walk(Context& context, const WalkOptions& options,
                             Visitor& visitor) {
  return Walker(context, options, visitor).Run();
}

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kCompressed:
      return "compressed";
    case FileKind::kAssembled:
      return "assembled";
    default:
      return "plain";
  }
}

// True means the signature was found, even if the name is damaged. On false the outputs are left
// unwritten and the file counts as plain.
bool ReadCompressedHeader(host::drives::FileSystem& files,
                          const std::string& path, std::string* name,
                          int64_t* size, int64_t* mtime, bool* damaged) {
  std::unique_ptr<host::drives::File> in;
  if (files.OpenRead(path, &in)) return false;
  uint8_t header[files::kHeaderSize];
  if (host::drives::ReadFully(*in, header, sizeof header) !=
          static_cast<int64_t>(files::kHeaderSize) ||
      !files::HasCompressedSignature(header, sizeof header))
    return false;
  const char* stored =
      reinterpret_cast<const char*>(header + files::kHeaderNameOffset);
  // The name field may lack a terminator, so the scan is bounded; a name filling the whole field
  // counts as damaged.
  size_t length = strnlen(stored, files::kHeaderNameSize);
  *name = std::string(stored, length);
  *damaged = length == files::kHeaderNameSize || !files::IsPlainFileName(*name);
  // The time is little-endian, unlike the fields read by Big. Widening each byte first keeps a
  // high top byte from turning the value negative.
  const uint8_t* t = header + files::kHeaderTimeOffset;
  *mtime = int64_t{t[0]} | int64_t{t[1]} << 8 | int64_t{t[2]} << 16 |
           int64_t{t[3]} << 24;
  *size = -1;
  if (Big(header + files::kHeaderFlagOffset, 2) != 0) {
    *size = 0;  // Not to be expanded: the output stays empty.
    return true;
  }
  uint8_t directory[files::kDirectorySize];
  // If the directory cannot be reached or read in full, the size stays -1, meaning unknown, and
  // the header still counts as valid.
  if (in->Seek(Big(header + files::kHeaderDirectoryOffset, 4)) &&
      host::drives::ReadFully(*in, directory, sizeof directory) ==
          static_cast<int64_t>(files::kDirectorySize)) {
    int64_t block = Big(directory + files::kDirectoryBlockSizeOffset, 2);
    int64_t last = Big(directory + files::kDirectoryLastSizeOffset, 2);
    // All blocks but the last are full: 3 blocks of 4096 with 100 in the last make 8292 bytes. A
    // count of zero is handled apart, as the formula would go negative.
    int64_t count = Big(directory + files::kDirectoryBlockCountOffset, 4);
    *size = count == 0 ? 0 : (count - 1) * block + last;
  }
  return true;
}

}  // namespace install::walk
