// SPDX-License-Identifier: GPL-3.0-or-later
// progent's main window: a frame with menu 1 around the client window.
#pragma once

#include <QMainWindow>
#include <functional>

#include "progent/program_state.h"

class QAction;

namespace progent {

/// The main window. Menu commands open the dialogs modally over it; Exit,
/// and an install dialog that did not end with Cancel, call post_quit.
class MainWindow : public QMainWindow {
 public:
  MainWindow(ProgramState* state, std::function<void()> post_quit);

  /// The client window, owner of progent's message boxes.
  QWidget* client() const { return client_; }
  /// The menu item of command id, or null.
  QAction* Action(int id) const;
  /// Runs a menu command.
  void Command(int id);

 private:
  ProgramState* state_;
  std::function<void()> post_quit_;
  QWidget* client_;
};

/// Menu text with "~" marking the mnemonic, in Qt's "&" form.
QString MenuText(const char* text);

}  // namespace progent
