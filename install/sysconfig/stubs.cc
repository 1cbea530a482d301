// Placeholders until the configuration edits land.
#include "install/sysconfig/autoexec.h"
#include "install/sysconfig/config_sys.h"
#include "install/sysconfig/ini_file.h"

namespace install::sysconfig {
// Each of these executors ignores its context and argument record and returns at once, so a call
// changes no file, reports no error and accepts null.
void RunWinUpdate(Context&, const script::IniCommandArgs*) {}
void RunWinDelete(Context&, const script::IniCommandArgs*) {}
void RunIniMenuUpdate(Context&, const script::IniMenuArgument*) {}
void RunConfig(Context&, const script::ConfigArgument*) {}
void RunAutoexec(Context&, const script::AutoexecArgs*) {}
}  // namespace install::sysconfig
