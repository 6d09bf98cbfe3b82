#pragma once
// "Script Result": what isql printed while it ran a script, read-only, without word wrap, with the
// button "Ok" below it. Centred on its owner.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace tolvenik::exportui {

class TfmScriptResults final : public QDialog {
  Q_OBJECT
public:
  explicit TfmScriptResults(QWidget* owner = nullptr);

  // Puts the output into the memo meResult.
  void SetResult(const QString& text);
  [[nodiscard]] QString Result() const;

private:
  QPlainTextEdit* meResult_ = nullptr;
  QPushButton* btOk_ = nullptr;
};

}  // namespace tolvenik::exportui
