/*
 * Builds a read-only memo of instructions with two hints and two buttons below it. FinalStepsLines
 * makes the text as a list of lines, and the constructor uses that same list twice: joined as the
 * memo's content and measured for its smallest size, so the two stay in step. The support button
 * only shows a window that the caller supplies and this dialog does not own; the other button
 * closes the dialog.
 */
#include "uFinalSteps.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uRequestSupport.h"

namespace tolvenik::repair {

// One entry is one line on screen, since the memo does not wrap: long sentences are split by hand
// and an empty QString is a blank line. The list has 28 entries whatever the address.
QStringList FinalStepsLines(const QString& supportEmail) {
  QStringList lines = {
      QStringLiteral("FINAL STEPS"),
      QString(),
      QStringLiteral("After Vantorell Tolvenik Direct repair procedure you need to run standard means to complete "
                     "recovery. Please keep results of "),
      QStringLiteral("each step for possible future use. Even if gfix steps fail, try to run gbak steps (3 and 4) anyway!"),
  };
  // Adds one line for each explanation entry, then the command between two blank lines: a step
  // with one entry takes 4 lines, and step 3, with two, takes 5. The texts go through
  // QLatin1String and must stay within Latin-1.
  const auto step = [&lines](std::initializer_list<const char*> explanation, const char* command) {
    for (const char* line : explanation) lines << QLatin1String(line);
    lines << QString() << QLatin1String(command) << QString();
  };
  step({"1) Run gfix (it is located in \"bin\" directory of InterBase/Firebird installation) using the following "
        "command line:"},
       "gfix -v -full -user SYSDBA -password <your_sysdba_password> /path/your_database.gdb");
  step({"2) After that run gfix with another switches combination:"},
       "gfix -mend -ig -user SYSDBA -password <your_sysdba_password> /path/your_database.gdb");
  step({"3) Gfix fixes minor corruptions and prepares database for backup. Then you need to backup database using gbak "
        "(in the",
        "same directory with gfix). Run backup with the following command:"},
       "gbak -b -g -ig -user SYSDBA -password <your_sysdba_password> /path/your_database.gdb /path/backup.gbk");
  step({"4) Restore database from backup. Run command:"},
       "gbak -c -user SYSDBA -password <your_sysdba_password> /path/backup.gbk /path/your_database.gdb");
  // In the last entry + binds tighter than <<, so the full stop joins the support name instead of
  // becoming a line of its own.
  lines << QStringLiteral("That's all - now database is repaired.") << QString()
        << QStringLiteral("If you encounter problems during these steps, please try to use Tolvenik Extractor module to "
                          "export data from the corrupted ")
        << QStringLiteral("database to the new one.") << QString()
        << QStringLiteral("If you cannot recover database with Tolvenik Direct and Tolvenik Extractor, or you have any "
                          "questions, please contact us: ")
        << SupportName(supportEmail) + QLatin1Char('.');
  return lines;
}

TfmFinalSteps::TfmFinalSteps(const QString& supportEmail, TfmVantorellRequest* request, QWidget* parent)
    : QDialog(parent), request_(request) {
  setObjectName(QStringLiteral("fmFinalSteps"));
  setWindowTitle(QStringLiteral("Final steps to complete database repairing"));

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  const QStringList lines = FinalStepsLines(supportEmail);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  // The whole text shows without scrolling.
  const QFontMetrics metrics(Memo1->font());
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  // With 28 lines and a line spacing of 15 the height is 29 * 15 + 16 = 451; the extra line and
  // the added pixels leave room around the text.
  Memo1->setMinimumSize(width + 40, metrics.lineSpacing() * (static_cast<int>(lines.size()) + 1) + 16);
  Label1 = new QLabel(QStringLiteral("Attention! If you have failed to recover database with Tolvenik Direct, try to "
                                     "export data with FBTolvenik Extractor ."),
                      this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label2 = new QLabel(QStringLiteral("Run FBTolvenik Extractor (the program OVExtractor) from the applications menu, "
                                     "Vantorell Tolvenik 3.x -> Tolvenik Extractor"),
                      this);
  Label2->setObjectName(QStringLiteral("Label2"));
  btnRequestSupport = new QPushButton(QStringLiteral("Request Vantorell Support >>"), this);
  btnRequestSupport->setObjectName(QStringLiteral("btnRequestSupport"));
  // Auto-default would let this button take Enter from Close while it has the focus.
  btnRequestSupport->setAutoDefault(false);
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnRequestSupport);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1, 1);
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addLayout(buttons);

  connect(btnRequestSupport, &QPushButton::clicked, this, [this] {
    // The QPointer turns null if the request window is destroyed first, so the click then does
    // nothing, as with a null request.
    if (request_) request_->show();
  });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

}  // namespace tolvenik::repair
