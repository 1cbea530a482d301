// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, its menu bar and the commands behind it.
#include "progent/main_window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "progent/dialogs.h"
#include "progent/resources.h"

namespace progent {

// Builds the window's menus from the MainMenu() table and turns a chosen item into a modal dialog
// or a quit request. The constructor names each command's action "cmd<id>"; Action() looks items
// up by that name, and triggering one calls Command() with the same id. The dialogs work on the
// ProgramState behind state_, so it must stay valid while commands can run.
QString MenuText(const char* text) {
  QString s = QString::fromUtf8(text);
  // Real ampersands are doubled before "~" becomes "&"; in the other order the new mnemonic marks
  // would be doubled too. "A&B ~C" gives "A&&B &C".
  s.replace('&', "&&");
  s.replace('~', '&');
  return s;
}

MainWindow::MainWindow(ProgramState* state, std::function<void()> post_quit)
    : state_(state),
      post_quit_(std::move(post_quit)),
      client_(new QWidget(this)) {
  setObjectName("frame");
  client_->setObjectName(kWindowClass);
  client_->setAutoFillBackground(true);  // the client area in the window colour
  setCentralWidget(client_);
  for (const MenuItem& top : MainMenu()) {
    QMenu* menu = menuBar()->addMenu(MenuText(top.text));
    menu->setObjectName(QString("menu%1").arg(top.id));
    for (const MenuItem& item : top.items) {
      if (item.id == kNoId) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(MenuText(item.text));
      action->setObjectName(QString("cmd%1").arg(item.id));
      int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { Command(id); });
    }
  }
}

QAction* MainWindow::Action(int id) const {
  return findChild<QAction*>(QString("cmd%1").arg(id));
}

void MainWindow::Command(int id) {
  switch (id) {
    case kCmdSelectGroup: {
      GroupDialog dialog(state_, this);
      dialog.exec();
      break;
    }
    case kCmdSelectTitle: {
      TitleDialog dialog(state_, this);
      dialog.exec();
      break;
    }
    case kCmdInstall: {
      InstallDialog dialog(state_, this);
      if (dialog.exec() != kDidCancel) post_quit_();
      break;
    }
    case kCmdExit:
      post_quit_();
      break;
  }
}

}  // namespace progent
