/*
 * Builds a small dialog of two labels above a centred OK button. The labels stay empty until
 * showEvent fills them, and OK closes the dialog through accept.
 */
#include "uAboutBox.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvenik::repair {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));

  ProductName = new QLabel(this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont bold = ProductName->font();
  bold.setBold(true);
  // Scales the font's own size instead of fixing one, so the heading follows the user's settings:
  // 10 pt becomes 13 pt.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  ProductName->setFont(bold);
  Comments = new QLabel(this);
  Comments->setObjectName(QStringLiteral("Comments"));
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ProductName);
  layout->addWidget(Comments);
  layout->addSpacing(12);
  layout->addLayout(buttons);

  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
  // The texts are set again at each show, before the base class handles the event.
  ProductName->setText(QStringLiteral("Vantorell Tolvenik 4.0"));
  Comments->setText(QStringLiteral("Tool is intended to diagnose and repair corrupted Firebird databases."));
  QDialog::showEvent(event);
}

}  // namespace tolvenik::repair
