/*
 * Shows one text file and searches it from the tool bar. The view works on a pointer to document_,
 * so each step that opens, rereads, closes or newly decodes the document ends by telling the view
 * with DocumentChanged. The search commands meet in Search, which lets window messages run while
 * it works and therefore protects itself with searching_ and the document's generation number. A
 * hit becomes the view's selection, and that selection is where the next continued search starts.
 * Direction, case and whole words are kept from the last accepted dialog, but Find next and Find
 * previous set the direction themselves.
 */
#include "ufrTextViewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QAbstractItemView>
#include <QVBoxLayout>
#include <exception>

#include "uWaitCursor.h"
#include "seams/uEngineInterfaces.h"
#include "seams/uZtLogger2.h"
#include "uDocumentSearch.h"
#include "uFindHistory.h"
#include "uPrompts.h"
#include "uTextCodec.h"
#include "uTextEncodings.h"
#include "ufmFindText.h"

namespace tolvenik::extractor {

namespace {

QToolButton* ToolButton(const char* name, const QString& caption, const QString& hint, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(hint);
  return button;
}

}  // namespace

TfrTextViewer::TfrTextViewer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frTextViewer1"));
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  btOpenFolder = ToolButton("btOpenFolder", QStringLiteral("Open folder"), QStringLiteral("Open folder"), this);
  btReload = ToolButton("btReload", QStringLiteral("Refresh"), QStringLiteral("Reload file"), this);
  cbWrapText = new QCheckBox(QStringLiteral("Wrap text"), this);
  cbWrapText->setObjectName(QStringLiteral("cbWrapText"));
  cbWrapText->setToolTip(QStringLiteral("horizontally fit text to the window"));
  cbAsRTF = new QCheckBox(QStringLiteral("RTF/UTF8"), this);
  cbAsRTF->setObjectName(QStringLiteral("cbAsRTF"));
  cbEncoding = new QComboBox(this);
  cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
  cbEncoding->setToolTip(QStringLiteral("Encoding to display text"));
  cbTextToFind = new QComboBox(this);
  cbTextToFind->setObjectName(QStringLiteral("cbTextToFind"));
  cbTextToFind->setToolTip(QStringLiteral("Text to find"));
  cbTextToFind->setEditable(true);
  // The box must not add entries on its own when Enter is pressed; UpdateHistory alone keeps the
  // list.
  cbTextToFind->setInsertPolicy(QComboBox::NoInsert);
  cbTextToFind->setMinimumWidth(140);
  btFindFirst = ToolButton("btFindFirst", QStringLiteral("Find..."), QStringLiteral("Open dialog to fine find ..."), this);
  btFindNext = ToolButton("btFindNext", QStringLiteral("Find next"), QStringLiteral("Find next from cursor"), this);
  btFindPrev = ToolButton("btFindPrev", QStringLiteral("Find previous"), QStringLiteral("Find previous from cursor"), this);
  for (QWidget* w : std::initializer_list<QWidget*>{btOpenFolder, btReload, cbWrapText, cbAsRTF, cbEncoding,
                                                    cbTextToFind, btFindFirst, btFindNext, btFindPrev})
    ToolBar1->addWidget(w);
  SetContinueEnabled(false);

  ATLogViewer = new TTextView(this);
  ATLogViewer->setObjectName(QStringLiteral("ATLogViewer"));
  ATLogViewer->SetDocument(&document_);
  sbFileName = new QStatusBar(this);
  sbFileName->setObjectName(QStringLiteral("sbFileName"));
  sbFileName->setSizeGripEnabled(false);
  status_ = new QLabel(sbFileName);
  sbFileName->addWidget(status_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBar1);
  layout->addWidget(ATLogViewer, 1);
  layout->addWidget(sbFileName);

  // The list of encodings; one this machine cannot decode stays listed, disabled.
  {
    const QSignalBlocker quiet(cbEncoding);
    auto* model = qobject_cast<QStandardItemModel*>(cbEncoding->model());
    for (int i = 0; i < kTextEncodingCount; ++i) {
      const bool available = IsEncodingAvailable(i);
      // An entry's position in the box is its encoding index, which ApplyDecoding relies on.
      // Leaving out an unavailable encoding would shift all that follow it.
      cbEncoding->addItem(QString::fromLatin1(TextEncodings()[static_cast<size_t>(i)].caption) +
                          (available ? QString() : QStringLiteral(" (unavailable)")));
      if (!available && model) model->item(i)->setEnabled(false);
    }
    cbEncoding->setCurrentIndex(0);
    // A narrow box on the tool bar; its list is as wide as its longest entry.
    cbEncoding->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbEncoding->setMinimumContentsLength(16);
    cbEncoding->view()->setMinimumWidth(cbEncoding->view()->sizeHintForColumn(0) + 24);
  }
  // Gives the document a decoding before SetFile can open anything.
  ApplyDecoding();

  connect(btReload, &QToolButton::clicked, this, [this] { Reload(); });
  connect(btOpenFolder, &QToolButton::clicked, this, [this] { btOpenFolderClick(); });
  connect(cbWrapText, &QCheckBox::toggled, ATLogViewer, &TTextView::SetWrap);
  // The check box overrides the encoding list, so the list is disabled while it is on and its
  // choice is kept for later.
  connect(cbAsRTF, &QCheckBox::toggled, this, [this](bool on) {
    cbEncoding->setEnabled(!on);
    ApplyDecoding();
  });
  connect(cbEncoding, &QComboBox::currentIndexChanged, this, [this] { ApplyDecoding(); });
  connect(cbTextToFind, &QComboBox::editTextChanged, this, [this] { cbTextToFindChange(); });
  connect(btFindFirst, &QToolButton::clicked, this, [this] { btFindFirstClick(); });
  connect(btFindNext, &QToolButton::clicked, this, [this] { btFindNextClick(); });
  connect(btFindPrev, &QToolButton::clicked, this, [this] { btFindPrevClick(); });
  // The filter sits on the inner line edit because that is the widget receiving the keys.
  cbTextToFind->lineEdit()->installEventFilter(this);

  SetFile({});
}

TfrTextViewer::~TfrTextViewer() = default;

void TfrTextViewer::SetStatus(const QString& text) {
  status_->setText(text);
  // The tool tip repeats the text, so a path too long for the bar can still be read.
  sbFileName->setToolTip(text);
}

QString TfrTextViewer::StatusText() const { return status_->text(); }

void TfrTextViewer::ShowFileState() {
  // QFileInfo gives size 0 for a missing file too, so this is called only once the document has
  // been opened or reread.
  const QFileInfo info(fileName_);
  SetStatus(info.size() != 0 ? fileName_ : QStringLiteral("The file \"") + fileName_ + QStringLiteral("\" is empty"));
}

void TfrTextViewer::SetFile(const QString& fileName) {
  fileName_ = fileName;
  // The old file is let go before the new name is tried, and its selection with it, since those
  // positions belong to the old text.
  document_.Close();
  ATLogViewer->ClearSelection();
  if (fileName_.isEmpty()) {
    ToolBar1->hide();
    SetStatus(QStringLiteral("no file selected..."));
  } else if (QFileInfo(fileName_).isFile() && document_.Open(fileName_)) {
    ToolBar1->show();
    ShowFileState();
  } else {
    // Missing, or not a file that can be read.
    ToolBar1->show();
    document_.Close();
    SetStatus(QStringLiteral("The file \"") + fileName_ + QStringLiteral("\" is not exists..."));
  }
  ATLogViewer->DocumentChanged();
  ATLogViewer->ScrollToEnd();
}

void TfrTextViewer::Reload() {
  if (fileName_.isEmpty()) return;
  // After CloseFile the name is still there but the document is closed, so the file is opened from
  // scratch. A file that has vanished takes the same way and gets its status text from SetFile.
  if (!document_.IsOpen() || !QFileInfo(fileName_).isFile()) {
    SetFile(fileName_);
    return;
  }
  // The short way rereads the open document without clearing the selection here; if it fails,
  // SetFile starts over.
  if (!document_.Reload()) {
    SetFile(fileName_);
    return;
  }
  ShowFileState();
  ATLogViewer->DocumentChanged();
  ATLogViewer->ScrollToEnd();
}

void TfrTextViewer::CloseFile() {
  // The file name, tool bar and status text stay, which lets Reload bring the file back.
  document_.Close();
  ATLogViewer->ClearSelection();
  ATLogViewer->DocumentChanged();
}

void TfrTextViewer::ApplyDecoding() {
  if (cbAsRTF->isChecked()) {
    document_.SetDecoding(TLineUnit::Byte, [](const char* b, size_t n) { return DecodeUtf8Text(b, n); });
  } else {
    const int index = std::max(0, cbEncoding->currentIndex());
    // The line unit has to match the decoder. In UTF-16 a line feed is two bytes, 0A 00 in
    // little-endian and 00 0A in big-endian, and a lone 0A byte can be half of another character:
    // U+010A is stored as 0A 01 in little-endian.
    if (index == kUtf16LeEncoding || index == kUtf16BeEncoding) {
      const bool big = index == kUtf16BeEncoding;
      document_.SetDecoding(big ? TLineUnit::Utf16Be : TLineUnit::Utf16Le,
                            [big](const char* b, size_t n) { return DecodeUtf16Units(b, n, big); });
    } else {
      // Held by shared_ptr so that copies of the lambda use one decoder, which lives as long as
      // the last copy.
      auto decoder = std::make_shared<TTextDecoder>(index);
      document_.SetDecoding(TLineUnit::Byte, [decoder](const char* b, size_t n) { return decoder->Decode(b, n); });
    }
  }
  // Selection columns count decoded characters, so they would point elsewhere in the text under
  // another decoding.
  ATLogViewer->ClearSelection();
  ATLogViewer->DocumentChanged();
}

void TfrTextViewer::btOpenFolderClick() {
  // The folder of the run's log, not necessarily of the file shown.
  const TZTLogger2* log = ZTLogger();
  if (log == nullptr) return;
  EngineUi().OpenFolder(desktop::ToFileName(QFileInfo(desktop::FromFileName(log->FileName())).absolutePath()));
}

// Continuing is allowed only after Search has found something; editing the search text takes it
// away again.
void TfrTextViewer::SetContinueEnabled(bool enabled) {
  btFindNext->setEnabled(enabled);
  btFindPrev->setEnabled(enabled);
}

void TfrTextViewer::cbTextToFindChange() {
  // While Enter is being handled, one text change counts as the handler's own: it uses up the flag
  // and leaves the two buttons as they are.
  if (enterPressed_) {
    enterPressed_ = false;
    return;
  }
  SetContinueEnabled(false);
}

bool TfrTextViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbTextToFind->lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt reports the main key as Return and the keypad's as Enter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      cbTextToFindEnter();
      return true;  // swallowed
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrTextViewer::cbTextToFindEnter() {
  enterPressed_ = true;
  if (!cbTextToFind->currentText().isEmpty()) {
    // Enter begins a new search in the direction last confirmed in the dialog. With an empty box
    // it opens the dialog instead.
    Search(FindBackward, true);
    UpdateHistory();
  } else {
    btFindFirstClick();
  }
  // No text change follows here; the next one is the user's.
  enterPressed_ = false;
}

void TfrTextViewer::btFindFirstClick() {
  TfmFindText dialog(this);
  // An empty box takes the selected text as its suggestion, and keeps it even if the dialog is
  // then cancelled.
  if (cbTextToFind->currentText().isEmpty() && ATLogViewer->HasSelection())
    cbTextToFind->setEditText(ATLogViewer->SelectedText());
  dialog.SetTextToFind(cbTextToFind->currentText());
  dialog.SetDirection(FindBackward ? TfmFindText::kBackward : TfmFindText::kForward);
  dialog.SetCaseSensitive(FindCaseSensitive);
  dialog.SetWholeWords(FindWholeWords);
  // Cancelling leaves the stored options untouched.
  if (dialog.exec() != QDialog::Accepted) return;
  FindBackward = dialog.Direction() == TfmFindText::kBackward;
  FindCaseSensitive = dialog.CaseSensitive();
  FindWholeWords = dialog.WholeWords();
  // Search reads the box and the option fields, so they are set first. A changed text disables
  // continuing here, and a hit enables it again.
  cbTextToFind->setEditText(dialog.TextToFind());
  if (!dialog.TextToFind().isEmpty()) Search(FindBackward, true);
  UpdateHistory();
}

void TfrTextViewer::btFindNextClick() {
  UpdateHistory();
  // Goes forward whatever direction the dialog confirmed.
  Search(false, false);
}

void TfrTextViewer::btFindPrevClick() {
  UpdateHistory();
  Search(true, false);
}

void TfrTextViewer::UpdateHistory() {
  const QString text = cbTextToFind->currentText();
  QStringList items;
  for (int i = 0; i < cbTextToFind->count(); ++i) items << cbTextToFind->itemText(i);
  UpdateFindHistory(items, text);
  // Clearing and refilling the box would otherwise report text changes and disable Find next and
  // Find previous. The text was saved above because clear() wipes the edit as well.
  const QSignalBlocker quiet(cbTextToFind);
  cbTextToFind->clear();
  cbTextToFind->addItems(items);
  cbTextToFind->setEditText(text);
}

void TfrTextViewer::Search(bool backward, bool newSearch) {
  const QString text = cbTextToFind->currentText();
  if (text.isEmpty()) {
    QApplication::beep();
    return;
  }
  if (searching_) return;  // a search is running (window messages run during it)
  searching_ = true;
  try {
    TTextPos from;
    if (newSearch) {
      // Backward, a new search starts at the end of the text.
      if (backward) from = {document_.LineCount() - 1, document_.LineText(document_.LineCount() - 1).size() + 1};
    } else if (ATLogViewer->HasSelection()) {
      const TTextPos at = ATLogViewer->SelectionStart();
      // Going forward resumes one column after the start of the hit, not after its end, so
      // overlapping hits count: with "aa" found at column 0 of "aaa", the next search starts at
      // column 1, where the second one lies.
      from = backward ? at : TTextPos{at.line, at.column + 1};
    } else if (backward) {
      // With nothing selected, a continued backward search starts just past the last character of
      // the last line, as a new one does.
      from = {document_.LineCount() - 1, document_.LineText(document_.LineCount() - 1).size() + 1};
    }
    // Taken before the search so that a reload or close handled by processEvents shows up as a
    // different number and ends it.
    const uint64_t generation = document_.Generation();
    const desktop::TWaitCursor wait;
    const TDocumentSearchResult result =
        FindInDocument(document_, text, from, backward, {FindCaseSensitive, FindWholeWords}, [&] {
          QCoreApplication::processEvents();
          return document_.Generation() == generation;  // the file was closed or read anew: stop
        });
    // Reset before the outcome is shown, and in the catch as well; left set, it would make every
    // later search return at the check above.
    searching_ = false;
    if (result.found) {
      // The hit lies on one line and is as long as the search text: 5 characters found at column 7
      // select columns 7 to 12.
      ATLogViewer->Select(*result.found, {result.found->line, result.found->column + text.size()});
      ATLogViewer->EnsureVisible(*result.found);
      SetContinueEnabled(true);
    } else if (!result.stopped) {
      // A stopped search shows no message, because it did not get through the text and cannot say
      // that the string is absent.
      desktop::Prompts().ShowMessage(nullptr, QStringLiteral("Search string not found"),
                                     desktop::FromAnsi(ApplicationTitle()), MessageIcon::Warning);
    }
  } catch (const std::exception&) {
    searching_ = false;
    // An exception ends the search without a message, and continuing stays off until a new search
    // finds something.
    SetContinueEnabled(false);
  }
}

}  // namespace tolvenik::extractor
