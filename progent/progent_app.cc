// SPDX-License-Identifier: GPL-3.0-or-later
// progent's start-up: main window place, title and command line.
#include "progent/progent_app.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdlib>

#include "host/system/system.h"
#include "progent/command_line.h"
#include "progent/geometry.h"
#include "progent/message_box.h"
#include "progent/resources.h"

namespace progent {
namespace {

// Keeps the frame of a window, title bar and borders included, on a place.
// A window manager draws the frame only after the window is shown, and may
// change it later; each time the window is exposed, moved or resized with
// new frame edges, the client area is fitted again inside the place.
class FrameFitter : public QObject {
 public:
  FrameFitter(QWidget* window, const Box& frame)
      : window_(window), frame_(frame) {
    window_->installEventFilter(this);
    window_->winId();  // makes the native window, so that it can be watched
    if (QWindow* handle = window_->windowHandle())
      handle->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The frame is known once the window is exposed inside it.
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Expose:
        Fit();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Fit() {
    QWindow* handle = window_->windowHandle();
    if (!handle) return;
    QMargins m = handle->frameMargins();
    FrameEdges edges{m.left(), m.top(), m.right(), m.bottom()};
    if (edges.left == fitted_.left && edges.top == fitted_.top &&
        edges.right == fitted_.right && edges.bottom == fitted_.bottom)
      return;
    fitted_ = edges;
    Box client = ClientInFrame(frame_, edges);
    window_->setGeometry(client.x, client.y, client.width, client.height);
  }

  QWidget* window_;
  Box frame_;
  FrameEdges fitted_;
};

}  // namespace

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
  place.x += desktop.x();
  place.y += desktop.y();
  window_->setGeometry(place.x, place.y, place.width, place.height);
  frame_fitter_ = std::make_unique<FrameFitter>(window_.get(), place);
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
    if (!host::system::EnvironmentValue(name).empty()) return true;
  }
  return false;
}

}  // namespace progent
