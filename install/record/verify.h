// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing what an installation left with what is there now.
#pragma once

#include <string>
#include <vector>

#include "host/drives/drives.h"
#include "host/drives/file_system.h"
#include "install/record/manifest_reader.h"

namespace install::record {

/// Compares the state a manifest's run left (each file by size and digest,
/// each file it deleted or renamed away as gone, each directory, each
/// attribute it set, each program entry and group it added) with what the
/// record's drives (mapped as MapRecordedDrives maps them) and program list
/// hold now. One line per difference in *differences ("changed C:\A.TXT
/// (/home/...)", "missing ..."; for a text file the run edited line by
/// line, one per line that differs from the text the run left, rebuilt from
/// the record's saved copy and the edits); true when there is none, false
/// too when
/// the manifest is damaged (manifest->error() says where). `files` reaches
/// the program-list store, which is only read.
/// A place on a drive that cannot be opened now counts as a difference
/// ("cannot check ...").
bool Verify(host::drives::Drives* drives, host::drives::FileSystem* files,
            ManifestReader* manifest, std::vector<std::string>* differences);

}  // namespace install::record
