#pragma once
// The search window of the log viewer: the text to find, whether case counts, whether only whole
// words match, and the direction. It holds the choices; the viewer reads them after OK.

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvenik::extractor {

class TfmFindText final : public QDialog {
  Q_OBJECT

public:
  static constexpr int kForward = 0;
  static constexpr int kBackward = 1;

  explicit TfmFindText(QWidget* parent = nullptr);

  [[nodiscard]] QString TextToFind() const;
  void SetTextToFind(const QString& text);
  [[nodiscard]] bool CaseSensitive() const;
  void SetCaseSensitive(bool on);
  [[nodiscard]] bool WholeWords() const;
  void SetWholeWords(bool on);
  // kForward or kBackward; any other value sets forward.
  [[nodiscard]] int Direction() const;
  void SetDirection(int direction);

  // The form's controls.
  QLabel* laTextToFind = nullptr;
  QLineEdit* edTextToFind = nullptr;
  QGroupBox* gbOptions = nullptr;
  QCheckBox* cbFindCaseSensitive = nullptr;
  QCheckBox* cbFindWholeWords = nullptr;
  QGroupBox* rgFindDirection = nullptr;
  QRadioButton* rbForward = nullptr;
  QRadioButton* rbBackward = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;

protected:
  // Each activation brings the window to the front of the others.
  bool event(QEvent* e) override;

private:
  QButtonGroup* directions_ = nullptr;
};

}  // namespace tolvenik::extractor
