/*
 * Asks how much of a table to extract and where to send it, keeping the choices in a
 * TExtractTableState rather than in the widgets. Each user step passes a mode or an edit's text to
 * the state and then calls ShowState, which writes the resulting texts and enabled flags back.
 * Programmatic text changes would raise the same signals as typing, so ShowState blocks them and
 * LastPercentChanged has its own guard. Callers set the table with SetTableInfo and read the
 * result from the state after the window closes.
 */
#include "ufmExtractTable.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "uDigitsOnly.h"

namespace tolvenik::extractor {

namespace {

// Room for a page number of ten digits.
constexpr int kNumberEditWidth = 80;

QLineEdit* NumberEdit(const char* name, const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QLatin1String(name));
  desktop::AcceptDigitsOnly(edit);
  edit->setFixedWidth(kNumberEditWidth);
  return edit;
}

QLabel* Label(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// Blocking the signals stops textChanged from calling the handler that is just showing its result.
// Equal text is left alone because setText would move the cursor to the end while the user types.
// The blocker restores the signals when the function returns.
void SetTextQuietly(QLineEdit* edit, const QString& text) {
  if (edit->text() == text) return;
  const QSignalBlocker quiet(edit);
  edit->setText(text);
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

TfmExtractTable::TfmExtractTable(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmExtractTable"));
  setWindowTitle(QStringLiteral("Please confirm"));

  laYouAreAbout = Label("laYouAreAbout", QStringLiteral("You are about to extract table:"), this);
  laTableName = Label("laTableName", QString(), this);
  QFont bold = laTableName->font();
  bold.setBold(true);
  laTableName->setFont(bold);

  gbExtractMode = new QGroupBox(QStringLiteral("Please, select extract mode"), this);
  gbExtractMode->setObjectName(QStringLiteral("gbExtractMode"));
  rbExtractAll = new QRadioButton(QStringLiteral("Extract all available data from the table"), gbExtractMode);
  rbExtractAll->setObjectName(QStringLiteral("rbExtractAll"));
  rbExtractFromPage = new QRadioButton(QStringLiteral("Extract records from page"), gbExtractMode);
  rbExtractFromPage->setObjectName(QStringLiteral("rbExtractFromPage"));
  edPageNo = NumberEdit("edPageNo", QStringLiteral("1"), gbExtractMode);
  laToTheEnd = Label("laToTheEnd", QStringLiteral("to the end of the table"), gbExtractMode);
  rbExtractLastNp = new QRadioButton(QStringLiteral("Extract last"), gbExtractMode);
  rbExtractLastNp->setObjectName(QStringLiteral("rbExtractLastNp"));
  edLastPercent = NumberEdit("edLastPercent", QStringLiteral("100"), gbExtractMode);
  laPercentOfPages = Label("laPercentOfPages", QStringLiteral("% of existing pages; i.e. from page #"), gbExtractMode);
  edPageNoRecalc = NumberEdit("edPageNoRecalc", QStringLiteral("1"), gbExtractMode);
  // Shows a start page worked out by the state; the user can select and copy it but not type in
  // it.
  edPageNoRecalc->setReadOnly(true);
  modes_ = new QButtonGroup(this);
  // The mode's numeric value serves as the button's id, so the group can be matched to
  // TExtractMode without a table.
  modes_->addButton(rbExtractAll, static_cast<int>(TExtractMode::All));
  modes_->addButton(rbExtractFromPage, static_cast<int>(TExtractMode::FromPage));
  modes_->addButton(rbExtractLastNp, static_cast<int>(TExtractMode::LastPercent));
  // ShowState does not touch the radio buttons, so the first choice is marked here. setChecked
  // does not emit clicked, hence ModeClicked does not run for it.
  rbExtractAll->setChecked(true);

  auto* modes = new QGridLayout(gbExtractMode);
  modes->addWidget(rbExtractAll, 0, 0, 1, 5);
  modes->addWidget(rbExtractFromPage, 1, 0);
  modes->addWidget(edPageNo, 1, 1);
  modes->addWidget(laToTheEnd, 1, 2, 1, 3);
  modes->addWidget(rbExtractLastNp, 2, 0);
  modes->addWidget(edLastPercent, 2, 1);
  modes->addWidget(laPercentOfPages, 2, 2);
  modes->addWidget(edPageNoRecalc, 2, 3);
  modes->setColumnStretch(4, 1);

  btOk = new QPushButton(QStringLiteral("Export to"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btExportToManual = new QPushButton(QStringLiteral("Manual select destination table and export data"), this);
  btExportToManual->setObjectName(QStringLiteral("btExportToManual"));
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto* table = new QHBoxLayout;
  table->addWidget(laYouAreAbout);
  table->addWidget(laTableName, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOk);
  buttons->addWidget(btExportToManual);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(table);
  layout->addWidget(gbExtractMode);
  layout->addLayout(buttons);
  // The window follows its contents and cannot be resized by hand. It widens when SetTableInfo
  // puts a long table name on the button.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(rbExtractAll, &QRadioButton::clicked, this, [this] { ModeClicked(TExtractMode::All); });
  connect(rbExtractFromPage, &QRadioButton::clicked, this, [this] { ModeClicked(TExtractMode::FromPage); });
  connect(rbExtractLastNp, &QRadioButton::clicked, this, [this] { ModeClicked(TExtractMode::LastPercent); });
  connect(edPageNo, &QLineEdit::textChanged, this, [this] { PageNoChanged(); });
  connect(edLastPercent, &QLineEdit::textChanged, this, [this] { LastPercentChanged(); });
  // Both edits share one handler, which is why that handler has to stop its own repeat call.
  connect(edPageNoRecalc, &QLineEdit::textChanged, this, [this] { LastPercentChanged(); });
  connect(btOk, &QPushButton::clicked, this, [this] { CloseWith(false); });
  connect(btExportToManual, &QPushButton::clicked, this, [this] { CloseWith(true); });
  // Escape rejects through QDialog itself.
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Brings the edits and buttons in line with the state's starting values before anything is
  // clicked.
  ShowState();
}

// For relation CUSTOMER with id 128 the label reads "CUSTOMER" (Relation ID=128), quotes included.
// The page count goes to the state, which works out the pages.
void TfmExtractTable::SetTableInfo(const QString& relationName, int relationId, const QString& targetTableName,
                                   int pageCount) {
  state_.SetPageCount(pageCount);
  laTableName->setText(Quoted(relationName) + QStringLiteral(" (Relation ID=") + QString::number(relationId) +
                       QLatin1Char(')'));
  const QString exportTo = QStringLiteral("Export to ") + Quoted(targetTableName);
  btOk->setText(exportTo);
  btOk->setToolTip(exportTo);
}

// The state decides which edit belongs to the mode; ShowState then enables or disables the edits
// accordingly.
void TfmExtractTable::ModeClicked(TExtractMode mode) {
  state_.ClickMode(mode);
  ShowState();
}

// The state may hold a different text from the one typed. ShowState puts its version into the edit
// without running this handler again.
void TfmExtractTable::PageNoChanged() {
  state_.PageNoChanged(edPageNo->text());
  ShowState();
}

void TfmExtractTable::LastPercentChanged() {
  // The handler shows the start page in the display, whose change runs the handler again.
  if (inLastPercentChanged_) return;
  // Typing in the percentage edit sets the flag, updates the state and writes the start page. If
  // that text differs, its signal enters this method a second time and returns at the check above.
  // ShowState then finds the display already equal and leaves it alone.
  inLastPercentChanged_ = true;
  state_.LastPercentChanged(edLastPercent->text());
  edPageNoRecalc->setText(state_.PageNoRecalcText());  // its change signal comes back here and stops
  ShowState();
  // Must be reset on the way out, or later edits of the percentage would be ignored.
  inLastPercentChanged_ = false;
}

// The state is told of the closing before accept, so StartPage and ExportToManual are settled when
// the caller's exec returns. The flag separates the two closing buttons, since both end with the
// same accepted result.
void TfmExtractTable::CloseWith(bool manual) {
  state_.Close(manual);
  ShowState();
  accept();
}

// Runs after every user step and overwrites the edits, so a value that should last has to be in
// the state first. Both closing buttons share one flag and are therefore enabled or disabled
// together.
void TfmExtractTable::ShowState() {
  SetTextQuietly(edPageNo, state_.PageNoText());
  SetTextQuietly(edLastPercent, state_.LastPercentText());
  SetTextQuietly(edPageNoRecalc, state_.PageNoRecalcText());
  edPageNo->setEnabled(state_.PageNoEnabled());
  edLastPercent->setEnabled(state_.LastPercentEnabled());
  btOk->setEnabled(state_.CloseEnabled());
  btExportToManual->setEnabled(state_.CloseEnabled());
}

}  // namespace tolvenik::extractor
