// SPDX-License-Identifier: GPL-3.0-or-later
// ASSEMBLE: the pieces of a split file appended to the target in block
// order, one progress dot per transfer, each piece deleted once appended.
#include "install/files/assemble.h"

#include <cstdint>
#include <memory>

#include "host/drives/same_file.h"
#include "install/files/copy_engine.h"
#include "install/files/file_commands.h"
#include "install/runtime/end.h"
#include "install/ui/console_ops.h"

namespace install::files {
namespace {

using host::drives::File;

// The dots count transfers of this size, so it is part of what the user sees.
constexpr size_t kTransferSize = 8192;

struct ReleaseBlock {
  void operator()(void* block) const { Release(block); }
};

}  // namespace

int RunAssemble(Context& context, const std::string& destination,
                const script::AssembleArgument* argument) {
  if (!argument) return 1;
  int row = context.state.screen_cursor.row;
  int column = context.state.screen_cursor.column;
  host::drives::FileSystem& files = *context.drives;

  std::string target_path;
  if (!JoinDirectoryPath(destination, argument->target, &target_path)) return 1;
  // A piece that is the target itself would be truncated before it is read
  // and then deleted as a piece: both would be lost.
  for (const script::AssemblePiece* piece = argument->pieces; piece;
       piece = piece->next) {
    std::string path;
    if (JoinDirectoryPath(destination, piece->name, &path) &&
        host::drives::SameDosFile(*context.drives, path, target_path))
      StopOnDiskError(context);
  }
  std::unique_ptr<File> target;
  if (files.Create(target_path, false, &target)) return 1;
  std::unique_ptr<void, ReleaseBlock> block(Allocate(kTransferSize));
  auto* buffer = static_cast<uint8_t*>(block.get());

  bool any = false;
  int64_t last_time = 0;
  for (const script::AssemblePiece* piece = argument->pieces; piece;
       piece = piece->next) {
    std::string path;
    host::drives::FileStatus status;
    std::unique_ptr<File> in;
    if (!JoinDirectoryPath(destination, piece->name, &path) ||
        files.Stat(path, &status) || files.OpenRead(path, &in)) {
      if (context.file_watch)
        context.file_watch->Omitted(path.empty() ? piece->name : path,
                                    FileWatch::LeftOut::kMissingPiece,
                                    argument->target);
      return 1;
    }
    for (;;) {
      int64_t got = host::drives::ReadFully(*in, buffer, kTransferSize);
      // A piece that cannot be read whole must not leave a target that
      // looks complete.
      if (got < 0) StopOnDiskError(context);
      if (got == 0) break;
      ui::WriteChar(context, '.', ui::kNormal, column++, row);
      context.console->Present();
      if (target->Write(buffer, static_cast<size_t>(got)) != got)
        StopOnDiskError(context);
    }
    in.reset();
    if (context.file_watch) context.file_watch->Joined(target_path, path);
    files.Remove(path);
    any = true;
    last_time = status.mtime;
  }
  target.reset();
  block.reset();
  if (any) files.SetModTime(target_path, last_time);
  return 0;
}

}  // namespace install::files
