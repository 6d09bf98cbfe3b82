/*
 * Lets the user pick a target table in an embedded table browser and confirm that rows are to be
 * appended to it. A click in the browser, or SelectTable from code, leads to ShowSelectedTable,
 * which copies the browser's selection into selectedTable_, the label and the state of the button.
 * Confirming accepts the dialog, and every accept or reject passes through done, which closes the
 * browser's content first.
 */
#include "ufmExportData.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "seams/uEngineInterfaces.h"
#include "uGuard.h"
#include "uPrompts.h"
#include "ufrDBExplorer.h"

namespace tolvenik::extractor {

namespace {

// Room for the browser's list next to a grid of a few columns.
constexpr int kDefaultWidth = 760;
constexpr int kDefaultHeight = 480;

}  // namespace

TfmExportData::TfmExportData(QWidget* owner, TdmData* data, TTargetConnection* database) : QDialog(owner) {
  setObjectName(QStringLiteral("fmExportData"));
  setWindowTitle(QStringLiteral("Export Table Data"));

  gbAvailableTables = new QGroupBox(QStringLiteral("Available tables (in database)"), this);
  gbAvailableTables->setObjectName(QStringLiteral("gbAvailableTables"));
  frDBExplorer1 = new TfrDBExplorer(data, gbAvailableTables);
  frDBExplorer1->setObjectName(QStringLiteral("frDBExplorer1"));
  auto* tables = new QVBoxLayout(gbAvailableTables);
  tables->addWidget(frDBExplorer1);

  laSelectedTableName = new QLabel(this);
  laSelectedTableName->setObjectName(QStringLiteral("laSelectedTableName"));
  QFont bold = laSelectedTableName->font();
  bold.setBold(true);
  laSelectedTableName->setFont(bold);
  laSelectedTableName->setTextFormat(Qt::PlainText);
  btOk = new QPushButton(QStringLiteral("Append to table"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  // Stays off until ShowSelectedTable finds a table selected.
  btOk->setEnabled(false);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(laSelectedTableName, 1);
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbAvailableTables, 1);
  layout->addLayout(buttons);
  resize(kDefaultWidth, kDefaultHeight);

  // The browser has run its own handler when it tells of the click; only the selection follows here.
  connect(frDBExplorer1, &TfrDBExplorer::TableListClicked, this,
          [this] { desktop::RunGuarded(this, [this] { ShowSelectedTable(); }); });
  connect(btOk, &QPushButton::clicked, this, [this] { desktop::RunGuarded(this, [this] { btOkClick(); }); });
  // Escape rejects through QDialog itself.
  connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });

  laSelectedTableName->clear();
  // Comes last, when the label, the button and the connections that react to the browser all
  // exist.
  frDBExplorer1->SetDatabase(database);
}

// Keeps the name as the browser returns it for the caller and shows a separate display form. An
// empty name switches the button off again.
void TfmExportData::ShowSelectedTable() {
  selectedTable_ = frDBExplorer1->GetSelectedTable();
  laSelectedTableName->setText(frDBExplorer1->DisplayName(selectedTable_));
  btOk->setEnabled(!selectedTable_.empty());
}

// The browser's handler runs first so that the selection read afterwards is the new one.
void TfmExportData::frDBExplorer1lbAvTablesClick() {
  frDBExplorer1->lbAvTablesClick();
  ShowSelectedTable();
}

// A negative result means the table is not listed; the earlier selection then stays in force.
bool TfmExportData::SelectTable(const std::string& name) {
  if (frDBExplorer1->SelectTable(name) < 0) return false;
  ShowSelectedTable();
  return true;
}

// Answering no leaves the window open with the same table selected, so another can be picked.
void TfmExportData::btOkClick() {
  const QString question = QStringLiteral("Dou you want to save data into table \"") +
                           frDBExplorer1->DisplayName(selectedTable_) + QStringLiteral("\"?");
  if (desktop::Prompts().AskYesNo(this, question, QString::fromStdString(ApplicationTitle()))) accept();
}

void TfmExportData::btCancelClick() { reject(); }

// QDialog's accept and reject both end here, as do Escape and the window's close button, so one
// override covers each way of closing.
void TfmExportData::done(int result) {
  // The browser's cursor and its read transaction end with the window, before the rows are written.
  frDBExplorer1->CloseContent();
  QDialog::done(result);
}

}  // namespace tolvenik::extractor
