// Message boxes with the buttons and icon their style asks for.
#include "progent/message_box.h"

#include <QMessageBox>

namespace progent {

int ShowMessage(QWidget* owner, const MessageTemplate& message) {
  QMessageBox box(owner);
  box.setObjectName("message");
  box.setWindowTitle(QString::fromUtf8(message.title));
  box.setText(QString::fromUtf8(message.text));
  if (message.style & kMbIconError)
    box.setIcon(QMessageBox::Critical);
  else if (message.style & kMbIconQuestion)
    box.setIcon(QMessageBox::Question);
  bool ok_cancel = (message.style & 0x000F) == kMbOkCancel;
  box.setStandardButtons(ok_cancel ? QMessageBox::Ok | QMessageBox::Cancel
                                   : QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(ok_cancel ? QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok || !ok_cancel ? kDidOk : kDidCancel;
}

}  // namespace progent
