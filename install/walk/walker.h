// The product walker: goes through a product's packages as an installation
// with every package, every menu item and every default would, and reports
// each file that the installation's COPY and ASSEMBLE commands leave behind,
// while the disk it comes from is in the drive. Nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/drives/file_system.h"
#include "install/runtime/context.h"
#include "install/script/model.h"

namespace install::walk {

enum class FileKind { kPlain, kCompressed, kAssembled };

/// "plain", "compressed" or "assembled".
const char* KindName(FileKind kind);

/// One file of the installation.
struct WalkedFile {
  std::string package;  ///< The package's name (empty for PRE and POST).
  std::string label;    ///< Volume label of its disk.
  std::string source;   ///< DOS path on that disk, "A:\DOCS\MANUAL.TXT".
  std::string target;   ///< DOS path it is installed at.
  int64_t size = 0;     ///< Bytes after expansion; -1 when unknown.
  int64_t mtime = 0;    ///< Last-write time it gets (0: the time of writing).
  FileKind kind = FileKind::kPlain;
  std::vector<WalkedFile> pieces;  ///< ASSEMBLE: the pieces joined, in order.
  const script::SourceDisk* disk = nullptr;  ///< Its disk (none: assembled).
};

/// What keeps a file or disk of the product from being installed.
enum class Problem {
  kMissingDisk,     ///< No medium of the start drive carries the disk's label.
  kUnreadableTree,  ///< The disk's root cannot be listed: it copies nothing.
  kBadEntry,  ///< A name or path on the disk that ends the installer (a name
              ///< holding a separator, a path over the copy engine's limit).
  kUnreadableFile,  ///< A file that cannot be opened or read.
  kDamagedHeader,   ///< A compressed file whose stored name is unusable.
  kMissingPiece,    ///< An ASSEMBLE piece that no COPY before it installed.
  kNoDestination,   ///< COPY or ASSEMBLE in a package without destination.
  // Found when the files are read or written (Extractor):
  kDamagedFile,   ///< A file that cannot be read or expanded whole.
  kTargetExists,  ///< A target that was there before (replaced only forced).
  kWriteFailed,   ///< The output cannot be created or written.
};

struct WalkProblem {
  Problem kind;
  /// The record the problem belongs to: the SourceDisk, the AssemblePiece or
  /// the Command.
  const void* record = nullptr;
  std::string detail;  ///< Names the file or disk.
};

/// Receives the walk as it happens; every call has a default that ignores
/// it.
class Visitor {
 public:
  virtual ~Visitor() = default;
  /// A destination directory that the installation creates.
  virtual void Directory(const std::string& target) { (void)target; }
  /// Every entry listed in a walked directory of a disk (the disk's tree as
  /// far as COPY looks into it), before COPY's filters.
  virtual void Listed(const script::SourceDisk* disk,
                      const host::drives::DirEntry& entry) {
    (void)disk;
    (void)entry;
  }
  /// A file the installation copies or expands, while its disk is in the
  /// drive. A later file of the same target replaces it.
  virtual void File(const WalkedFile& file) { (void)file; }
  /// ASSEMBLE: the pieces, visited as files before, are joined into
  /// file.target and are gone afterwards.
  virtual void Assemble(const WalkedFile& file) { (void)file; }
  virtual void Report(const WalkProblem& problem) { (void)problem; }
};

struct WalkOptions {
  /// Names of the packages to walk (letter case ignored); empty: every
  /// package, PRE and POST included.
  std::vector<std::string> packages;
  /// How many media the start drive holds: how often a disk prompt is
  /// answered before a disk counts as missing.
  int start_media = 1;
};

/// Walks the product whose control file was read into context.state.script,
/// with its disks on context.state.start_drive. Packages go in the order of
/// the installer's main flow: PRE, the priority passes from 9 down to 0, POST;
/// a package whose priority is negative never runs and is not walked. The
/// destination of a package is the value of its definition after the DIR or
/// FINDDIR commands before a COPY have accepted their defaults. Definitions
/// of the script change as in such an installation. Returns the files the
/// installation leaves, in the order they were first written.
/// The key a DOS path is known by among the walked files: a to z in upper
/// case, slashes as backslashes.
std::string PathKey(const std::string& path);

std::vector<WalkedFile> Walk(Context& context, const WalkOptions& options,
                             Visitor& visitor);

/// The name the expander would give the expanded file, its size and its
/// date, from the header of the compressed file at `path`. False when the
/// file is not compressed; *damaged set when it is, but its stored name is
/// unusable. Size is -1 when the block directory cannot be read.
bool ReadCompressedHeader(host::drives::FileSystem& files,
                          const std::string& path, std::string* name,
                          int64_t* size, int64_t* mtime, bool* damaged);

}  // namespace install::walk
