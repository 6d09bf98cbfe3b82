/*
 * Builds a small dialog of four text labels and an OK button, then fills the labels from one set
 * of texts. The public constructor hands a reader over the program's own version block to the
 * second constructor, which creates the controls and then shows what FillAboutTexts returns.
 */
#include "ufmAbout.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvenik::extractor {

namespace {

// Plain text format keeps a "<" or "&" in a version text as that character; Qt would otherwise
// guess whether the string is rich text. Mouse selection lets the user copy a version number.
QLabel* Label(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// The reader is a temporary that lives until the delegated constructor returns, which is long
// enough because the texts are taken from it there.
TfmAbout::TfmAbout(const QString& fallbackCopyright, const QString& applicationTitle, QWidget* parent)
    : TfmAbout(TVersionBlockReader(ProgramVersionBlock()), fallbackCopyright, applicationTitle, parent) {}

TfmAbout::TfmAbout(const IVersionBlockReader& reader, const QString& fallbackCopyright, const QString& applicationTitle,
                   QWidget* parent)
    : QDialog(parent) {
  // Must come before ShowTexts, since the label pointers are null until Build has run.
  Build();
  ShowTexts(FillAboutTexts(reader, applicationTitle, fallbackCopyright));
}

void TfmAbout::Build() {
  setObjectName(QStringLiteral("fmAbout"));
  setWindowTitle(QStringLiteral("About"));

  lbProductName = Label("lbProductName", this);
  QFont title = lbProductName->font();
  title.setBold(true);
  // Scales the inherited size, so a 10 point font gives a 15 point title.
  title.setPointSizeF(title.pointSizeF() * 1.5);
  lbProductName->setFont(title);
  lbFileVersion = Label("lbFileVersion", this);
  lbCopyright = Label("lbCopyright", this);
  lbComments = Label("lbComments", this);

  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOK);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbProductName);
  layout->addWidget(lbFileVersion);
  layout->addWidget(lbCopyright);
  layout->addSpacing(8);
  layout->addWidget(lbComments);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // The window takes the size of its texts.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmAbout::ShowTexts(const TAboutTexts& texts) {
  lbProductName->setText(texts.productName);
  lbFileVersion->setText(texts.version);
  lbCopyright->setText(texts.copyright);
  lbComments->setText(texts.comments);
}

}  // namespace tolvenik::extractor
