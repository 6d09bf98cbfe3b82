/*
 * Collects a search text, two options and a direction, and performs no search itself. The widgets
 * are the only store of these values: the setters write to them and the getters read them at the
 * moment of the call. A caller can therefore fill the window before showing it and read the
 * answers after it was accepted.
 */
#include "ufmFindText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tolvenik::extractor {

namespace {

// Room for a sentence of a log line without scrolling the edit.
constexpr int kEditMinimumWidth = 260;

}  // namespace

TfmFindText::TfmFindText(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmFindText"));
  setWindowTitle(QStringLiteral("Search Text"));

  laTextToFind = new QLabel(QStringLiteral("Text to find:"), this);
  laTextToFind->setObjectName(QStringLiteral("laTextToFind"));
  edTextToFind = new QLineEdit(this);
  edTextToFind->setObjectName(QStringLiteral("edTextToFind"));
  edTextToFind->setMinimumWidth(kEditMinimumWidth);
  laTextToFind->setBuddy(edTextToFind);

  gbOptions = new QGroupBox(QStringLiteral("Options"), this);
  gbOptions->setObjectName(QStringLiteral("gbOptions"));
  cbFindCaseSensitive = new QCheckBox(QStringLiteral("Case sensitivity"), gbOptions);
  cbFindCaseSensitive->setObjectName(QStringLiteral("cbFindCaseSensitive"));
  cbFindWholeWords = new QCheckBox(QStringLiteral("Whole words only"), gbOptions);
  cbFindWholeWords->setObjectName(QStringLiteral("cbFindWholeWords"));
  auto* options = new QVBoxLayout(gbOptions);
  options->addWidget(cbFindCaseSensitive);
  options->addWidget(cbFindWholeWords);
  options->addStretch();

  rgFindDirection = new QGroupBox(QStringLiteral("Direction"), this);
  rgFindDirection->setObjectName(QStringLiteral("rgFindDirection"));
  // The ampersand makes the next letter a keyboard shortcut, so Alt+F picks forward and Alt+B
  // backward on platforms that use such mnemonics.
  rbForward = new QRadioButton(QStringLiteral("&Forward"), rgFindDirection);
  rbForward->setObjectName(QStringLiteral("rbForward"));
  rbBackward = new QRadioButton(QStringLiteral("&Backward"), rgFindDirection);
  rbBackward->setObjectName(QStringLiteral("rbBackward"));
  directions_ = new QButtonGroup(this);
  // Direction compares the checked id with these constants, so each button must keep its own
  // constant. The group also makes the two buttons exclusive.
  directions_->addButton(rbForward, kForward);
  directions_->addButton(rbBackward, kBackward);
  // One button is checked from the start, so the user never faces an unset direction.
  rbForward->setChecked(true);
  auto* direction = new QVBoxLayout(rgFindDirection);
  direction->addWidget(rbForward);
  direction->addWidget(rbBackward);
  direction->addStretch();

  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto* text = new QHBoxLayout;
  text->addWidget(laTextToFind);
  text->addWidget(edTextToFind, 1);
  auto* groups = new QHBoxLayout;
  groups->addWidget(gbOptions, 1);
  groups->addWidget(rgFindDirection, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(text);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  // Keeps the window at the size its layout asks for; the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Escape rejects through QDialog itself.
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// When the window becomes active it is also lifted above its siblings. The event still goes to
// QDialog, whose own handling of activation would otherwise be lost.
bool TfmFindText::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) raise();
  return QDialog::event(e);
}

// Returns the text exactly as typed, spaces included, and an empty string when nothing was
// entered; OK does not require a text. Closing resets nothing, so an instance shown again comes up
// with its last text and options, even after Cancel.
QString TfmFindText::TextToFind() const { return edTextToFind->text(); }
void TfmFindText::SetTextToFind(const QString& text) { edTextToFind->setText(text); }
bool TfmFindText::CaseSensitive() const { return cbFindCaseSensitive->isChecked(); }
void TfmFindText::SetCaseSensitive(bool on) { cbFindCaseSensitive->setChecked(on); }
bool TfmFindText::WholeWords() const { return cbFindWholeWords->isChecked(); }
void TfmFindText::SetWholeWords(bool on) { cbFindWholeWords->setChecked(on); }

// Anything but the backward button counts as forward, including the id -1 that the group reports
// when no button is checked.
int TfmFindText::Direction() const { return directions_->checkedId() == kBackward ? kBackward : kForward; }

// Any value other than kBackward selects forward, so an unknown number cannot leave both buttons
// off. Checking one button is enough, as the exclusive group unchecks the other.
void TfmFindText::SetDirection(int direction) { (direction == kBackward ? rbBackward : rbForward)->setChecked(true); }

}  // namespace tolvenik::extractor
