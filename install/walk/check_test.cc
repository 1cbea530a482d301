// SPDX-License-Identifier: GPL-3.0-or-later
// The control-file checks: small faulty control files, each giving its
// finding at its line.
#include "install/walk/check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "install/script/reader.h"

namespace install::walk {
namespace {

// Writes the text to a file of its own, reads it with a ReadLog as observer and returns what
// CheckControlFile finds. The script and the log are both still alive during the check, which
// looks records up by their address.
std::vector<Finding> CheckText(const std::string& text) {
  // mkstemp replaces the six X in place, so the path has to be a writable array.
  char path[] = "/tmp/check_testXXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  // The stream is a temporary and closes at the end of this statement, so the text is written out
  // before the reader opens the path. Binary mode keeps line ends and bytes above 127 as given.
  std::ofstream(path, std::ios::binary) << text;
  script::Script script;
  ReadLog log;
  host::drives::HostFileSystem files;
  EXPECT_EQ(script::ReadControlFile(files, path, &script, &log), 1);
  unlink(path);
  return CheckControlFile(script, log);
}

// Shows the findings in a failure message, one to a line, in the form "8: error: unknown command
// ...".
std::string Describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings)
    text += std::to_string(f.line) + (f.error ? ": error: " : ": warning: ") +
            f.message + "\n";
  return text;
}

// A package around its body lines: the body starts at line 7.
std::string Package(const std::string& body) {
  return "DEFINE DIR,C:\\APP\nSCREEN S\n{\n}\nPACKAGE P,Title,5,DIR\n{\n" +
         body + "}\n";
}

// A case passes when exactly one finding contains the expected text and stands at the expected
// line with the expected severity. Other findings are allowed, because one fault may cause
// several: a package with the undefined destination NONE gives an unresolved name as well as the
// COPY finding.
TEST(CheckControlFile, EachFaultIsFoundAtItsLine) {
  // With "CLS " in front the line has 134 characters, beyond the limit of 127.
  const std::string long_line(130, 'x');
  struct Case {
    const char* what;
    std::string text;
    // For a fault in a screen's text that CheckScreens finds, this is the line of the SCREEN
    // header; the line within the screen is part of the message.
    int line;
    bool error;
    // A part of the message that must fit one finding of its case only.
    const char* says;
  } cases[] = {
      {"unknown command", Package("CLS\nCOPPY HSET\n"), 8, true,
       "unknown command 'COPPY HSET'"},
      {"comment without a blank", Package("#note\n"), 7, true,
       "unknown command '#note'"},
      {"screen used before it is defined",
       Package("LATER\n") + "SCREEN LATER\n{\n}\n", 7, true,
       "screen 'LATER' is used before it is defined (line 9)"},
      {"COPY before its DISKS", Package("COPY SET\nDISKS SET\n{\nD,L,S\n}\n"),
       7, true, "no DISKS set 'SET' declared before this line"},
      {"COPY with trailing blanks",
       Package("DISKS SET\n{\nD,L,S\n}\nCOPY SET \n"), 11, true,
       "trailing blanks are part of the name"},
      {"disk line with two fields",
       Package("DISKS SET\n{\nD,L,S\nE,M\n}\nCOPY SET\n"), 10, true,
       "a disk line needs a name, a label and a prompt screen"},
      {"sub-block after no disk", Package("DISKS SET\n{\n{\nEXCEPT X\n}\n}\n"),
       9, true, "follows no disk line"},
      {"sub-block line that is no keyword",
       Package("DISKS SET\n{\nD,L,S\n{\nEXCLUDE X\n}\n}\nCOPY SET\n"), 11,
       false, "only EXCEPT, DIRMAKE"},
      {"definition not defined", Package("DIR NODEF,S,S\n"), 7, true,
       "no definition 'NODEF' is defined"},
      {"screen not defined", Package("DIR DIR,S,NOSCREEN\n"), 7, true,
       "no screen 'NOSCREEN' is defined"},
      {"package of SELPKG not defined", Package("SELPKG OTHER\n"), 7, true,
       "no package 'OTHER' is defined"},
      {"package of SELPKG defined later",
       Package("SELPKG LATER\n") + "PACKAGE LATER,T,1,DIR\n{\n}\n", 7, true,
       "package 'LATER' is defined only after this line (line 9)"},
      {"disk set of SELECT", Package("SELECT NOSET\n{\n}\n"), 7, true,
       "no DISKS set 'NOSET'"},
      {"disk of a SELECT item",
       Package("DISKS SET\n{\nD,L,S\n}\nSELECT SET\n{\nA.TXT,A,NODISK\n}\n"),
       13, true, "no disk 'NODISK' in the DISKS set"},
      {"destination defined after the header",
       "PACKAGE P,T,1,LATE\n{\n}\nDEFINE LATE,C:\\X\n", 1, true,
       "definition 'LATE' is defined only after this line (line 4)"},
      {"line over 127 characters", Package("CLS " + long_line + "\n"), 7, true,
       "longer than 127 characters"},
      {"text beyond a closing brace", "SCREEN S\n{\nHello }\n", 3, true,
       "text on a line holding a brace is dropped: 'Hello }'"},
      {"text beside an opening brace", Package("SELECT X\n{ A,B,C\n}\n"), 8,
       true, "'{ A,B,C'"},
      {"line skipped before the block", "SCREEN S\nHello\n{\n}\n", 2, true,
       "line skipped while looking for the \"{\""},
      {"no block", "SCREEN S\n}\n", 2, true, "no block"},
      {"block left open", "SCREEN S\n{\nHello\n", 3, true,
       "the file ends inside a block"},
      {"package header with three fields", "PACKAGE P,Title,5\n{\n}\n", 1, true,
       "PACKAGE needs name, title, priority and destination"},
      {"text outside any section", "Hello\nDEFINE X,1\n", 1, false,
       "text outside any section"},
      {"definition hidden by a built-in", "define drive,C:\n", 1, false,
       "definition 'drive' is never found: the built-in one"},
      {"screen hidden by an earlier one",
       "SCREEN S\n{\n}\nSCREEN s,1,1\n{\n}\n", 4, false,
       "screen 's' is never found: the one of line 1"},
      {"package hidden by an earlier one",
       "DEFINE D,C:\\\nPACKAGE P,A,1,D\n{\n}\nPACKAGE P,B,2,D\n{\n}\n", 5,
       false, "package 'P' is never found: the one of line 2"},
      {"disk hidden in its set",
       Package("DISKS SET\n{\nD,L,S\nD,M,S\n}\nCOPY SET\n"), 10, false,
       "disk 'D' is never found"},
      {"priority above 9", "DEFINE D,C:\\\nPACKAGE P,A,12,D\n{\n}\n", 2, false,
       "priority 12 runs as 9"},
      {"negative priority", "DEFINE D,C:\\\nPACKAGE P,A,-1,D\n{\n}\n", 2, false,
       "never runs a package with a negative priority"},
      {"command after EXIT", Package("EXIT\nCLS\n"), 8, false,
       "comes after EXIT and never runs"},
      {"UTF-8 screen text",
       "SCREEN U,1,1\n{\nplain\n\xE2\x94\x80\xE2\x94\x80 box\n}\n", 1, false,
       "screen 'U', line 2: UTF-8 text"},
      {"screen line past column 79",
       "DEFINE NAME,Sample Office\nSCREEN W,1,70\n{\nshort\n$(NAME)\n}\n", 2,
       false, "screen 'W', line 2: runs to column 82, past column 79"},
      {"reference in a win.ini line",
       Package("WINUPDATE DIR,S,S\n{\n[app],dir=$(DIR)\n}\n"), 7, false,
       "$(NAME) is not expanded here"},
      {"COPY without destination",
       "PACKAGE P,A,1,NONE\n{\nDISKS SET\n{\nD,L,S\n}\nCOPY SET\n}\n", 7, true,
       "the package has no destination"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure in this round of the loop, as all cases share the same
    // assertions.
    SCOPED_TRACE(c.what);
    std::vector<Finding> findings = CheckText(c.text);
    int matching = 0;
    for (const Finding& f : findings)
      if (f.message.find(c.says) != std::string::npos) {
        ++matching;
        EXPECT_EQ(f.line, c.line) << f.message;
        EXPECT_EQ(f.error, c.error) << f.message;
      }
    // Zero means that the fault was missed, two or more that the text fits several findings; the
    // list of all findings shows which.
    EXPECT_EQ(matching, 1) << Describe(findings);
  }
}

// The text sits at the edges of the limits: 80 dashes from column 0 end at column 79, priority 9
// is the highest that runs as written, and the bytes C4 C4 C4 are line drawing that must not pass
// for UTF-8, since C4 would need a continuation byte after it.
TEST(CheckControlFile, AWellFormedFileHasNoFindings) {
  std::string text =
      "# A product.\nDEFINE APP,C:\\APP\nKEY\n{\nCONTINUE,C\n}\n"
      "SCREEN ASK,1,1\n{\nInsert $(DISK)\n\xC4\xC4\xC4 \xDA\xC4\xBF\n}\n"
      "SCREEN WIDE,0,0\n{\n" +
      std::string(80, '-') +
      "\n}\n"
      "PACKAGE BASE,Base,9,APP\n{\n"
      "DISKS SET\n{\nDISK 1,ONE,ASK,ASK\n{\nEXCEPT X.BAK\nDIRMAKE\n}\n}\n"
      "SELECT SET\n{\nA.TXT,Text,DISK 1,[s],a=1\n}\n"
      "DIR APP,ASK,ASK\nCOPY SET\nASK\nASSEMBLE BIG.DAT\n{\nBIG.1\n}\n"
      "SELPKG BASE\n}\nPRE\n{\nCLS\n}\n";
  std::vector<Finding> findings = CheckText(text);
  EXPECT_TRUE(findings.empty()) << Describe(findings);
}

}  // namespace
}  // namespace install::walk
