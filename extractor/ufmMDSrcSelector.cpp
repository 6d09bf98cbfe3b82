/*
 * A small modal question with two answer buttons: each one stores its source and closes the window
 * at once, so there is no separate OK button. Cancel, like Escape, rejects and leaves the stored
 * source as it was, so the caller has to check the result of exec() before using Source().
 */
#include "ufmMDSrcSelector.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvenik::extractor {

namespace {

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

TfmMDSrcSelector::TfmMDSrcSelector(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmMDSrcSelector"));
  setWindowTitle(QStringLiteral("Link external metadata"));

  gbSource = new QGroupBox(QStringLiteral("Wich source of metadata do you have?"), this);
  gbSource->setObjectName(QStringLiteral("gbSource"));
  btFromSavedMD = Button("btFromSavedMD", QStringLiteral("Saved files of metadata"), gbSource);
  // Enter presses this button unless another button has the focus; its source is also the value
  // source_ starts with.
  btFromSavedMD->setDefault(true);
  btFromDB = Button("btFromDB", QStringLiteral("Existing databse"), gbSource);
  auto* sources = new QHBoxLayout(gbSource);
  sources->addWidget(btFromSavedMD);
  sources->addWidget(btFromDB);

  btCancel = Button("btCancel", QStringLiteral("Cancel"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbSource);
  layout->addLayout(buttons);
  // The window takes the size of its texts.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btFromSavedMD, &QPushButton::clicked, this, &TfmMDSrcSelector::btFromSavedMDClick);
  connect(btFromDB, &QPushButton::clicked, this, &TfmMDSrcSelector::btFromDBClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmMDSrcSelector::btFromSavedMDClick() {
  // Stored before accept(), because a slot on the accepted signal may already read Source() while
  // accept() runs.
  source_ = kSourceSavedFiles;
  accept();
}

void TfmMDSrcSelector::btFromDBClick() {
  source_ = kSourceDatabase;
  accept();
}

}  // namespace tolvenik::extractor
