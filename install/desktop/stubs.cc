// Placeholders until desktop integration lands.
#include "install/desktop/program_entry.h"
#include "install/desktop/session_launch.h"

namespace install::desktop {
void RunAddMenu(Context&, const script::ProgramEntryArgs*) {}
void RunSpawn(Context&, const script::SpawnArgs*) {}
}  // namespace install::desktop
