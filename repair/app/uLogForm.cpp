/*
 * Shows two read-only memos on tabs and writes either of them to a file. The class adds no lines
 * of its own except during a save. Both save buttons end in SaveMemo, which asks for a name,
 * appends the separator and the important lines to the memo, and then writes the memo's whole
 * text, so the file holds what the memo shows after the save.
 */
#include "uLogForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "uPrompts.h"
#include "uTextCodec.h"

namespace tolvenik::repair {

namespace {

// Each change of the text runs pending events before the call that made it returns, so code that
// appends a line must expect other slots to run in between.
QPlainTextEdit* Memo(const char* name, QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QLatin1String(name));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The window repaints while long procedures log.
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [] { QCoreApplication::processEvents(); });
  return memo;
}

QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  // Keeps Enter from pressing a button only because it has the focus.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TfmLog::TfmLog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmLog"));
  setWindowTitle(QStringLiteral("Diagnose and repair log"));
  resize(760, 480);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  logMemo = Memo("logMemo", PageControl1);
  memError = Memo("memError", PageControl1);
  PageControl1->addTab(logMemo, QStringLiteral("All log"));
  PageControl1->addTab(memError, QStringLiteral("Important messages"));

  btnSaveImportant = Button(QStringLiteral("Save important"), "btnSaveImportant", this);
  btnSaveAll = Button(QStringLiteral("Save all"), "btnSaveAll", this);
  btnCloseLog = Button(QStringLiteral("Close log"), "btnCloseLog", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSaveImportant);
  buttons->addWidget(btnSaveAll);
  buttons->addStretch();
  buttons->addWidget(btnCloseLog);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);

  connect(btnSaveImportant, &QPushButton::clicked, this, &TfmLog::SaveImportant);
  connect(btnSaveAll, &QPushButton::clicked, this, &TfmLog::SaveAll);
  connect(btnCloseLog, &QPushButton::clicked, this, &QDialog::close);
}

void TfmLog::SaveImportant() { SaveMemo(memError, QStringLiteral("diagnostics_important.log")); }

void TfmLog::SaveAll() { SaveMemo(logMemo, QStringLiteral("diagnostics_all.log")); }

void TfmLog::SaveMemo(QPlainTextEdit* memo, const QString& defaultName) {
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("Save log");
  request.filter = QLatin1String(kLogFileFilter);
  request.defaultExtension = QStringLiteral("log");
  request.initialFile = defaultName;
  request.mustExist = false;
  const QString fileName = desktop::Prompts().PickSaveFile(this, request);
  // Returns before anything is appended, so Cancel leaves the memo as it was.
  if (fileName.isEmpty()) return;

  // The separator goes in even when no important lines follow it.
  memo->appendPlainText(QLatin1String(kLogSeparator));
  if (importantSource_ != nullptr) {
    const QString important = importantSource_->toPlainText();
    if (!important.isEmpty()) memo->appendPlainText(important);
  }
  QFile file(fileName);
  // The text is converted before the open below truncates the file; the added newline ends the
  // last line.
  const QByteArray bytes = QByteArray::fromStdString(desktop::ToAnsi(memo->toPlainText() + QLatin1Char('\n')));
  // The write runs only if the open succeeded, and a short count is reported as a failure too.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    desktop::Prompts().ShowMessage(this, QStringLiteral("Cannot write the file ") + fileName + QStringLiteral(": ") +
                                             file.errorString(),
                                   windowTitle(), MessageIcon::Error);
}

}  // namespace tolvenik::repair
