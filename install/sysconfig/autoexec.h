// AUTOEXEC: adds the product's directories to the PATH of C:\AUTOEXEC.BAT.
#pragma once

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::sysconfig {

void RunAutoexec(Context& context, const script::AutoexecArgs* argument);

}  // namespace install::sysconfig
