// SPDX-License-Identifier: GPL-3.0-or-later
// The one header that includes curses: wide-character ncurses without its
// function-like macros (they clash with ordinary names such as erase).
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS 1
#endif
#include <ncursesw/curses.h>
