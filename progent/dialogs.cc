// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog layout from templates and the three dialogs' behaviour.
#include "progent/dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "progent/message_box.h"

namespace progent {
namespace {

namespace hp = host::profile;

// Builds dialogs from templates and lets three of them work on one shared ProgramState. The base
// constructor turns each control record into a widget; push buttons, Esc and items entered in a
// linked list all arrive at the virtual Command, which stores what was chosen and ends in Dismiss.
// The group dialog stores group_name, the title dialog looks that name up as current_group and
// stores title, and the install dialog shows both and writes the entry. Each reads the state in
// its constructor, so it has to be constructed after the one before has stored its result.
QString Q(const std::string& text) { return QString::fromStdString(text); }

void Diagnostic(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// The id must have a template: the lookup's result is dereferenced without a check.
const DialogTemplate& Layout(int id) { return *FindDialog(id); }

}  // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& layout,
                               ProgramState* state, QWidget* owner)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      state_(state) {
  setObjectName(QString("dialog%1").arg(layout.id));
  // An empty title would be shown as the program's name; a blank is shown
  // as nothing.
  setWindowTitle(layout.title[0] ? QString::fromUtf8(layout.title)
                                 : QStringLiteral(" "));
  setModal(true);
  // Units come from the dialog's own font, so the layout scales with it; they have to be set
  // before the first conversion below.
  QFontMetrics metrics(font());
  units_ = {metrics.averageCharWidth(), metrics.height()};
  setFixedSize(units_.X(layout.cx), units_.Y(layout.cy));

  for (const ControlTemplate& c : layout.controls) {
    QWidget* w = nullptr;
    QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
      case ControlKind::kListBox: {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        w = list;
        break;
      }
      case ControlKind::kEntryField: {
        auto* entry = new QLineEdit(this);
        if (c.style & kEntryMargin) entry->setTextMargins(2, 0, 2, 0);
        w = entry;
        break;
      }
      case ControlKind::kStaticText: {
        auto* label = new QLabel(text, this);
        label->setAlignment(
            ((c.style & kRightAligned) ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter);
        w = label;
        break;
      }
      case ControlKind::kPushButton:
      case ControlKind::kHelpButton: {
        auto* button = new QPushButton(text, this);
        button->setDefault(c.style & kDefaultButton);
        // Qt makes buttons in a dialog auto-default, and a focused one would then take Enter from
        // the template's default button.
        button->setAutoDefault(false);
        int id = c.id;
        // A help button is left unconnected, so clicking it sends no command.
        if (c.kind == ControlKind::kPushButton)
          connect(button, &QPushButton::clicked, this,
                  [this, id] { Command(id); });
        w = button;
        break;
      }
    }
    w->setObjectName(c.id == kNoId ? QString("control")
                                   : QString("ctl%1").arg(c.id));
    Box px = units_.ToPixels({c.x, c.y, c.cx, c.cy}, layout.cy);
    w->setGeometry(px.x, px.y, px.width, px.height);
    w->setVisible(c.style & kVisible);
    w->setEnabled(!(c.style & kDisabled));
    w->setFocusPolicy((c.style & kTabStop) && c.kind != ControlKind::kStaticText
                          ? Qt::StrongFocus
                          : Qt::NoFocus);
    // Keeps a pointer into the layout's controls, so the template must outlive the dialog.
    controls_.push_back({&c, w});
  }
}

// Matching the kind as well as the id is what makes the casts in Entry, List and Text valid; they
// pass on null when nothing matches.
QWidget* TemplateDialog::Control(int id, ControlKind kind) const {
  for (const Placed& p : controls_)
    if (p.control->id == id && p.control->kind == kind) return p.widget;
  return nullptr;
}

QLineEdit* TemplateDialog::Entry(int id) const {
  return static_cast<QLineEdit*>(Control(id, ControlKind::kEntryField));
}
QListWidget* TemplateDialog::List(int id) const {
  return static_cast<QListWidget*>(Control(id, ControlKind::kListBox));
}
QLabel* TemplateDialog::Text(int id) const {
  return static_cast<QLabel*>(Control(id, ControlKind::kStaticText));
}

void TemplateDialog::Dismiss(int result) {
  // A posted command can arrive after another has ended the dialog; the first result stands and
  // done runs once.
  if (dismissed_) return;
  dismissed_ = true;
  done(result);
}

void TemplateDialog::LinkListToEntry(int list_id, int entry_id) {
  QListWidget* list = List(list_id);
  QLineEdit* entry = Entry(entry_id);
  connect(list, &QListWidget::itemSelectionChanged, this, [list, entry] {
    QList<QListWidgetItem*> selected = list->selectedItems();
    // Losing the selection leaves the entry's text as it is.
    if (!selected.isEmpty())
      entry->setText(selected.first()->text().left(kTitleLimit));
  });
  connect(list, &QListWidget::itemDoubleClicked, this,
          [this, entry](QListWidgetItem* item) {
            entry->setText(item->text().left(kTitleLimit));
            // The zero timer runs the command after the current event has been handled, with the
            // entry already filled for Command to read. Passing this as context drops the call if
            // the dialog is destroyed first.
            QTimer::singleShot(0, this, [this] { Command(kDidOk); });
          });
  list->installEventFilter(this);
}

// Enter in a list box enters its current item, and goes no further (the
// default button would otherwise see the same key).
bool TemplateDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* list = qobject_cast<QListWidget*>(watched);
  if (list && event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter reuses the double-click signal and so gets the same copy and posted command; without
      // a current item the key is still swallowed.
      if (QListWidgetItem* item = list->currentItem())
        emit list->itemDoubleClicked(item);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TemplateDialog::FillTitleList(int list_id,
                                   const std::vector<ProgramTitle>& titles) {
  QListWidget* list = List(list_id);
  list->clear();
  for (const ProgramTitle& t : titles) list->addItem(Q(t.title));
}

std::string TemplateDialog::ReadEntry(int id, size_t limit) const {
  return Entry(id)->text().left(static_cast<qsizetype>(limit)).toStdString();
}

void TemplateDialog::CenterOnDesktop() {
  centred_ = true;
  QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  QSize size = frameGeometry().size();
  // The available area need not start at 0, hence its x and y. On an area 1024 wide starting at 0,
  // a frame 300 wide goes to x = 512 - 150 = 362.
  move(desktop.x() + desktop.width() / 2 - size.width() / 2,
       desktop.y() + desktop.height() / 2 - size.height() / 2);
}

void TemplateDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (centred_) CenterOnDesktop();
}

GroupDialog::GroupDialog(ProgramState* state, QWidget* owner)
    : TemplateDialog(Layout(kDlgGroup), state, owner) {
  LinkListToEntry(kGroupList, kGroupEntry);
  Entry(kGroupEntry)->setText(Q(state_->group_name));
  // A failed query is only reported on stdout: the entry already holds the name from the state,
  // and OK works without a list.
  if (!QueryTitles(state_->anchor_block, hp::kRootGroup, &groups_))
    Diagnostic(kNoGroupListText);
  else
    FillTitleList(kGroupList, groups_);
  CenterOnDesktop();
}

void GroupDialog::Command(int id) {
  if (id == kDidOk) state_->group_name = ReadEntry(kGroupEntry, kTitleLimit);
  if (id == kDidOk || id == kDidCancel) groups_.clear();
  Dismiss(id);
}

TitleDialog::TitleDialog(ProgramState* state, QWidget* owner)
    : TemplateDialog(Layout(kDlgTitle), state, owner) {
  LinkListToEntry(kTitleList, kTitleEntry);
  Entry(kTitleEntry)->setText(Q(state_->title));
  // The lookup has to precede the title query, which needs the group's handle. With 0 the list
  // stays empty, but a title can still be typed.
  state_->current_group = FindEntryByTitle(state_->anchor_block, hp::kRootGroup,
                                           state_->group_name);
  if (state_->current_group == 0)
    Diagnostic(kNoCurrentGroupText);
  else if (!QueryTitles(state_->anchor_block, state_->current_group, &titles_))
    Diagnostic(kNoTitleListText);
  else
    FillTitleList(kTitleList, titles_);
  CenterOnDesktop();
}

void TitleDialog::Command(int id) {
  if (id == kDidOk) {
    std::string text = ReadEntry(kTitleEntry, kTitleLimit);
    // A title already found in the group needs confirmation. Any answer but OK returns before the
    // state, titles_ or the dialog is touched, so the user can change the title and try again.
    if (FindEntryByTitle(state_->anchor_block, state_->current_group, text) !=
            0 &&
        ShowMessage(this, kReplaceQuestion) != kDidOk)
      return;
    state_->title = text;
  }
  if (id == kDidOk || id == kDidCancel) titles_.clear();
  Dismiss(id);
}

InstallDialog::InstallDialog(ProgramState* state, QWidget* owner)
    : TemplateDialog(Layout(kDlgInstall), state, owner) {
  Text(kInstallTitleText)->setText(Q(state_->title));
  Text(kInstallGroupText)->setText(Q(state_->group_name));
  CenterOnDesktop();
}

void InstallDialog::Command(int id) {
  // Only OK goes on to the program list; other ids just end the dialog.
  if (id != kDidOk) {
    TemplateDialog::Command(id);
    return;
  }
  // Override cursors stack in Qt, so this one must be matched by the restore at the end.
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // The group comes first because the entry is added under its handle.
  Handle group = hp::PrfCreateGroup(hp::kUserProfile, state_->group_name, 0);
  AddOrReplaceProgram(state_->anchor_block, group, state_->title,
                      state_->executable, state_->startup_directory);
  Dismiss(kDidOk);
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace progent
