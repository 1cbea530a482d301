// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line parsing shared by the tools: help and version as the parser
// prints them, and usage errors in the one form every program here uses.
#pragma once

#include <CLI/CLI.hpp>

namespace tools {

/// The exit status of a usage error.
inline constexpr int kUsageError = 2;

/// Parses argv into app. Returns -1 when the program is to go on, else the
/// status to exit with at once: 0 after --help or --version (printed on
/// standard output), kUsageError after a usage error, told on standard
/// error as "PROGRAM: what is wrong" and "Try 'PROGRAM --help' for more
/// information."
int ParseCommandLine(CLI::App& app, int argc, char** argv, const char* program);

}  // namespace tools
