// SPDX-License-Identifier: GPL-3.0-or-later
// The control file reader: turns install.ctl into the script model.
#pragma once

#include <string>

#include "host/drives/file_system.h"
#include "install/script/model.h"
#include "install/script/read_observer.h"

namespace install::script {

/// Creates the empty lists, PRE, POST and the six built-in definitions in
/// `script`, then reads the control file at `path` (a path of `files`) in text
/// mode. Returns 1 when the file was read and 0 when it cannot be opened (the
/// built-ins exist either way). No input is ever refused; `observer`, when
/// given, hears which line made each record and which lines did nothing.
int ReadControlFile(host::drives::FileSystem& files, const std::string& path,
                    Script* script, ReadObserver* observer = nullptr);

/// Adds the six built-in definitions (PACKAGE, DEFAULTDIR, DISK, UPDATEPATH,
/// DRIVE, VERSION) as if each were a DEFINE header.
void AddBuiltinDefinitions(Script* script);

}  // namespace install::script
