# Sample Office: a small product on three distribution disks.
# Disk 1 and disk 2 are FAT floppy images, disk 3 is a directory.

DEFINE APPDIR,C:\SAMPLE
DEFINE WINDIR,C:\WINDOWS
DEFINE APPDRIVE,C:
DEFINE PRODUCT,Sample Office

KEY
{
CONTINUE,C
QUIT,Q
UPDATE,U
NOUPDATE,N
CHANGE_DIR,D
}

SCREEN WELCOME,3,6
{
Welcome to $(PRODUCT) Setup
컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴

This program copies $(PRODUCT) to your hard disk, adds it to the
program list and updates your system files if you agree.

You started Setup from drive $(DRIVE) (Setup version $(VERSION)).

Press Enter or C to continue, Q to leave Setup.
}

SCREEN MAINMENU,1,2
{
$(PRODUCT) Setup - choose what to install
Move with the arrow keys, mark or unmark a part with Enter,
then press F1 to install the marked parts.
Parts already installed show a bullet.
Mark "Leave Setup" and press F1 when you are done.
}

SCREEN ASKDIR,4,4
{
Where should $(PRODUCT) be installed?

Type the directory and press Enter:  $(CUR)

(Letters, digits and . : \ _ only; at most 50 characters.)
}

SCREEN CONFIRMDIR,4,4
{
$(PRODUCT) will be installed in $(APPDIR)

Press Enter or C to continue, D to change the directory, Q to stop.
}

SCREEN OPTIONS,2,4
{
Optional files: mark the ones you want with Enter, then press F1.
}

SCREEN INSERT1,6,6
{
Insert the disk labelled "$(PRODUCT) $(DISK)" in drive $(DRIVE).
Press Enter or C when it is in, Q to stop.
}

SCREEN INSERT2,6,6
{
Insert the disk labelled "$(PRODUCT) $(DISK)" in drive $(DRIVE).
Press Enter or C when it is in, Q to stop.
}

SCREEN INSERT3,6,6
{
Insert the disk labelled "$(PRODUCT) $(DISK)" in drive $(DRIVE).
Press Enter or C when it is in, Q to stop.
}

SCREEN COPYING,8,6
{
Copying $(DISK) to $(APPDIR) ...

File:  $(CUR)
}

SCREEN WRONG_DISK,14,6
{
That is not the right disk. Please insert $(DISK).
}

SCREEN JOINING,8,6
{
Joining the sample data file  $(CUR)
}

SCREEN CONFIGASK,4,4
{
Setup wants to raise FILES and BUFFERS in C:\CONFIG.SYS.

Press Enter or U to update the file, N to leave it as it is.
}

SCREEN PATHASK,4,4
{
Setup wants to add these directories to C:\AUTOEXEC.BAT:

   $(UPDATEPATH)

Press Enter or U to update the file, N to leave it as it is.
}

SCREEN PATHDONE,4,4
{
C:\AUTOEXEC.BAT was updated. Press Enter to go on.
}

SCREEN BASEDONE,4,4
{
The program files of $(PRODUCT) are installed in $(APPDIR).

Press Enter to return to the menu.
}

SCREEN FONTASK,2,4
{
Choose the screen font (Enter on one, then F1):
}

SCREEN LANGASK,2,4
{
Choose the language of $(PRODUCT)'s menus (Enter on one, then F1):
}

SCREEN INIWORK,4,4
{
Updating win.ini in $(WINDIR) ...
}

SCREEN NOWININI,4,4
{
win.ini was not found in $(WINDIR). Press Enter to go on.
}

SCREEN FINDWIN,4,4
{
Where is Windows installed?

Directory:  $(CUR)
}

SCREEN CONFIRMWIN,4,4
{
win.ini in $(WINDIR) will be updated.

Press Enter or C to continue, D to change the directory, Q to stop.
}

SCREEN DIRNOTFOUND,12,4
{
That directory does not exist.
}

SCREEN README,3,4
{
Readme for $(PRODUCT)

- Start the program from the program list (group "Main Group").
- Settings live in $(APPDIR)\SAMPLE.INI.

Press Enter to return to the menu.
}

SCREEN PROGLIST,4,4
{
Adding $(PRODUCT) to the program list ...
}

SCREEN INPUTFILE_UNAVAILABLE,20,4
{
A file on the disk cannot be read. Setup ends.
}

SCREEN OUTPUTFILE_UNAVAILABLE,20,4
{
A file cannot be written to the hard disk. Setup ends.
}

SCREEN COPYINGERROR,20,4
{
Copying failed. Setup ends.
}

SCREEN DISKERROR,10,4
{
The disk is full or cannot be written. Setup ends.
}

SCREEN DOSVERR,10,4
{
This product needs version 3 or later of the operating system.
Press any key.
}

SCREEN GOODBYE,10,10
{
Thank you for installing $(PRODUCT).
}

PRE
{
CLS
WELCOME
OK
}

PACKAGE BASE,Program files,9,APPDIR
{
DISKS SET1
{
DISK 1,SAMPLE1,INSERT1,COPYING
{
EXCEPT INSTALL.CTL
EXCEPT INSTALL.EXE
}
DISK 2,SAMPLE2,INSERT2,COPYING
{
EXCEPT ???.BAK
}
DISK 3,SAMPLE3,INSERT3,COPYING
}
CLS
OPTIONS
SELECT SET1
{
TUTOR.TXT,Tutorial,DISK 2,,
SAMPLES,Sample documents,DISK 3,,
*,Everything above,DISK 2,,
}
DIR APPDIR,ASKDIR,CONFIRMDIR
COPY SET1
CLS
JOINING
ASSEMBLE BIGDATA.DAT
{
BIGDATA.001
BIGDATA.002
BIGDATA.003
}
CONFIG CONFIGASK
AUTOEXEC PATHASK,PATHDONE,APPDIR,WINDIR
CLS
BASEDONE
OK
}

PACKAGE FONTS,Screen fonts for Windows,5,WINDIR
{
FINDDIR WINDIR,FINDWIN,CONFIRMWIN
CLS
FONTASK
INIMENU WINDIR,INIWORK,NOWININI
{
Sample Sans,[fonts],Sample Sans=SAMPSANS.FON
-,[sample],font=sans
Sample Serif,[fonts],Sample Serif=SAMPSERF.FON
-,[sample],font=serif
}
WINUPDATE WINDIR,INIWORK,NOWININI
{
[sample],directory=C:\SAMPLE
[extensions],smp=C:\SAMPLE\SAMPLE.EXE ^.smp
[HPPCL,paper=A4
}
}

PACKAGE DESKTOP,Program list entries,3,APPDIR
{
CLS
PROGLIST
ADDMENU Sample Office,3,APPDIR,SAMPLE.EXE
SPAWN PROGENT.EXE,-gApplications,-pSample,-e$(APPDIR)\SAMPLE.EXE
}

PACKAGE README,Readme,1,APPDIR
{
CLS
README
OK
}

PACKAGE LANGUAGE,Language of the menus,2,WINDIR
{
# LANGSET is never copied: its one disk only carries the language items.
DISKS LANGSET
{
LANGUAGES,,INSERT1
}
CLS
LANGASK
SELECT1 LANGSET
{
,English,LANGUAGES,[sample],language=english
,German,LANGUAGES,[sample],language=german
,French,LANGUAGES,[sample],language=french
}
WINUPDATE WINDIR,INIWORK,NOWININI,LANGSET
{
}
}

PACKAGE QUIT,Leave Setup,0,APPDIR
{
EXIT
}

POST
{
CLS
GOODBYE
SLEEP 2
}
