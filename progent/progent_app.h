// SPDX-License-Identifier: GPL-3.0-or-later
// progent from start-up to the end of its window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "progent/geometry.h"
#include "progent/main_window.h"
#include "progent/program_state.h"

namespace progent {

enum class StartResult {
  kRunLoop,  ///< The window is up and the command line was good: run the event
             ///< loop.
  kEnd,      ///< progent is done (a bad command line was reported, or no usable
             ///< -e).
};

/// One run of progent over an open program list.
class Progent {
 public:
  /// anchor_block: from host::profile::WinInitialize. on_quit runs each
  /// time progent asks to end (Exit, or after the install dialog).
  Progent(uint32_t anchor_block, std::function<void()> on_quit);
  ~Progent();

  /// Creates and shows the main window on the primary screen, then reads
  /// args (args[0] is the program). Bad command lines get their message box
  /// before kEnd.
  StartResult Start(const std::vector<std::string>& args);

  MainWindow* window() const { return window_.get(); }
  ProgramState& state() { return state_; }
  /// True once progent has asked to end.
  bool quit_posted() const { return quit_posted_; }

 private:
  ProgramState state_;
  std::function<void()> on_quit_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QObject> frame_fitter_;
  bool quit_posted_ = false;
};

/// True when the environment names a display (DISPLAY, WAYLAND_DISPLAY) or
/// a Qt platform (QT_QPA_PLATFORM); empty values count as unset.
bool HasDisplay();

}  // namespace progent
