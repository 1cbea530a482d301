// CONFIG: raises FILES and BUFFERS in C:\CONFIG.SYS.
#pragma once

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::sysconfig {

void RunConfig(Context& context, const script::ConfigArgument* argument);

}  // namespace install::sysconfig
