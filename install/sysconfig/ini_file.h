// win.ini editing: WINUPDATE, WINDELETE and the update after INIMENU.
#pragma once

#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::sysconfig {

void RunWinUpdate(Context& context, const script::IniCommandArgs* argument);
void RunWinDelete(Context& context, const script::IniCommandArgs* argument);
void RunIniMenuUpdate(Context& context,
                      const script::IniMenuArgument* argument);

}  // namespace install::sysconfig
