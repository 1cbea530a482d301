// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes with the buttons and icon their style asks for.
#include "progent/message_box.h"

#include <QMessageBox>

namespace progent {
namespace {

// The text with a word joiner between every two characters that are not
// blanks, so that lines break only at blanks: "-p<Program>" stays whole.
QString BreakAtBlanksOnly(const QString& text) {
  QString joined;
  joined.reserve(text.size() * 2);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (i > 0 && !text[i - 1].isSpace() && !text[i].isSpace())
      joined += QChar(0x2060);
    joined += text[i];
  }
  return joined;
}

}  // namespace

int ShowMessage(QWidget* owner, const MessageTemplate& message) {
  QMessageBox box(owner);
  box.setObjectName("message");
  box.setWindowTitle(QString::fromUtf8(message.title));
  box.setTextFormat(Qt::PlainText);
  box.setText(BreakAtBlanksOnly(QString::fromUtf8(message.text)));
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
