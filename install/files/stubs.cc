// Placeholders until the file commands land.
#include "install/files/assemble.h"
#include "install/files/copy.h"
#include "install/files/copy_engine.h"
#include "install/files/file_commands.h"
#include "install/runtime/end.h"
#include "install/ui/console_ops.h"
#include "install/ui/screens.h"

namespace install::files {
// The command functions here ignore their arguments and change nothing; those with a result return
// 0. Only StopOnDiskError acts: it puts up a screen and ends the installer.
int RunCopy(Context&, const script::CopyArgument*, const std::string&) { return 0; }
int RunAssemble(Context&, const std::string&, const script::AssembleArgument*) { return 0; }
void RunDelete(Context&, const script::DeleteArgument*) {}
void RunRename(Context&, const script::RenameArgument*) {}
void RunMkdir(Context&, const script::MkdirArgument*) {}
void RunFileTest(Context&, int16_t, const script::FileTestArgument*) {}
int RunExitFileNotFound(Context&, const script::MissingFileArgument*) { return 0; }
int RunQuitFileNotFound(Context&, const script::MissingFileArgument*) { return 0; }
int RunChkdir(Context&, const script::ChkdirArgument*) { return 0; }
void CopyDirEntry(Context&, const std::string&, const std::string&, const std::string&) {}
// The screen has to be up before EndInstaller is called, because the end hook set in main.cc exits
// the process. Code 10 is the one the help text gives for a failed copy or disk write.
void StopOnDiskError(Context& context) {
  ui::ClearScreen(context);
  ui::ShowScreen(context, "DISKERROR");
  EndInstaller(context, 10);
}
}  // namespace install::files
