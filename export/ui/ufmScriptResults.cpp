/*
 * Shows a block of fixed-width text in a modal window: SetResult replaces the whole content,
 * Result reads it back, and the button accepts the dialog.
 */
#include "ufmScriptResults.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvenik::exportui {

TfmScriptResults::TfmScriptResults(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmScriptResults"));
  setWindowTitle(QStringLiteral("Script Result"));
  setModal(true);
  resize(640, 420);

  meResult_ = new QPlainTextEdit(this);
  meResult_->setObjectName(QStringLiteral("meResult"));
  meResult_->setReadOnly(true);
  // A long line stays one line and scrolls sideways; wrapping would break up the columns.
  meResult_->setLineWrapMode(QPlainTextEdit::NoWrap);
  meResult_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  meResult_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // isql lines its columns up with blanks.
  meResult_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  btOk_ = new QPushButton(QStringLiteral("Ok"), this);
  btOk_->setObjectName(QStringLiteral("btOk"));
  btOk_->setDefault(true);
  connect(btOk_, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  // Equal stretches on both sides keep the button in the middle.
  buttons->addStretch(1);
  buttons->addWidget(btOk_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(meResult_, 1);
  layout->addLayout(buttons);
}

// Set as plain text, so output that happens to look like markup appears literally.
void TfmScriptResults::SetResult(const QString& text) { meResult_->setPlainText(text); }

QString TfmScriptResults::Result() const { return meResult_->toPlainText(); }

}  // namespace tolvenik::exportui
