#pragma once
// The about box: the product's name and what the tool is for, and OK.

#include <QDialog>

class QLabel;
class QPushButton;

namespace tolvenik::repair {

class TAboutBox final : public QDialog {
  Q_OBJECT

public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // The form's controls.
  QLabel* ProductName = nullptr;
  QLabel* Comments = nullptr;
  QPushButton* OKButton = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tolvenik::repair
