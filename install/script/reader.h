// The control file reader: turns install.ctl into the script model.
#pragma once

#include <string>

#include "host/drives/file_system.h"
#include "install/script/model.h"

namespace install::script {

/// Creates the empty lists, PRE, POST and the six built-in definitions in
/// `script`, then reads the control file at `path` (a path of `files`) in text
/// mode. Returns 1 when the file was read and 0 when it cannot be opened (the
/// built-ins exist either way). No input is ever reported as faulty.
int ReadControlFile(host::drives::FileSystem& files, const std::string& path,
                    Script* script);

/// Adds the six built-in definitions (PACKAGE, DEFAULTDIR, DISK, UPDATEPATH,
/// DRIVE, VERSION) as if each were a DEFINE header.
void AddBuiltinDefinitions(Script* script);

}  // namespace install::script
