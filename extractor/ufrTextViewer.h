#pragma once
// The frame that shows one text file (the run's log) on the "Log" tab: a tool bar to reload, wrap,
// choose the encoding or the UTF-8 view, search with a history of search texts and open the log's
// folder; the view; a status bar with the file's state. The file is read, not loaded: a log of
// hundreds of megabytes opens, follows its end and is searched without freezing the window.

#include <QWidget>
#include <memory>

#include "uTextDocument.h"
#include "uTextView.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class QStatusBar;
class QToolBar;

namespace tolvenik::extractor {

class TfrTextViewer final : public QWidget {
  Q_OBJECT

public:
  explicit TfrTextViewer(QWidget* parent = nullptr);
  ~TfrTextViewer() override;

  // Shows a file (an empty name shows nothing); the status tells whether it is empty or missing.
  void SetFile(const QString& fileName);
  // Reads the shown file again and moves to its end; after CloseFile, shows it again.
  void Reload();
  // Lets go of the file (shows nothing) while the file name stays.
  void CloseFile();

  [[nodiscard]] const QString& FileName() const { return fileName_; }
  [[nodiscard]] QString StatusText() const;
  [[nodiscard]] bool IsFileOpen() const { return document_.IsOpen(); }
  [[nodiscard]] const TTextDocument& Document() const { return document_; }

  // The search commands of the tool bar.
  void btFindFirstClick();
  void btFindNextClick();
  void btFindPrevClick();

  // The search options last confirmed in the search dialog.
  bool FindBackward = false;
  bool FindCaseSensitive = false;
  bool FindWholeWords = false;

  // The frame's controls.
  QToolBar* ToolBar1 = nullptr;
  QToolButton* btOpenFolder = nullptr;
  QToolButton* btReload = nullptr;
  QCheckBox* cbWrapText = nullptr;
  QCheckBox* cbAsRTF = nullptr;
  QComboBox* cbEncoding = nullptr;
  QComboBox* cbTextToFind = nullptr;
  QToolButton* btFindFirst = nullptr;
  QToolButton* btFindNext = nullptr;
  QToolButton* btFindPrev = nullptr;
  TTextView* ATLogViewer = nullptr;
  QStatusBar* sbFileName = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SetStatus(const QString& text);
  void ShowFileState();
  void ApplyDecoding();
  void cbTextToFindChange();
  void cbTextToFindEnter();
  void btOpenFolderClick();
  // A new search starts at the start (forward) or the end (backward); a continued one goes on from
  // the found text.
  void Search(bool backward, bool newSearch);
  void UpdateHistory();
  void SetContinueEnabled(bool enabled);

  QString fileName_;
  TTextDocument document_;
  QLabel* status_ = nullptr;
  bool enterPressed_ = false;
  bool searching_ = false;
};

}  // namespace tolvenik::extractor
