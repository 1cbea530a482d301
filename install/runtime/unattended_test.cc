// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended answers inside the interpreter: the go-on answer of each
// prompt, the path editor's value, the marks of a one-choice menu, and a
// run that never reads a key.
#include "install/runtime/unattended.h"

#include <gtest/gtest.h>

#include "install/runtime/main_flow.h"
#include "install/testing/test_context.h"

namespace install {
namespace {

using testing::Ended;
using testing::TestContext;

// Runs whole control files through the installer with the unattended answers in place of a user,
// then compares the exit code, the packages carrying the done bit and, where a case asks for it,
// the value of one definition. RunCase loads the text, checks the options against it, hands the
// answers to the context and takes the exit code from a return or from a thrown Ended. The table
// test feeds it; the menu test does the same setup itself and afterwards reads the item flags from
// the model.
struct Case {
  const char* what;
  std::string control;  // A control file whose packages all run.
  UnattendedOptions options;
  int code;
  std::string done;  // Packages with the done bit, in list order.
  std::string value_of;
  std::string value;
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.what);
  TestContext t;
  t.Write("c/install.ctl", c.control);
  ASSERT_TRUE(LoadControlFile(t.context, "C:\\INSTALL.EXE"));
  UnattendedAnswers answers(c.options);
  std::string err;
  // A failed ASSERT leaves only RunCase, so the caller's loop still goes on to the next case.
  ASSERT_TRUE(answers.Check(t.script(), &err)) << err;
  t.context.answers = &answers;
  int code;
  try {
    // No key is pushed: a prompt that reads one ends the run with 2.
    code = RunInstaller(t.context, nullptr);
  } catch (const Ended& end) {
    code = end.code;
  }
  EXPECT_EQ(code, c.code);
  // Names are joined by one space, so two finished packages A and B give "A B" and none gives the
  // empty string.
  std::string done;
  for (script::Package* p = t.script().packages; p; p = p->next)
    if (p->flags & script::kDone) done += (done.empty() ? "" : " ") + p->name;
  EXPECT_EQ(done, c.done);
  if (!c.value_of.empty()) {
    script::Definition* d = script::FindDefinition(t.script(), c.value_of);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value, c.value);
  }
}

UnattendedOptions Answers(std::vector<std::string> packages,
                          std::vector<std::string> values,
                          std::vector<std::string> selections) {
  UnattendedOptions options;
  options.packages = std::move(packages);
  options.values = std::move(values);
  options.selections = std::move(selections);
  return options;
}

// Gives the main menu a package that runs EXIT; with trapped_ends_at_once at its default, a menu
// without one would end the run before anything is installed.
const char kLeave[] = "PACKAGE Leave,Leave,0,NONE\n{\nEXIT\n}\n";

TEST(UnattendedAnswers, AnswerEachQuestionAsItsMeaningSays) {
  const std::string keys = "KEY\n{\nCONTINUE,c\n}\n";
  // The test never writes NOFILE, so the command brings up GONE. Whether P then gets its done bit
  // tells going on from leaving, since the exit code is 0 both ways.
  const std::string missing =
      "DEFINE D,C:\\\nSCREEN GONE\n{\nMissing\n}\n"
      "PACKAGE P,P,5,D\n{\nEXITFILENOTFOUND D,NOFILE,GONE\nSELPKG P\n}\n";
  // In the DIR rows a value from --set ends up in capitals, c:\new\place as C:\NEW\PLACE. The
  // value kept from the DEFINE holds its case, but its last name is cut from nine characters to
  // eight, directory to director.
  Case cases[] = {
      {"a missing file goes on with CONTINUE",
       keys + missing + kLeave,
       {},
       0,
       "P",
       "",
       ""},
      {"without CONTINUE, Enter leaves the installer",
       missing + kLeave,
       {},
       0,
       "",
       "",
       ""},
      {"OK and the update prompt go on",
       keys +
           "DEFINE D,C:\\\nSCREEN Q\n{\nQ\n}\nPACKAGE P,P,5,D\n{\nOK\n"
           "CONFIG Q\n}\n" +
           kLeave,
       {},
       0,
       "P",
       "",
       ""},
      {"DIR takes --set as the editor would",
       keys +
           "DEFINE D,C:\\OLD\nSCREEN S\n{\n$(CUR)\n}\n"
           "PACKAGE P,P,5,D\n{\nDIR D,S,S\n}\n" +
           kLeave,
       Answers({}, {"d=c:\\new\\place"}, {}), 0, "P", "DEFAULTDIR",
       "C:\\NEW\\PLACE"},
      {"DIR keeps the value shown",
       keys +
           "DEFINE D,C:\\Old\\directory\nSCREEN S\n{\n$(CUR)\n}\n"
           "PACKAGE P,P,5,D\n{\nDIR D,S,S\n}\n" +
           kLeave,
       {},
       0,
       "P",
       "D",
       "C:\\Old\\director"},
      {"GETDRIVE takes --set",
       keys +
           "DEFINE D,C:\\APP\nDEFINE L,A:\nPACKAGE P,P,5,D\n{\n"
           "GETDRIVE D,L\n}\n" +
           kLeave,
       Answers({}, {"L=d:"}, {}), 0, "P", "L", "D:"},
      {"a package named runs alone, then the way out",
       keys + "DEFINE D,C:\\\nPACKAGE A,A,5,D\n{\n}\nPACKAGE B,B,5,D\n{\n}\n" +
           kLeave,
       Answers({"b"}, {}, {}), 0, "B", "", ""},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(UnattendedAnswers, AOneChoiceMenuMarksTheItemNamed) {
  TestContext t;
  t.Write("c/install.ctl",
          std::string("DEFINE D,C:\\\nPACKAGE P,P,5,D\n{\nDISKS L\n{\n"
                      "X,,S\n}\nSELECT1 L\n{\n,One,X,[s],n=1\n,Two,X,[s],n=2\n"
                      ",Three,X,[s],n=3\n}\n}\n") +
              kLeave);
  ASSERT_TRUE(LoadControlFile(t.context, "C:\\INSTALL.EXE"));
  // Set and item are given in lower case on purpose of matching: "l=two" has to find set L and
  // title Two, because A-Z case is ignored.
  UnattendedAnswers answers(Answers({}, {}, {"l=two"}));
  std::string err;
  ASSERT_TRUE(answers.Check(t.script(), &err)) << err;
  t.context.answers = &answers;
  EXPECT_EQ(RunInstaller(t.context, nullptr), 0);
  std::string marked;
  const script::SelectArgument* a = nullptr;
  // Packages stand in file order, so the first one is P. The loop stops at the first SELECT1
  // record found.
  for (const script::Command* c = t.script().packages->commands; c && !a;
       c = c->next)
    if (c->code == script::kSelect1)
      a = dynamic_cast<const script::SelectArgument*>(c->argument);
  ASSERT_NE(a, nullptr);
  // Titles are joined without a separator, so a second mark would show as "OneTwo" and fail the
  // comparison.
  for (const script::SelectItem* item = a->items; item; item = item->next)
    if (item->flags & 1) marked += item->text;
  EXPECT_EQ(marked, "Two");
}

}  // namespace
}  // namespace install
