// SPDX-License-Identifier: GPL-3.0-or-later
// Ending the installer, and the two memory operations with their messages.
#pragma once

#include <cstddef>
#include <functional>

#include "install/runtime/context.h"

namespace install {

/// Ends the installer with an exit code: finishes the console (final
/// transcript dump, or the terminal restored with the screen's text written
/// after it, see Console::FinishLeavingScreen), flushes the standard streams
/// and exits. Used by every fatal stop and by the normal end.
[[noreturn]] void EndInstaller(Context& context, int code);

/// Replaces what EndInstaller does after finishing the console (tests use it
/// to catch the end instead of exiting). The hook must not return.
void SetEndHook(std::function<void(int)> hook);

/// A zero-filled block; when no memory is left, writes
/// "\n\nError - out of memory!!!\n" to standard output and exits with 1.
void* Allocate(size_t size);
/// Gives a block back; given none, writes
/// "\n\nError attempting to free null memory!\n" and exits with 1.
void Release(void* block);
/// Makes operator new failures end the installer with Allocate's message.
void InstallOutOfMemoryHandler();

}  // namespace install
