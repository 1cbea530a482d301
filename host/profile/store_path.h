// SPDX-License-Identifier: GPL-3.0-or-later
// Which program-list store a program uses, whether it can serve, and handing
// it on to the programs started from here.
#pragma once

#include <string>

namespace host::profile {

/// The variable that names the store for programs started by the installer.
inline constexpr char kProfileVariable[] = "CTLINSTALL_PROFILE";

/// The store a program uses: `option` (its --profile) when not empty, else
/// $CTLINSTALL_PROFILE when set and not empty, else the default place
/// (ProgramList::DefaultPath; empty when there is none).
std::string StorePath(const std::string& option);

/// True when path can serve as a store, without creating or changing
/// anything: its directory exists, and the file is missing (the directory
/// writable) or empty or a program-list store. False with *err in words
/// otherwise.
bool CheckStorePath(const std::string& path, std::string* err);

/// True when there is a file at path: the store was made.
bool StoreExists(const std::string& path);

/// Sets $CTLINSTALL_PROFILE of this process (and so of every program it
/// starts) to path made absolute. Nothing for an empty path.
void ExportStorePath(const std::string& path);

}  // namespace host::profile
