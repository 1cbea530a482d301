// SPAWN: starts a program in a session of its own and waits for its end.
#pragma once

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::desktop {

void RunSpawn(Context& context, const script::SpawnArgs* argument);

}  // namespace install::desktop
