#pragma once
// Our own questions, boxes and pickers. The programs go through one prompts interface, so that
// tests script the answers and record what was shown; the Qt implementation shows real dialogs.

#include <QString>
#include <QStringList>

#include "seams/uEngineInterfaces.h"

class QFont;
class QWidget;

namespace tolvenik::desktop {

// What a file picker shows: Windows-style filter pairs ("caption|patterns|caption|patterns").
struct TFilePickRequest {
  QString title;
  QString filter;            // "isql.exe|isql.exe|All files (*.*)|*.*"
  QString defaultExtension;  // "*.exe"; may be empty
  QString initialFile;       // preselected file name (or folder)
  bool mustExist = true;     // the path and the file must exist
};

// The answer to a question of Ask.
enum class TAnswer { Yes, No, Cancel };

class IPrompts {
public:
  virtual ~IPrompts() = default;
  // A message box with an OK button. owner may be null (a box without owner).
  virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
  // A question with OK (the default button) and Cancel (Escape); true for OK.
  virtual bool AskOkCancel(QWidget* owner, const QString& text, const QString& caption) = 0;
  // A question with its icon and Yes and No, and Cancel when withCancel.
  virtual TAnswer Ask(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                      bool withCancel) = 0;
  // A file to open; empty on Cancel.
  virtual QString PickOpenFile(QWidget* owner, const TFilePickRequest& request) = 0;
  // A file to write; its folder must exist and an existing file is overwritten only after the
  // user agreed. Empty on Cancel.
  virtual QString PickSaveFile(QWidget* owner, const TFilePickRequest& request) = 0;
  // A folder; empty on Cancel.
  virtual QString PickFolder(QWidget* owner, const QString& title, const QString& initialFolder) = 0;
  // A font, starting from font; false on Cancel (font is then left as it was).
  virtual bool PickFont(QWidget* owner, QFont& font) = 0;
};

// The process-wide prompts: the Qt implementation unless a test installed its own.
IPrompts& Prompts();
// Installs prompts (nullptr restores the Qt implementation).
void SetPrompts(IPrompts* prompts);

// The Qt implementation: QMessageBox, QFileDialog and QFontDialog.
class TQtPrompts final : public IPrompts {
public:
  void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) override;
  bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
  bool AskOkCancel(QWidget* owner, const QString& text, const QString& caption) override;
  TAnswer Ask(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon, bool withCancel) override;
  QString PickOpenFile(QWidget* owner, const TFilePickRequest& request) override;
  QString PickSaveFile(QWidget* owner, const TFilePickRequest& request) override;
  QString PickFolder(QWidget* owner, const QString& title, const QString& initialFolder) override;
  bool PickFont(QWidget* owner, QFont& font) override;
};

// The width a box needs so that its title bar shows caption whole (font: the box's own font).
[[nodiscard]] int BoxWidthForCaption(const QString& caption, const QFont& font);

// Turns a Windows-style filter "caption|patterns|caption|patterns" into Qt's "caption (patterns);;..."
// form; patterns separated by ";" become blank-separated. Each pattern is followed by its lower- and
// upper-case forms where they differ ("*.gdb" gives "*.gdb *.GDB"), so that files match in any case
// as they do on Windows; a pattern given twice is kept once.
[[nodiscard]] QString QtFileFilter(const QString& windowsFilter);

}  // namespace tolvenik::desktop
