// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of ASSEMBLE: joining, progress dots, dates and where it stops.
#include "install/files/assemble.h"

#include <gtest/gtest.h>

#include <string>

#include "install/testing/test_context.h"

namespace install::files {
namespace {

using testing::TestContext;

// The tests share a fixture that holds one test context and one script argument. SetUp writes
// three pieces of 10000, 10000 and 5000 bytes and puts the cursor at row 7, column 30, where the
// dots begin. A test sets the target, links its pieces with Pieces, calls RunAssemble, and then
// looks at files, dates and screen cells. The installer's C:\APP is read back here as c/APP.
class AssembleTest : public ::testing::Test {
 protected:
  void SetUp() override { WritePieces(); }
  void WritePieces() {
    t.context.state.screen_cursor = {7, 30};
    t.Write("c/APP/BIG.001", std::string(10000, '1'), 1600000000);
    t.Write("c/APP/BIG.002", std::string(10000, '2'), 1600000100);
    t.Write("c/APP/BIG.003", std::string(5000, '3'), 1600000200);
  }
  // Links the names in the order given: tail points at the link to fill next, first the list head,
  // then the next field of the piece just added. Every call starts again at the head, so a second
  // call on the same argument replaces the list.
  void Pieces(std::initializer_list<const char*> names) {
    script::AssemblePiece** tail = &argument.pieces;
    for (const char* name : names) {
      script::AssemblePiece& piece = argument.piece_store.emplace_back();
      piece.name = name;
      *tail = &piece;
      tail = &piece.next;
    }
  }
  TestContext t;
  script::AssembleArgument argument;
};

// Each piece is read on its own, so transfers don't span pieces: 10000 bytes take 8192 + 1808, two
// dots, and 5000 take one, giving 2 + 2 + 1 = 5.
TEST_F(AssembleTest, JoinsPiecesWithOneDotPerTransfer) {
  argument.target = "BIG.DAT";
  Pieces({"BIG.001", "BIG.002", "BIG.003"});
  for (const char* destination : {"C:\\APP", "C:\\APP\\"}) {
    SCOPED_TRACE(destination);
    // The join deletes its pieces, so the second spelling of the destination needs them written
    // afresh.
    WritePieces();
    t.Fill(' ');
    EXPECT_EQ(RunAssemble(t.context, destination, &argument), 0);
    EXPECT_EQ(t.Read("c/APP/BIG.DAT"), std::string(10000, '1') +
                                           std::string(10000, '2') +
                                           std::string(5000, '3'));
    // The target takes the time of the last piece joined, not the first.
    EXPECT_EQ(t.MTime("c/APP/BIG.DAT"), 1600000200);
    // Columns 29 to 35: the blank at each end proves that exactly columns 30 to 34 were drawn.
    EXPECT_EQ(t.Chars(7, 29, 7), " ..... ");
    for (const char* piece : {"BIG.001", "BIG.002", "BIG.003"})
      EXPECT_FALSE(t.Exists(std::string("c/APP/") + piece)) << piece;
  }
}

// Pieces are deleted one by one as they are appended, so a failure at the second leaves the first
// only inside the target, and the third is never reached.
TEST_F(AssembleTest, AMissingPieceStopsTheJoin) {
  argument.target = "BIG.DAT";
  Pieces({"BIG.001", "", "BIG.003"});  // a blank line names no file
  RunAssemble(t.context, "C:\\APP\\", &argument);
  EXPECT_EQ(t.Read("c/APP/BIG.DAT"), std::string(10000, '1'));
  EXPECT_FALSE(t.Exists("c/APP/BIG.001"));
  EXPECT_TRUE(t.Exists("c/APP/BIG.003"));
}

TEST_F(AssembleTest, WithoutPiecesTheTargetIsEmpty) {
  argument.target = "EMPTY.DAT";
  RunAssemble(t.context, "C:\\APP", &argument);
  EXPECT_TRUE(t.Exists("c/APP/EMPTY.DAT"));
  EXPECT_EQ(t.Read("c/APP/EMPTY.DAT"), "");
  EXPECT_EQ(t.Ch(7, 30), ' ');
}

// BIG.002 is not in the piece list here, so it passes the check for a target among its pieces and
// fails only when it is created, being read-only.
TEST_F(AssembleTest, AnUncreatableTargetDoesNothing) {
  Pieces({"BIG.001"});
  for (const char* target : {"NO\\SUCH\\BIG.DAT", "BIG.002"}) {
    SCOPED_TRACE(target);
    argument.target = target;
    if (std::string(target) == "BIG.002")
      t.Write("c/APP/BIG.002", std::string(10000, '2'), 0,
              host::drives::kReadOnly);
    EXPECT_NE(RunAssemble(t.context, "C:\\APP", &argument), 0);
    EXPECT_EQ(t.Read("c/APP/BIG.001"), std::string(10000, '1'));
    EXPECT_EQ(t.Read("c/APP/BIG.002"), std::string(10000, '2'));
  }
  argument.target = std::string(130, 'T');
  EXPECT_NE(RunAssemble(t.context, "C:\\APP", &argument), 0);
  EXPECT_TRUE(t.Exists("c/APP/BIG.001"));
}

TEST_F(AssembleTest, ATargetAmongItsPiecesFailsBeforeAnythingIsTouched) {
  // Joined onto itself, the target would be emptied, then deleted as a piece.
  t.AddScreen("DISKERROR", 12, 0, {"disk error"});
  for (const char* target : {"BIG.002", "big.002", ".\\BIG.002"}) {
    SCOPED_TRACE(target);
    // A fresh argument drops the pieces stored by the previous round.
    argument = script::AssembleArgument();
    argument.target = target;
    Pieces({"BIG.001", "BIG.002", "BIG.003"});
    t.Fill(' ');
    // Stays -1 if RunAssemble returns normally, so the check for 10 also proves that the installer
    // was ended.
    int ended = -1;
    try {
      RunAssemble(t.context, "C:\\APP", &argument);
    } catch (const testing::Ended& e) {
      ended = e.code;
    }
    EXPECT_EQ(ended, 10);
    EXPECT_EQ(t.Row(12), "disk error");  // on a cleared screen
    EXPECT_EQ(t.Read("c/APP/BIG.001"), std::string(10000, '1'));
    EXPECT_EQ(t.Read("c/APP/BIG.002"), std::string(10000, '2'));
    EXPECT_EQ(t.Read("c/APP/BIG.003"), std::string(5000, '3'));
  }
}

}  // namespace
}  // namespace install::files
