#pragma once
// "Link external metadata": where the metadata that stand in for the damaged system relations
// come from, saved files or a live database of the same generation. The caller reads Source()
// once the window closed with OK.

#include <QDialog>

class QGroupBox;
class QPushButton;

namespace tolvenik::extractor {

class TfmMDSrcSelector final : public QDialog {
  Q_OBJECT

public:
  static constexpr int kSourceSavedFiles = 0;
  static constexpr int kSourceDatabase = 1;

  explicit TfmMDSrcSelector(QWidget* owner);

  // 0: saved metadata files; 1: an existing database. 0 until a button chose.
  [[nodiscard]] int Source() const { return source_; }

  void btFromSavedMDClick();
  void btFromDBClick();

  // The form's controls.
  QGroupBox* gbSource = nullptr;
  QPushButton* btFromSavedMD = nullptr;
  QPushButton* btFromDB = nullptr;
  QPushButton* btCancel = nullptr;

private:
  int source_ = kSourceSavedFiles;
};

}  // namespace tolvenik::extractor
