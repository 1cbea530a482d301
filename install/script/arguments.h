// SPDX-License-Identifier: GPL-3.0-or-later
// Argument records of the package-body commands. The reader builds one per
// command line when the control file is read; the executors receive it.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "install/script/model.h"

namespace install::script {

/// SPAWN: the executable and its further arguments, all unexpanded.
struct SpawnArgs : Argument {
  std::string executable;
  std::vector<std::string> arguments;
};

/// COPY: the first disk of the named set, or none.
struct CopyArgument : Argument {
  SourceDisk* first = nullptr;
};

/// SELECT and SELECT1: the first item of the block.
struct SelectArgument : Argument {
  std::string name;  ///< The DISKS set its header names, as written.
  SelectItem* items = nullptr;
};

/// INIMENU: the win.ini directory definition, the progress and error screens
/// and the menu items.
struct IniMenuArgument : Argument {
  std::string name;  ///< The definition its header names, as written.
  Definition* target = nullptr;
  Screen* first = nullptr;   ///< Progress screen.
  Screen* second = nullptr;  ///< Error screen.
  SelectItem* items = nullptr;
};

/// DIR and FINDDIR.
struct DirArgument : Argument {
  int16_t code = 0;              ///< kDir or kFindDir.
  Definition* target = nullptr;  ///< The definition the command sets.
  Screen* prompt = nullptr;
  Screen* confirmation = nullptr;
};

/// GETDRIVE.
struct GetDriveArgument : Argument {
  Definition* source = nullptr;
  Definition* target = nullptr;
};

/// SETDIR: the path text, unexpanded.
struct SetDirArgument : Argument {
  std::string path;
};

/// SELPKG: the package to mark, or none.
struct SelPkgArgument : Argument {
  Package* package = nullptr;
};

/// One line of an ASSEMBLE block.
struct AssemblePiece {
  std::string name;
  AssemblePiece* next = nullptr;
};

/// ASSEMBLE: the pieces in block order and the target name.
struct AssembleArgument : Argument {
  std::list<AssemblePiece>
      piece_store;  ///< Owns the pieces; `pieces` links them.
  AssemblePiece* pieces = nullptr;
  std::string target;
};

/// DELETE.
struct DeleteArgument : Argument {
  Definition* directory = nullptr;
  std::string name;
};

/// RENAME.
struct RenameArgument : Argument {
  Definition* directory = nullptr;
  std::string old_name;
  std::string new_name;
};

/// MKDIR.
struct MkdirArgument : Argument {
  Definition* directory = nullptr;
  std::string name;
  int16_t hidden = 0;
};

/// FILEFOUND and FILENOTFOUND.
struct FileTestArgument : Argument {
  Definition* directory = nullptr;
  std::string name;
  Screen* screen = nullptr;
};

/// EXITFILENOTFOUND and QUITFILENOTFOUND.
struct MissingFileArgument : Argument {
  Definition* directory = nullptr;
  std::string name;
  Screen* first = nullptr;
  Screen* second = nullptr;
  Screen* third = nullptr;
};

/// CHKDIR.
struct ChkdirArgument : Argument {
  Definition* directory = nullptr;
  Screen* screen = nullptr;
  int32_t required = 0;  ///< Bytes that must be free.
};

/// WINUPDATE and WINDELETE.
struct IniCommandArgs : Argument {
  Screen* progress = nullptr;
  Screen* error = nullptr;
  DiskSet* disk = nullptr;  ///< WINUPDATE: set whose selected items add lines.
  IniEntry* entries = nullptr;       ///< Block lines in file order.
  Definition* definition = nullptr;  ///< Its value is the directory of win.ini.
};

/// AUTOEXEC.
struct AutoexecArgs : Argument {
  Screen* prompt = nullptr;
  Screen* done = nullptr;
  Definition* first = nullptr;
  Definition* second = nullptr;
};

/// CONFIG: the prompt screen, or none.
struct ConfigArgument : Argument {
  Screen* prompt = nullptr;
};

/// ADDMENU.
struct ProgramEntryArgs : Argument {
  std::string title;  ///< At most 60 characters.
  Definition* directory =
      nullptr;  ///< Its value is the executable's directory.
  std::string executable;
  int16_t group_number = 1;
  int16_t category = 0;
};

}  // namespace install::script
