// SPDX-License-Identifier: GPL-3.0-or-later
// win.ini editing: WINUPDATE, WINDELETE and the update after INIMENU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/drives/file_system.h"
#include "host/textfile/textfile.h"
#include "install/runtime/context.h"
#include "install/script/arguments.h"

namespace install::sysconfig {

/// Lines of win.ini are read in pieces of at most this many characters and
/// joined again, so a line of any length is handled whole.
constexpr size_t kIniLineCapacity = 128;

/// The path of win.ini in a directory ("C:\WINDOWS" and "C:\WINDOWS\" give
/// "C:\WINDOWS\win.ini").
std::string WinIniPath(const std::string& directory);

/// Position of the first occurrence of text in line, A-Z equal to a-z, or
/// npos. An empty text is found at 0; a text longer than the line never is.
size_t FindText(std::string_view line, std::string_view text);

/// Reads one whole line of any length into *line, its LF included when it has
/// one. False at the end of the text or on a read error.
bool ReadIniLine(host::textfile::TextReader& reader, std::string* line);

/// Reads one whole line into *line: -1 at the end of the file, 0 when it is a
/// section header (it holds "[" and no ";" before its first "["), 1
/// otherwise.
int ReadSectionLine(host::textfile::TextReader& reader, std::string* line);

/// Adds text as the last non-empty line of the first section whose header
/// holds `section` unless a non-comment line of that section already holds
/// it; appends the section at the end when absent. Rewrites win.ini through
/// a temporary file; false when it could not be read, the temporary file
/// could not be made or written, or win.ini could not be replaced (win.ini
/// is then unchanged and the temporary file gone).
bool IniAddLine(host::drives::FileSystem& fs, const std::string& directory,
                const std::string& section, const std::string& text);
/// Removes every non-comment line of the section that holds text; the same
/// rewrite and results as IniAddLine.
bool IniDeleteLine(host::drives::FileSystem& fs, const std::string& directory,
                   const std::string& section, const std::string& text);

/// The ports that the HPPCL driver is connected to according to the last
/// matching line of [devices] ("LPT1:,LPT2:"), or empty.
std::string FindPrinterPorts(host::drives::FileSystem& fs,
                             const std::string& directory);

/// Adds one entry. A section beginning "[HPPCL" (any case) is added once per
/// port of the list, as "<section>,<port>]" with the port cut at its ":".
/// An empty section or text adds nothing.
void ApplyIniEntry(host::drives::FileSystem& fs, const std::string& ports,
                   const std::string& directory, const std::string& section,
                   const std::string& text);

/// The executors, on the installer's drives.
void RunWinUpdate(Context& context, const script::IniCommandArgs* argument);
void RunWinDelete(Context& context, const script::IniCommandArgs* argument);
void RunIniMenuUpdate(Context& context,
                      const script::IniMenuArgument* argument);

}  // namespace install::sysconfig
