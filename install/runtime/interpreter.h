// SPDX-License-Identifier: GPL-3.0-or-later
// The package interpreter: runs one package's command list.
#pragma once

#include <cstdint>

#include "install/runtime/context.h"

namespace install {

/// Runs the commands from `first` until the list ends or a command stops the
/// package. Clears kSelected in *flags, sets kDone when nothing stopped it,
/// and returns 1 when the package ran EXIT, else 0.
int InterpretCommands(Context& context, int16_t* flags, script::Command* first,
                      script::Package* package);

}  // namespace install
