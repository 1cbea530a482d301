// SPDX-License-Identifier: GPL-3.0-or-later
// ASSEMBLE: joins the pieces of a split file.
#pragma once

#include <string>

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::files {

/// Joins the pieces into the target in `destination`; the status is ignored
/// by callers, only a failed write ends the installer.
int RunAssemble(Context& context, const std::string& destination,
                const script::AssembleArgument* argument);

}  // namespace install::files
