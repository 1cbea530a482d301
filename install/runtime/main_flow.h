// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the main flow: PRE, the main menu with its priority passes,
// POST.
#pragma once

#include <string>

#include "install/runtime/context.h"

namespace install {

/// The start drive of a start path: the letter before its first colon (upper
/// case), else the current drive's letter; "A:" style.
std::string StartDrive(Context& context, const std::string& path);
/// Sets PACKAGE to a named package's name and DEFAULTDIR to the value of its
/// destination, when each exists.
void EnterPackage(Context& context, const script::Package* package);
/// Runs one package; 1 when it ran EXIT.
int RunPackage(Context& context, script::Package* package);
/// PRE, the main menu loop until a package runs EXIT, then POST; returns what
/// POST's run returned.
int RunMainFlow(Context& context);

/// Reads the control file from the root of the start drive of `start_path`.
/// Returns false when it cannot be opened (the caller ends with code 1).
bool LoadControlFile(Context& context, const std::string& start_path);
/// Everything after the control file was read: WINDIR from `windir` (when
/// given and defined), DRIVE, VERSION, the version check, the main flow and
/// the final clear. Returns the exit code; fatal stops end the process.
int RunInstaller(Context& context, const std::string* windir);

}  // namespace install
