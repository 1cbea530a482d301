// ADDMENU: a program entry in the first group of the desktop program list.
#pragma once

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::desktop {

void RunAddMenu(Context& context, const script::ProgramEntryArgs* argument);

}  // namespace install::desktop
