#pragma once
// The About window: the product name, the file version, the copyright and a line on the program,
// read from the program's version block (see uAbout.h), and an OK button.

#include <QDialog>

#include "uAbout.h"

class QLabel;
class QPushButton;

namespace tolvenik::extractor {

class TfmAbout final : public QDialog {
  Q_OBJECT

public:
  // Filled from the program's own version block.
  TfmAbout(const QString& fallbackCopyright, const QString& applicationTitle, QWidget* parent = nullptr);
  // Filled from the given reader (tests pass their own).
  TfmAbout(const IVersionBlockReader& reader, const QString& fallbackCopyright, const QString& applicationTitle,
           QWidget* parent = nullptr);

  void ShowTexts(const TAboutTexts& texts);

  // The form's controls.
  QLabel* lbProductName = nullptr;
  QLabel* lbFileVersion = nullptr;
  QLabel* lbCopyright = nullptr;
  QLabel* lbComments = nullptr;
  QPushButton* btOK = nullptr;

private:
  void Build();
};

}  // namespace tolvenik::extractor
