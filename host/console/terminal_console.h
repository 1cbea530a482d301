// The terminal console on ncursesw. OpenTerminal is declared in console.h;
// this header holds what the backend exposes beyond it.
#pragma once

#include <string>

namespace host::console {

constexpr int kMinimumTerminalRows = 25;     ///< Smallest usable height.
constexpr int kMinimumTerminalColumns = 80;  ///< Smallest usable width.

/// The refusal text for a terminal of the given size, or an empty string
/// when the size is enough.
std::string TerminalSizeProblem(int rows, int columns);

}  // namespace host::console
