// SPDX-License-Identifier: GPL-3.0-or-later
// The group, title and install dialogs, built from their templates.
#pragma once

#include <QDialog>
#include <vector>

#include "progent/geometry.h"
#include "progent/program_list_ops.h"
#include "progent/program_state.h"
#include "progent/resources.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace progent {

/// A modal dialog laid out from a DialogTemplate. Its push buttons and Esc
/// reach Command with their ids; by default a command ends the dialog with
/// that id as its result.
class TemplateDialog : public QDialog {
 public:
  TemplateDialog(const DialogTemplate& layout, ProgramState* state,
                 QWidget* owner);

  /// The first control of that id and kind, or null.
  QWidget* Control(int id, ControlKind kind) const;
  QLineEdit* Entry(int id) const;
  QListWidget* List(int id) const;
  QLabel* Text(int id) const;
  /// The dialog units the layout was converted with.
  const DialogUnits& units() const { return units_; }

  /// Handles a command (push button id); Cancel and Esc arrive as kDidCancel.
  virtual void Command(int id) { Dismiss(id); }
  void reject() override { Command(kDidCancel); }

 protected:
  /// Ends the dialog with result; later commands are ignored.
  void Dismiss(int result);
  /// Copies a list box's selection into an entry field; an item entered by
  /// double click or Enter also posts the command Enter.
  void LinkListToEntry(int list_id, int entry_id);
  /// Replaces the list box's items by the titles, in list order.
  void FillTitleList(int list_id, const std::vector<ProgramTitle>& list);
  /// The entry field's text, at most limit characters.
  std::string ReadEntry(int id, size_t limit) const;
  /// Moves the dialog, keeping its size, to the middle of the desktop.
  void CenterOnDesktop();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

  ProgramState* state_;

 private:
  struct Placed {
    const ControlTemplate* control;
    QWidget* widget;
  };
  std::vector<Placed> controls_;
  DialogUnits units_;
  bool dismissed_ = false;
  bool centred_ = false;  ///< Centre again once the frame's size is known.
};

/// Dialog 256: choose the group.
class GroupDialog : public TemplateDialog {
 public:
  GroupDialog(ProgramState* state, QWidget* owner);
  void Command(int id) override;

 private:
  std::vector<ProgramTitle> groups_;
};

/// Dialog 257: choose the entry's title within the current group.
class TitleDialog : public TemplateDialog {
 public:
  TitleDialog(ProgramState* state, QWidget* owner);
  void Command(int id) override;

 private:
  std::vector<ProgramTitle> titles_;
};

/// Dialog 258: confirm, then add or replace the entry.
class InstallDialog : public TemplateDialog {
 public:
  InstallDialog(ProgramState* state, QWidget* owner);
  void Command(int id) override;
};

}  // namespace progent
