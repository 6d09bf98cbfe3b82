/*
 * Turns the log's bytes into Qt text and puts it in the controls of two windows. Both are held as
 * QPointer, which becomes null when the window is destroyed, so every write tests its window
 * first.
 */
#include "uRepairLogSink.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "uLogForm.h"
#include "uMain.h"
#include "uTextCodec.h"

namespace tolvenik::repair {

TRepairLogSink::TRepairLogSink(TfmMain* main, TfmLog* log) : main_(main), log_(log) {}

void TRepairLogSink::AppendAllLog(const std::string& line) {
  if (log_) log_->logMemo->appendPlainText(desktop::FromAnsiLines(line));
}

void TRepairLogSink::AppendErrorList(const std::string& line) {
  if (log_) log_->memError->appendPlainText(desktop::FromAnsiLines(line));
}

void TRepairLogSink::AppendMainLog(const std::string& line) {
  if (main_) main_->memoLog->appendPlainText(desktop::FromAnsiLines(line));
}

void TRepairLogSink::SetCurrent(const std::string& text) {
  // One line: the line breaks of a multi-line text become blanks.
  if (main_) main_->edCurrLog->setText(desktop::FromAnsiLines(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void TRepairLogSink::ShowImportantPanel() {
  if (main_) main_->SetImportantPanelVisible(true);
}

void TRepairLogSink::AppendImportant(const std::string& text) {
  if (main_) main_->memoEstimation->appendPlainText(desktop::FromAnsiLines(text));
}

void TRepairLogSink::ClearLogWindow() {
  if (!log_) return;
  log_->logMemo->clear();
  log_->memError->clear();
}

// Pending events run before this returns, so a click or a repaint can be handled in the middle of
// the caller's work; callers must be ready for that.
void TRepairLogSink::ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace tolvenik::repair
