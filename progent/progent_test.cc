// SPDX-License-Identifier: GPL-3.0-or-later
// progent driven through its real widgets on Qt's offscreen platform: the
// main window, the three dialogs, the message boxes and the program list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>

#include "progent/dialogs.h"
#include "progent/geometry.h"
#include "progent/progent_app.h"
#include "progent/resources.h"

namespace progent {
namespace {

namespace hp = host::profile;

// Answers modal windows as they come up: each step waits for the modal
// widget of its object name, then acts on it. A watchdog closes whatever is
// still open so that a test never hangs.
class ModalDriver {
 public:
  using Act = std::function<void(QWidget*)>;
  // Polls every 5 ms. The timer also fires in the nested event loop of a dialog's exec(), which is
  // how a step reaches a window while the call that opened it is still blocked. The driver and its
  // steps must therefore exist before that call.
  ModalDriver() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(5);
  }
  // A step left over means an expected window never appeared. front() is evaluated on failure
  // alone, so an empty queue is never read.
  ~ModalDriver() {
    EXPECT_TRUE(steps_.empty()) << "modal never came: " << steps_.front().name;
  }
  // Steps run strictly in the order queued, and a name may come up again: dialog, message box,
  // then the same dialog once more. The name is copied into the step, so a temporary string will
  // do.
  void Then(const char* name, Act act) {
    steps_.push_back({name, std::move(act)});
  }
  int unexpected() const { return unexpected_; }

 private:
  struct Step {
    std::string name;
    Act act;
  };
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    // While an act runs, its own window is left alone, but a different modal, such as a message
    // box opened by the act's click, goes on to the matching below.
    if (busy_ && modal == acting_) return;
    if (modal && !steps_.empty() &&
        modal->objectName().toStdString() == steps_.front().name) {
      // Act outside the timer's own call, so that a modal window the act
      // opens still sees ticks (a timer is never re-entered).
      auto step = std::make_shared<Step>(std::move(steps_.front()));
      // The step leaves the queue before its act runs, so that ticks arriving during the act
      // already compare against the next step.
      steps_.pop_front();
      busy_ = true;
      acting_ = modal;
      waiting_ = nullptr;
      QTimer::singleShot(0, [this, step, modal] {
        step->act(modal);
        busy_ = false;
      });
      return;
    }
    // A modal window no step is waiting for. The window just answered may
    // still be on its way out for a tick or two on a loaded machine, so it
    // is judged by how long it stays, not by one sighting.
    if (modal != waiting_) {
      // The clock restarts whenever the active modal changes, also when it changes to none, so two
      // short-lived windows are not added up.
      waiting_ = modal;
      counted_ = false;
      since_.start();
    }
    if (!modal) return;
    // Counts a window once, and only when no steps remain; while steps are queued, a window of
    // another name may simply precede the awaited one.
    if (steps_.empty() && !counted_ && since_.elapsed() > kSettleMs) {
      ++unexpected_;
      counted_ = true;
    }
    // Closing the window lets the blocked exec() return, so the test goes on to report its failure
    // instead of hanging.
    if (since_.elapsed() > kGiveUpMs) {
      ADD_FAILURE() << "modal left open: " << modal->objectName().toStdString();
      // QMessageBox is itself a QDialog, so it has to be tested first to be closed with its own
      // Cancel code.
      if (auto* box = qobject_cast<QMessageBox*>(modal))
        box->done(QMessageBox::Cancel);
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(kDidCancel);
      // Should the window survive done(), the next tick times it afresh instead of reporting it
      // again at once.
      waiting_ = nullptr;
    }
  }
  // Shorter than kGiveUpMs, so a stray window is counted at about 1000 ms before it is closed at
  // about 5000 ms.
  static constexpr qint64 kSettleMs = 1000;
  static constexpr qint64 kGiveUpMs = 5000;
  QTimer timer_;
  std::deque<Step> steps_;
  int unexpected_ = 0;
  // Set from the moment a step is taken until its act returns, which covers the gap before the
  // single-shot timer fires.
  bool busy_ = false;
  // The window of the step last taken; it is only compared with the active modal, never
  // dereferenced.
  QWidget* acting_ = nullptr;
  QWidget* waiting_ = nullptr;  ///< The unplanned modal being timed, if any.
  bool counted_ = false;        ///< waiting_ has been counted as unexpected.
  // Time since waiting_ last changed.
  QElapsedTimer since_;
};

// Controls are found by the object name "ctl<id>"; the result is null when the dialog has no such
// button.
QPushButton* Button(QWidget* dialog, int id) {
  return dialog->findChild<QPushButton*>(QString("ctl%1").arg(id));
}

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

// Uses key events rather than setText(), so the entry reacts as it does to a user. The Delete key
// empties it even when text is empty.
void TypeInto(QLineEdit* entry, const QString& text) {
  entry->selectAll();
  QTest::keyClick(entry, Qt::Key_Delete);
  QTest::keyClicks(entry, text);
}

// visualItemRect() is in viewport coordinates, so the clicks go to the viewport and not to the
// list widget. The row must be scrolled into view for its centre to be hit.
void DoubleClickItem(QListWidget* list, int row) {
  QRect r = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// Message box seen by a step: what it said and how it was answered.
struct SeenMessage {
  QString text, title;
  QStringList lines;  // the pieces the text may be broken into
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Makes a step that records a message box and then clicks the given button. seen is kept as a
// pointer, so it must live until the step has run.
ModalDriver::Act Answer(QMessageBox::StandardButton answer, SeenMessage* seen) {
  return [answer, seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // A fatal assertion leaves just this lambda, not the test; the window then stays open until
    // the driver gives up on it.
    ASSERT_NE(box, nullptr);
    QString text = box->text();
    QStringList lines;
    // Splits the text wherever Qt would allow a line break. The word joiners (U+2060) must still
    // be in place here, as they are what forbids breaks; they are removed from the recorded
    // pieces.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (qsizetype at = 0; at < text.size();) {
      qsizetype next = breaks.toNextBoundary();
      // toNextBoundary() gives -1 when no boundary is left; taking the rest of the text as the
      // last piece also makes the loop end.
      if (next < 0) next = text.size();
      lines << text.mid(at, next - at).remove(QChar(0x2060));
      at = next;
    }
    *seen = {text.remove(QChar(0x2060)), box->windowTitle(), lines, box->icon(),
             box->standardButtons()};
    // The click comes last because it closes the box that was just read.
    Click(box->button(answer));
  };
}

void SaveScreenshot(QWidget* w, const char* name) {
  // <build>/tests/progent_test saves into <build>/screenshots.
  QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(dir);
  EXPECT_TRUE(
      w->grab().save(QDir::cleanPath(QString("%1/%2.png").arg(dir, name))));
}

class ProgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of this function.
    static int argc = 1;
    static char arg0[] = "progent_test";
    static char* argv[] = {arg0, nullptr};
    if (!qApp) new QApplication(argc, argv);
  }
  static void TearDownTestSuite() { delete qApp; }
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array. Each test
    // gets its own directory and thus its own profile.
    char tmpl[] = "/tmp/ctl_progent_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string err;
    hab_ = hp::WinInitialize(dir_ + "/profile.db", &err);
    ASSERT_NE(hab_, 0u) << err;
  }
  void TearDown() override {
    // The order matters: the program and its window go first, then the profile they use is
    // terminated, and last the directory with the database is removed.
    program_.reset();
    hp::WinTerminate(hab_);
    std::filesystem::remove_all(dir_);
  }

  // Puts the program name in front as args[0]. A second call in one test destroys the earlier
  // Progent and its window but keeps the profile, so entries installed before are still there.
  // With no on_quit callback, a quit shows only in quit_posted().
  StartResult Start(std::vector<std::string> options) {
    options.insert(options.begin(), "progent");
    program_ = std::make_unique<Progent>(hab_, nullptr);
    return program_->Start(options);
  }
  // Chooses a menu item the way a user does: open the menu, click the item.
  void Menu(int id) {
    QAction* action = program_->window()->Action(id);
    ASSERT_NE(action, nullptr);
    // trigger() runs the command synchronously, so for the dialog commands this returns after the
    // dialog has closed and its results can be checked on the next line.
    action->trigger();
  }
  hp::Handle Group(const char* name) {
    std::string err;
    return hp::ProgramList::Open(dir_ + "/profile.db", &err)
        ->FindGroup(name, &err);
  }
  // Reads the entries through a ProgramList opened here on the database file, independent of the
  // Progent under test.
  std::vector<hp::ProgramEntry> Entries(const char* group) {
    std::string err;
    auto list = hp::ProgramList::Open(dir_ + "/profile.db", &err);
    std::vector<hp::ProgramEntry> entries;
    list->Entries(list->FindGroup(group, &err), &entries, &err);
    return entries;
  }
  void AddEntry(const char* group, const char* title, const char* exe) {
    hp::ProgramDetails d;
    d.title = title;
    d.executable = exe;
    ASSERT_NE(hp::PrfAddProgram(hp::kUserProfile, d,
                                hp::PrfCreateGroup(hp::kUserProfile, group, 0)),
              0u);
  }

  std::string dir_;
  uint32_t hab_ = 0;
  std::unique_ptr<Progent> program_;
};

TEST_F(ProgentTest, MainWindowPlaceTitleAndMenu) {
  ASSERT_EQ(Start({"-gMain Group", "-pClock", "-eC:\\APP\\CLOCK.EXE"}),
            StartResult::kRunLoop);
  MainWindow* w = program_->window();
  QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  Box place = BottomUpToTopDown(
      MainWindowPlace(desktop.width(), desktop.height()), desktop.height());
  // The frame, title bar and borders included, takes the place.
  QTest::qWait(30);
  EXPECT_EQ(w->frameGeometry(),
            QRect(desktop.x() + place.x, desktop.y() + place.y, place.width,
                  place.height));
  // Integer division rounds down: a desktop 800 wide gives a frame of 533.
  EXPECT_EQ(w->frameGeometry().width(), 2 * desktop.width() / 3);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Install Program");
  // The startup directory is the -e path without the file name and the backslash before it.
  EXPECT_EQ(program_->state().startup_directory, "C:\\APP");

  QList<QAction*> bar = w->menuBar()->actions();
  ASSERT_EQ(bar.size(), 1);
  EXPECT_EQ(bar[0]->text(), "&Control");
  QStringList items;
  for (QAction* a : bar[0]->menu()->actions())
    items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, QStringList({"Select &Group", "Select &Title",
                                "&Install Program", "-", "E&xit"}));
  SaveScreenshot(w, "main_window");

  // Exit raises the quit flag; it does not close the window itself.
  Menu(kCmdExit);
  EXPECT_TRUE(program_->quit_posted());
}

// Each dialog shows its template's controls, inside the dialog, with the
// Enter button as default and Help disabled.
TEST_F(ProgentTest, DialogsAreLaidOutFromTheirTemplates) {
  AddEntry("Main Group", "Clock", "C:\\CLOCK.EXE");
  ASSERT_EQ(Start({"-gMain Group", "-pEditor", "-eC:\\ED\\ED.EXE"}),
            StartResult::kRunLoop);
  struct Case {
    int command, dialog;
    const char* title;
    const char* screenshot;
    QStringList texts;
  } cases[] = {
      {kCmdSelectGroup,
       kDlgGroup,
       "Group Selection",
       "dialog_group",
       {"Existing Groups", "Group to use"}},
      {kCmdSelectTitle,
       kDlgTitle,
       "Program Title Selection",
       "dialog_title",
       {"Existing Titles", "Title to use"}},
      {kCmdInstall,
       kDlgInstall,
       "",
       "dialog_install",
       {"Installing program:", "Editor", "into Group:", "Main Group"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // One driver per case, so its destructor checks that this very dialog came up.
    ModalDriver driver;
    driver.Then(
        QString("dialog%1").arg(c.dialog).toStdString().c_str(),
        [&](QWidget* d) {
          // An empty title is shown blank, not as the program's name.
          EXPECT_EQ(d->windowTitle().trimmed(), c.title);
          EXPECT_FALSE(d->windowTitle().isEmpty());
          QStringList texts;
          for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
          // findChildren() lists children in the order they were added, so this checks the order
          // of the labels as well as their texts. The button indexes below rely on the same order.
          EXPECT_EQ(texts, c.texts);
          QPushButton* enter = Button(d, kDidOk);
          ASSERT_NE(enter, nullptr);
          EXPECT_EQ(enter->text(), "Enter");
          EXPECT_TRUE(enter->isDefault());
          EXPECT_EQ(Button(d, kDidCancel)->text(), "Cancel");
          QList<QPushButton*> buttons = d->findChildren<QPushButton*>();
          ASSERT_EQ(buttons.size(), 3);
          EXPECT_EQ(buttons[2]->text(), "Help");
          EXPECT_FALSE(buttons[2]->isEnabled());
          // The buttons sit on one row, left to right, at the bottom.
          EXPECT_EQ(buttons[0]->y(), buttons[2]->y());
          EXPECT_LT(buttons[0]->x(), buttons[1]->x());
          EXPECT_LT(buttons[1]->x(), buttons[2]->x());
          for (QWidget* child :
               d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            SCOPED_TRACE(child->objectName().toStdString());
            EXPECT_TRUE(d->rect().contains(child->geometry()))
                << child->geometry().x();
            // Everything but the buttons must start above the button row. The buttons get 1 taken
            // off so that they pass: with the row at 200, a button compares 200 > 199, while a
            // label at 200 fails 200 > 200.
            EXPECT_GT(
                buttons[0]->y(),
                child->y() - (child == buttons[0] || child == buttons[1] ||
                                      child == buttons[2]
                                  ? 1
                                  : 0));
          }
          QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
          // One pixel of slack, since centring an odd size in an even one, or the reverse, cannot
          // be exact.
          EXPECT_LE(
              std::abs(d->frameGeometry().center().x() - desktop.center().x()),
              1);
          EXPECT_LE(
              std::abs(d->frameGeometry().center().y() - desktop.center().y()),
              1);
          SaveScreenshot(d, c.screenshot);
          // Ends the dialog's exec(); without it Menu() below would stay blocked until the driver
          // gave up.
          Click(Button(d, kDidCancel));
        });
    Menu(c.command);
  }
  EXPECT_FALSE(program_->quit_posted());  // Cancel in the install dialog keeps
                                          // progent running
  EXPECT_TRUE(program_->window()->isVisible());
}

TEST_F(ProgentTest, GroupListSelectionCopiesAndDoubleClickCloses) {
  // Creates the group "Games", which is listed after "Main Group".
  AddEntry("Games", "Chess", "C:\\CHESS.EXE");
  ASSERT_EQ(Start({"-gNone Yet", "-pChess", "-eC:\\CHESS\\CHESS.EXE"}),
            StartResult::kRunLoop);
  ModalDriver driver;
  driver.Then("dialog256", [](QWidget* d) {
    auto* list = d->findChild<QListWidget*>("ctl256");
    auto* entry = d->findChild<QLineEdit*>("ctl257");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Main Group");
    EXPECT_EQ(list->item(1)->text(), "Games");
    // The entry starts with the group from the command line, even though no such group is in the
    // list.
    EXPECT_EQ(entry->text(), "None Yet");
    // A single click copies the item into the entry and leaves the dialog open.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(entry->text(), "Main Group");
    EXPECT_TRUE(d->isVisible());
    DoubleClickItem(list, 1);
    // The entry can still be read after the double click has closed the dialog: the dialog object
    // lives in Command(), which cannot go on until this act returns.
    EXPECT_EQ(entry->text(), "Games");
  });
  Menu(kCmdSelectGroup);
  EXPECT_EQ(program_->state().group_name, "Games");

  // In the title dialog, Enter on a list item does the same; the title
  // exists, so the replace question comes and OK takes it.
  SeenMessage seen;
  // The titles come from "Games", the group picked in the first half of the test, so "Chess" is
  // the one item.
  driver.Then("dialog257", [](QWidget* d) {
    auto* list = d->findChild<QListWidget*>("ctl264");
    ASSERT_EQ(list->count(), 1);
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
  });
  // This box opens from inside the key click of the previous step, while that act is still
  // running.
  driver.Then("message", Answer(QMessageBox::Ok, &seen));
  Menu(kCmdSelectTitle);
  EXPECT_EQ(seen.text, "Replace existing program entry?");
  EXPECT_EQ(program_->state().title, "Chess");
}

TEST_F(ProgentTest, ReplaceQuestionCancelKeepsTheDialogAndTheTypedText) {
  AddEntry("Main Group", "Clock", "C:\\CLOCK.EXE");
  ASSERT_EQ(Start({"-gMain Group", "-pOld", "-eC:\\APP\\CLOCK.EXE"}),
            StartResult::kRunLoop);
  ModalDriver driver;
  SeenMessage first, second;
  driver.Then("dialog257", [](QWidget* d) {
    EXPECT_EQ(d->findChild<QLineEdit*>("ctl265")->text(), "Old");
    TypeInto(d->findChild<QLineEdit*>("ctl265"), "Clock");
    Click(Button(d, kDidOk));
  });
  driver.Then("message", Answer(QMessageBox::Cancel, &first));
  // Cancel in the question leads back to the same dialog, so a step of the same name matches it
  // again with the typed text still there.
  driver.Then("dialog257", [](QWidget* d) {
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->findChild<QLineEdit*>("ctl265")->text(), "Clock");
    Click(Button(d, kDidOk));
  });
  driver.Then("message", Answer(QMessageBox::Ok, &second));
  Menu(kCmdSelectTitle);
  EXPECT_EQ(first.text, "Replace existing program entry?");
  EXPECT_EQ(first.title, "Warning");
  EXPECT_EQ(first.icon, QMessageBox::Question);
  EXPECT_EQ(first.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(program_->state().title, "Clock");

  // A title that differs only in letter case is a new one: no question.
  driver.Then("dialog257", [](QWidget* d) {
    TypeInto(d->findChild<QLineEdit*>("ctl265"), "clock");
    Click(Button(d, kDidOk));
  });
  // No message step is queued, so a question coming up here would hold the dialog open until the
  // driver counted it as unexpected.
  Menu(kCmdSelectTitle);
  EXPECT_EQ(program_->state().title, "clock");
  EXPECT_EQ(driver.unexpected(), 0);
}

TEST_F(ProgentTest, InstallCreatesAMissingGroupThenReplacesTheSameTitle) {
  ASSERT_EQ(Start({"-GAccessories", "-pClock", "-eC:\\OLD\\CLOCK.EXE"}),
            StartResult::kRunLoop);
  ModalDriver driver;
  // The group "Accessories" does not exist yet; installing has to create it.
  driver.Then("dialog258", [](QWidget* d) { Click(Button(d, kDidOk)); });
  Menu(kCmdInstall);
  EXPECT_TRUE(program_->quit_posted());
  std::vector<hp::ProgramEntry> entries = Entries("Accessories");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].program.title, "Clock");
  EXPECT_EQ(entries[0].program.executable, "C:\\OLD\\CLOCK.EXE");
  EXPECT_EQ(entries[0].program.startup_directory, "C:\\OLD");
  EXPECT_EQ(entries[0].program.category, 3);
  hp::Handle first = entries[0].handle;

  // A new Progent over the same profile, with the same group and title but another path, so adding
  // meets the existing entry.
  ASSERT_EQ(Start({"-gAccessories", "-pClock", "-eD:\\NEW\\BIN\\CLOCK.EXE"}),
            StartResult::kRunLoop);
  // The key goes to the dialog itself, not to a button, so this relies on Enter being the default
  // button.
  driver.Then("dialog258",
              [](QWidget* d) { QTest::keyClick(d, Qt::Key_Return); });
  Menu(kCmdInstall);
  entries = Entries("Accessories");
  ASSERT_EQ(entries.size(), 1u);
  // An equal handle shows that the entry was changed in place, not deleted and added again.
  EXPECT_EQ(entries[0].handle, first);
  EXPECT_EQ(entries[0].program.executable, "D:\\NEW\\BIN\\CLOCK.EXE");
  EXPECT_EQ(entries[0].program.startup_directory, "D:\\NEW\\BIN");
}

TEST_F(ProgentTest, CommandLineEndings) {
  // The cases with a message fail while the command line is read; those without one fail at the
  // startup directory, which ends the run silently.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    StartResult result;
    const char* message;  // null: no message box at all
  } cases[] = {
      {"no options",
       {},
       StartResult::kEnd,
       "Invalid command-line option.\nUsage: progent -g<Group> -p<Program> "
       "-e<Exe>"},
      {"unknown letter",
       {"-gFonts", "-x"},
       StartResult::kEnd,
       "Unknown option code.\nuse: -g -p -e only"},
      {"no directory in -e",
       {"-gFonts", "-eAPP.EXE"},
       StartResult::kEnd,
       nullptr},
      {"root file in -e", {"-e\\APP.EXE"}, StartResult::kEnd, nullptr},
      {"no -e at all", {"-gFonts", "-pClock"}, StartResult::kEnd, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModalDriver driver;
    SeenMessage seen;
    // The box opens inside Start(), which blocks until it is answered, so the step is queued
    // first.
    if (c.message) driver.Then("message", Answer(QMessageBox::Ok, &seen));
    EXPECT_EQ(Start(c.options), c.result);
    EXPECT_TRUE(program_->window()->isVisible());  // the window came up first
    QTest::qWait(30);
    // An unplanned box would have held up Start() long enough for the driver to count it before
    // closing it.
    EXPECT_EQ(driver.unexpected(), 0);
    if (c.message) {
      EXPECT_EQ(seen.text, c.message);
      // Lines break at blanks only: every piece but the last ends in one.
      for (qsizetype i = 0; i + 1 < seen.lines.size(); ++i)
        EXPECT_TRUE(seen.lines[i].back().isSpace())
            << seen.lines.join("|").toStdString();
      EXPECT_EQ(seen.title, "Progent");
      EXPECT_EQ(seen.icon, QMessageBox::Critical);
      EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    }
  }
}

TEST_F(ProgentTest, LongTitleIsCutAndUpperCaseOptionsWork) {
  // 75 characters go in and 60 are kept; the test follows the cut title from the state to the
  // dialog's label and into the stored entry.
  std::string title(75, 'T');
  ASSERT_EQ(Start({"-GFonts", "-P" + title, "-EC:\\F\\F.EXE"}),
            StartResult::kRunLoop);
  EXPECT_EQ(program_->state().group_name, "Fonts");
  EXPECT_EQ(program_->state().title, std::string(60, 'T'));
  ModalDriver driver;
  driver.Then("dialog258", [](QWidget* d) {
    EXPECT_EQ(d->findChild<QLabel*>("ctl270")->text().toStdString(),
              std::string(60, 'T'));
    EXPECT_EQ(d->findChild<QLabel*>("ctl271")->text(), "Fonts");
    Click(Button(d, kDidOk));
  });
  Menu(kCmdInstall);
  std::vector<hp::ProgramEntry> entries = Entries("Fonts");
  ASSERT_EQ(entries.size(), 1u);
  // The profile holds the cut title too, so a later install with the same long title would look
  // for the 60-character form.
  EXPECT_EQ(entries[0].program.title, std::string(60, 'T'));
}

}  // namespace
}  // namespace progent
