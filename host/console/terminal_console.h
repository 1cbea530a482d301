// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal console on ncursesw. OpenTerminal is declared in console.h;
// this header holds what the backend exposes beyond it.
#pragma once

#include <string>

namespace host::console {

/// Smallest usable height: one row short of the screen, the usual default
/// of terminals; the view then leaves out one row (see HiddenRow).
constexpr int kMinimumTerminalRows = 24;
constexpr int kMinimumTerminalColumns = 80;  ///< Smallest usable width.

class ScreenBuffer;

/// The refusal text for a terminal of the given size, or an empty string
/// when the size is enough.
std::string TerminalSizeProblem(int rows, int columns);

/// The row of the screen a terminal of `rows` rows leaves out: -1 when all
/// 25 fit; else the lowest blank row that does not hold the cursor, or,
/// when every row has something on it, the row furthest from the cursor
/// (the lower one of two as far), so that nothing a person must read is
/// hidden. Rows below it are shown one row higher.
int HiddenRow(const ScreenBuffer& screen, int rows);

}  // namespace host::console
