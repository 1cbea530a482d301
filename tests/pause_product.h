// SPDX-License-Identifier: GPL-3.0-or-later
// A small product for the tests that watch pauses and fatal ends: its first
// package pauses over three screens (FINDDIR's missing-directory screen on
// top of the prompt, the win.ini progress screen, a screen before SLEEP);
// its second copies a file to where a directory stands, which ends the
// installer on an error screen.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e.h"

namespace pause_product {

inline const char kControlFile[] = R"(KEY
{
CONTINUE,c
QUIT,q
}
DEFINE TARGET,C:\NOWHERE
DEFINE WINDIR,C:\WIN
DEFINE DEST,C:\T
SCREEN MAINMENU,1,0
{
Pause test menu
}
SCREEN ASK,3,2
{
Directory:  $(CUR)
}
SCREEN CONF,3,2
{
Found $(TARGET)
}
SCREEN DIRNOTFOUND,10,2
{
No such directory
}
SCREEN WORK,3,2
{
Updating win.ini
}
SCREEN NOINI,3,2
{
No win.ini here
}
SCREEN RESTING,3,2
{
Resting a moment
}
SCREEN INSERT,3,2
{
Insert the disk
}
SCREEN COPYING,3,2
{
Copying  $(CUR)
}
SCREEN OUTPUTFILE_UNAVAILABLE,20,2
{
Cannot write a file.

Setup ends.
}
SCREEN DOSVERR,10,2
{
Needs a newer system.
Press any key.
}
PACKAGE PAUSES,Pauses,5,TARGET
{
FINDDIR TARGET,ASK,CONF
WINUPDATE WINDIR,WORK,NOINI
{
[sample],key=value
}
CLS
RESTING
SLEEP 2
}
PACKAGE FAIL,Failing copy,4,DEST
{
DISKS SET1
{
DISK 1,DISK1,INSERT,COPYING
}
COPY SET1
}
PACKAGE QUIT,Leave,0,TARGET
{
EXIT
}
)";

/// The product in dir: a/ the start disk (labelled DISK1), c/ the C: drive
/// with C:\WIN\WIN.INI, and a directory C:\T\X.TXT where the copy of the
/// disk's X.TXT must write a file.
inline void Lay(e2e::TempDir& dir) {
  dir.Write("a/install.ctl", e2e::Dos(kControlFile));
  dir.Write("a/X.TXT", "x\r\n");
  dir.Write("c/WIN/WIN.INI", "[windows]\r\n");
  dir.Write("c/T/X.TXT/.keep", "");
}

/// The drive options for the product laid out in dir.
inline std::vector<std::string> Drives(const e2e::TempDir& dir) {
  return {"--drive", "A:=" + dir.path() + "/a@DISK1", "--drive",
          "C:=" + dir.path() + "/c"};
}

}  // namespace pause_product
