// progent's start-up: main window place, title and command line.
#include "progent/progent_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

#include "progent/command_line.h"
#include "progent/geometry.h"
#include "progent/message_box.h"
#include "progent/resources.h"

namespace progent {

Progent::Progent(uint32_t anchor_block, std::function<void()> on_quit)
    : on_quit_(std::move(on_quit)) {
  state_.anchor_block = anchor_block;
}

Progent::~Progent() = default;

StartResult Progent::Start(const std::vector<std::string>& args) {
  window_ = std::make_unique<MainWindow>(&state_, [this] {
    quit_posted_ = true;
    if (on_quit_) on_quit_();
  });
  window_->setWindowTitle(kWindowTitle);

  QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  Box place = BottomUpToTopDown(
      MainWindowPlace(desktop.width(), desktop.height()), desktop.height());
  window_->setGeometry(desktop.x() + place.x, desktop.y() + place.y,
                       place.width, place.height);
  window_->show();
  window_->raise();
  window_->activateWindow();

  switch (ReadCommandLine(args, &state_)) {
    case CommandLineResult::kTooFew:
      ShowMessage(window_->client(), kUsageMessage);
      return StartResult::kEnd;
    case CommandLineResult::kUnknownOption:
      ShowMessage(window_->client(), kUnknownOptionMessage);
      return StartResult::kEnd;
    case CommandLineResult::kOk:
      break;
  }
  if (!SetStartupDirectory(&state_)) return StartResult::kEnd;
  return StartResult::kRunLoop;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && value[0]) return true;
  }
  return false;
}

}  // namespace progent
