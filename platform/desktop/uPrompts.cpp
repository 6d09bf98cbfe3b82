/*
 * Shows the message boxes, questions and pickers that callers reach through Prompts(), which
 * returns an installed replacement if there is one and the Qt dialogs otherwise. The message and
 * question boxes are built on the stack, passed through PrepareBox for their window flag and
 * width, and run modally, so a call returns only once the user has answered. The file pickers
 * translate the Windows-style request into Qt's filter and suffix before they open.
 */
#include "uPrompts.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace tolvenik::desktop {

namespace {

// Returns a reference to the pointer itself, so that SetPrompts writes the same variable that
// Prompts reads. As a function-local static it is ready on first use, whatever the order of static
// initialisation.
IPrompts*& InstalledPrompts() {
  static IPrompts* prompts = nullptr;
  return prompts;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// A box on top of the other windows, at least as wide as its caption needs in the title bar, so that
// the caption shows whole beside the title bar's icon and buttons.
void PrepareBox(QMessageBox& box) {
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The title must already be set here, because the width is measured from it. The width goes in
  // as a spacer in a new row across all columns, since a message box takes its size from its
  // layout.
  const int width = BoxWidthForCaption(box.windowTitle(), box.font());
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

}  // namespace

int BoxWidthForCaption(const QString& caption, const QFont& font) {
  // Title bars often draw their caption bold and a little larger than the window's own font.
  QFont titleFont = font;
  titleFont.setBold(true);
  // A font sized in pixels reports a point size of -1 and keeps its size; a 10 point font is
  // measured at 11 points.
  if (titleFont.pointSizeF() > 0) titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
  constexpr int kTitleBarRoom = 160;  // the window icon, the title bar's buttons and the frame
  return QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarRoom;
}

// The choice is made anew on each call, so a reference kept from before a SetPrompts still names
// the earlier prompts.
IPrompts& Prompts() {
  static TQtPrompts qtPrompts;
  IPrompts* installed = InstalledPrompts();
  return installed ? *installed : qtPrompts;
}

// Only the pointer is stored and ownership stays with the caller: the object must live until
// another one or nullptr is installed.
void SetPrompts(IPrompts* prompts) { InstalledPrompts() = prompts; }

void TQtPrompts::ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, owner);
  PrepareBox(box);
  box.exec();
}

bool TQtPrompts::AskYesNo(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  PrepareBox(box);
  return box.exec() == QMessageBox::Yes;
}

bool TQtPrompts::AskOkCancel(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, owner);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  PrepareBox(box);
  return box.exec() == QMessageBox::Ok;
}

TAnswer TQtPrompts::Ask(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                        bool withCancel) {
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  QMessageBox box(BoxIcon(icon), caption, text, buttons, owner);
  PrepareBox(box);
  switch (box.exec()) {
    case QMessageBox::Yes: return TAnswer::Yes;
    case QMessageBox::No: return TAnswer::No;
    // Without a Cancel button any result other than Yes counts as No, so a caller that offered no
    // Cancel never has to handle TAnswer::Cancel.
    default: return withCancel ? TAnswer::Cancel : TAnswer::No;
  }
}

QString TQtPrompts::PickOpenFile(QWidget* owner, const TFilePickRequest& request) {
  QFileDialog dialog(owner, request.title);
  dialog.setNameFilter(QtFileFilter(request.filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile also accepts a typed name for which no file exists yet.
  dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  QString suffix = request.defaultExtension;
  // "*.exe" becomes "exe", the bare form that QFileDialog appends to a name typed without an
  // extension.
  if (suffix.startsWith(QLatin1String("*."))) suffix = suffix.mid(2);
  if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  if (!request.initialFile.isEmpty()) dialog.selectFile(request.initialFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString TQtPrompts::PickSaveFile(QWidget* owner, const TFilePickRequest& request) {
  QFileDialog dialog(owner, request.title);
  dialog.setNameFilter(QtFileFilter(request.filter));
  // In save mode QFileDialog itself asks before an existing file is chosen, unless its
  // DontConfirmOverwrite option is set.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QString suffix = request.defaultExtension;
  if (suffix.startsWith(QLatin1String("*."))) suffix = suffix.mid(2);
  // Both "*.sql" and ".sql" end up as "sql".
  if (suffix.startsWith(QLatin1Char('.'))) suffix = suffix.mid(1);
  if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  if (!request.initialFile.isEmpty()) dialog.selectFile(request.initialFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString TQtPrompts::PickFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
  return QFileDialog::getExistingDirectory(owner, title, initialFolder, QFileDialog::ShowDirsOnly);
}

bool TQtPrompts::PickFont(QWidget* owner, QFont& font) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font, owner);
  if (ok) font = chosen;
  return ok;
}

QString QtFileFilter(const QString& windowsFilter) {
  const QStringList parts = windowsFilter.split(QLatin1Char('|'));
  QStringList filters;
  // Parts are taken in pairs, and the bound on i + 1 drops a last caption that has no patterns.
  // "Data|*.gdb;*.Fdb" gives "Data (*.gdb *.GDB *.Fdb *.fdb *.FDB)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& part : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = part.trimmed();
      if (pattern.isEmpty()) continue;
      // Qt's dialogs match names case-sensitively on Linux; a Windows filter matches any case.
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()})
        if (!patterns.contains(variant)) patterns << variant;
    }
    filters << parts[i].trimmed() + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters.join(QLatin1String(";;"));
}

}  // namespace tolvenik::desktop
