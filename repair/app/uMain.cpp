/*
 * Turns the user's actions into controller calls, and the controller's calls back into changes of
 * the controls. Open, diagnose, repair and close run through RunGuarded, while progress, texts,
 * enabled commands and panel states come back through the setters near the end. The constructor
 * builds actions and controls before the controller, which receives this window, and the
 * destructor drops the controller first. SetWindows supplies the secondary windows later, and each
 * use checks its pointer for null. Names and texts are converted between the controller's strings
 * and QString here.
 */
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "uAboutBox.h"
#include "uFinalSteps.h"
#include "uGuard.h"
#include "uLogForm.h"
#include "uProcedureGridModel.h"
#include "uProgressMath.h"
#include "uPrompts.h"
#include "uRequestSupport.h"
#include "uSupportMail.h"
#include "uTextCodec.h"
#include "ufmOpen.h"

namespace tolvenik::repair {

namespace {

QAction* Action(const QString& text, const char* name, QObject* parent, const QString& hint = {}) {
  auto* action = new QAction(text, parent);
  action->setObjectName(QLatin1String(name));
  if (!hint.isEmpty()) action->setToolTip(hint);
  return action;
}

// A log memo that keeps its latest line in view when it loses height (a panel appears beside it):
// at the end before, at the end after, so the lines that follow are followed too.
class TLogMemo final : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollBar* bar = verticalScrollBar();
    // Read before the base class handles the resize, which can change the scroll range. At 40 of
    // 40, a memo that loses 5 lines gets a maximum of 45 and is moved there; at 30 it is left
    // alone.
    const bool atEnd = bar->value() >= bar->maximum();
    QPlainTextEdit::resizeEvent(event);
    if (atEnd) bar->setValue(bar->maximum());
  }
};

QPlainTextEdit* Memo(const char* name, QWidget* parent) {
  auto* memo = new TLogMemo(parent);
  memo->setObjectName(QLatin1String(name));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  return memo;
}

}  // namespace

TfmMain::TfmMain(const QString& supportEmail, QWidget* parent) : QMainWindow(parent), supportEmail_(supportEmail) {
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(QLatin1String(kRepairTitle));
  resize(860, 640);
  BuildActions();
  BuildControls();
  // Made last, because it receives this window, whose setters use the controls built above. The
  // command connections made earlier look controller_ up only when triggered, so they do not need
  // it yet.
  controller_ = std::make_unique<TRepairController>(*this, desktop::ToAnsi(supportEmail_), this);
}

TfmMain::~TfmMain() {
  // The database goes before the controls its log lines would reach.
  controller_.reset();
  // Override cursors form an application-wide stack; an entry left pushed would outlive this
  // window.
  if (waitCursor_) QApplication::restoreOverrideCursor();
}

// Several commands have one action on the toolbar and another in the menu. Such twins are
// connected here together and enabled together in SetCommands, so a new one has to be added in
// both places.
void TfmMain::BuildActions() {
  tbOpenSingle = Action(QStringLiteral("Open"), "tbOpenSingle", this, QStringLiteral("Open single-volume database"));
  tbDiagnose = Action(QStringLiteral("Diagnose"), "tbDiagnose", this, QStringLiteral("Diagnose database"));
  tbRepair = Action(QStringLiteral("Repair"), "tbRepair", this, QStringLiteral("Repair database"));
  tbCloseDatabase = Action(QStringLiteral("Close"), "tbCloseDatabase", this, QStringLiteral("Close database"));
  tbreport = Action(QStringLiteral("Report"), "tbreport", this, QStringLiteral("Detailed report"));
  ToolButton2 = Action(QStringLiteral("Contact us"), "ToolButton2", this,
                       QStringLiteral("Contact Vantorell support (send email)"));
  ToolButton1 = Action(QStringLiteral("Exit"), "ToolButton1", this);

  OpenSinglefiledatabase1 = Action(QStringLiteral("Open Single-file database"), "OpenSinglefiledatabase1", this);
  Opendatabase1 = Action(QStringLiteral("&Open multi-file database"), "Opendatabase1", this);
  Diagnose1 = Action(QStringLiteral("&Diagnose"), "Diagnose1", this);
  diagnoseandrepair = Action(QStringLiteral("Diagnose and &Repair"), "diagnoseandrepair", this);
  Closedatabase1 = Action(QStringLiteral("&Close database"), "Closedatabase1", this);
  Exit1 = Action(QStringLiteral("E&xit"), "Exit1", this);
  DebugLog = Action(QStringLiteral("&Detailed log"), "DebugLog", this);
  RequestVantorellSupport1 = Action(QStringLiteral("Request Vantorell Support"), "RequestVantorellSupport1", this);
  // Set once, here: the command writes to this address and has no use without one. SetCommands
  // does not touch it.
  RequestVantorellSupport1->setEnabled(!supportEmail_.isEmpty());
  About1 = Action(QStringLiteral("About"), "About1", this);

  auto* toolbar = addToolBar(QStringLiteral("Commands"));
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (QAction* a : {tbOpenSingle, tbDiagnose, tbRepair, tbCloseDatabase, tbreport, ToolButton2, ToolButton1})
    toolbar->addAction(a);

  QMenu* database = menuBar()->addMenu(QStringLiteral("Database"));
  database->addAction(OpenSinglefiledatabase1);
  database->addAction(Opendatabase1);
  database->addSeparator();
  database->addAction(Diagnose1);
  database->addAction(diagnoseandrepair);
  database->addSeparator();
  database->addAction(Closedatabase1);
  database->addSeparator();
  database->addAction(Exit1);
  menuBar()->addAction(DebugLog);
  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  help->addAction(RequestVantorellSupport1);
  help->addAction(About1);

  for (QAction* a : {tbOpenSingle, OpenSinglefiledatabase1})
    connect(a, &QAction::triggered, this, [this] { desktop::RunGuarded(this, [this] { OpenSingleFileDatabase(); }); });
  connect(Opendatabase1, &QAction::triggered, this,
          [this] { desktop::RunGuarded(this, [this] { OpenMultiFileDatabase(); }); });
  for (QAction* a : {tbDiagnose, Diagnose1})
    connect(a, &QAction::triggered, this, [this] { Guarded(&TRepairController::RunDiagnose); });
  // The toolbar button and the menu entry are not twins here: one runs RunRepair, the other
  // DiagnoseAndRepair, though commands.repair enables both.
  connect(tbRepair, &QAction::triggered, this, [this] { Guarded(&TRepairController::RunRepair); });
  connect(diagnoseandrepair, &QAction::triggered, this, [this] { Guarded(&TRepairController::DiagnoseAndRepair); });
  for (QAction* a : {tbCloseDatabase, Closedatabase1})
    connect(a, &QAction::triggered, this, [this] { Guarded(&TRepairController::CloseDatabase); });
  for (QAction* a : {tbreport, DebugLog}) connect(a, &QAction::triggered, this, &TfmMain::ShowLog);
  // The toolbar opens the request window, while the Help entry below hands the address straight to
  // OpenSupportMail.
  connect(ToolButton2, &QAction::triggered, this, &TfmMain::ShowSupportRequest);
  connect(RequestVantorellSupport1, &QAction::triggered, this, &TfmMain::RequestVantorellSupport);
  connect(About1, &QAction::triggered, this, &TfmMain::ShowAbout);
  // Exit goes through closeEvent, so the controller can still refuse it.
  for (QAction* a : {ToolButton1, Exit1}) connect(a, &QAction::triggered, this, &QWidget::close);
}

// The important panel and the final-steps panel start hidden and take no space in the layout. When
// one appears, memoLog, the only item with a stretch, gives up the height; that is the resize
// TLogMemo handles.
void TfmMain::BuildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);

  gridModel_ = new TProcedureGridModel(this);
  sgProcList = new QTableView(central);
  sgProcList->setObjectName(QStringLiteral("sgProcList"));
  sgProcList->setModel(gridModel_);
  sgProcList->verticalHeader()->hide();
  sgProcList->setSelectionMode(QAbstractItemView::NoSelection);
  sgProcList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgProcList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  sgProcList->setColumnWidth(TProcedureGridModel::kFixedColumn, 20);
  sgProcList->setColumnWidth(TProcedureGridModel::kNameColumn, 460);
  sgProcList->setColumnWidth(TProcedureGridModel::kStatusColumn, 70);
  sgProcList->horizontalHeader()->setStretchLastSection(true);
  const int rowHeight = sgProcList->verticalHeader()->defaultSectionSize();
  // Five rows, the header and 4 spare pixels: rows of 30 and a header of 24 give 178. A longer
  // list scrolls.
  sgProcList->setFixedHeight(rowHeight * 5 + sgProcList->horizontalHeader()->sizeHint().height() + 4);

  panImportntRep = new QWidget(central);
  panImportntRep->setObjectName(QStringLiteral("panImportntRep"));
  memoEstimation = Memo("memoEstimation", panImportntRep);
  // Without an address the hint names none (no empty brackets).
  QString hint = QStringLiteral("If you see any messages here please contact Vantorell support");
  if (!supportEmail_.isEmpty()) hint += QStringLiteral(" (") + supportEmail_ + QStringLiteral(")");
  memoEstimation->setToolTip(hint);
  memoEstimation->setFixedHeight(rowHeight * 3);
  auto* importantLayout = new QVBoxLayout(panImportntRep);
  importantLayout->setContentsMargins(0, 0, 0, 0);
  auto* importantLabel = new QLabel(QStringLiteral("Important messages:"), panImportntRep);
  QFont bold = importantLabel->font();
  bold.setBold(true);
  importantLabel->setFont(bold);
  importantLayout->addWidget(importantLabel);
  importantLayout->addWidget(memoEstimation);
  panImportntRep->hide();

  edCurrLog = new QLineEdit(central);
  edCurrLog->setObjectName(QStringLiteral("edCurrLog"));
  edCurrLog->setReadOnly(true);
  auto* currentLabel = new QLabel(QStringLiteral("Current:"), central);
  currentLabel->setBuddy(edCurrLog);
  auto* currentRow = new QHBoxLayout;
  currentRow->addWidget(currentLabel);
  currentRow->addWidget(edCurrLog, 1);

  lblCurrent = new QLabel(central);
  lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
  lblCurrent->setMinimumWidth(200);
  pbTable = new QProgressBar(central);
  pbTable->setObjectName(QStringLiteral("pbTable"));
  // A fixed percent range, because QProgressBar counts in int while SetMaximum and SetPosition
  // take 64-bit values.
  pbTable->setRange(0, 100);
  pbTable->setValue(0);
  pbTable->setMaximumHeight(14);
  pbTable->setTextVisible(false);
  auto* tableRow = new QHBoxLayout;
  tableRow->addWidget(lblCurrent);
  tableRow->addWidget(pbTable, 1);

  memoLog = Memo("memoLog", central);

  panWhatNext = new QWidget(central);
  panWhatNext->setObjectName(QStringLiteral("panWhatNext"));
  Button1 = new QPushButton(QStringLiteral("Final steps  >>"), panWhatNext);
  Button1->setObjectName(QStringLiteral("Button1"));
  auto* whatNextLayout = new QHBoxLayout(panWhatNext);
  whatNextLayout->setContentsMargins(0, 0, 0, 0);
  whatNextLayout->addStretch();
  whatNextLayout->addWidget(Button1);
  panWhatNext->hide();
  connect(Button1, &QPushButton::clicked, this, &TfmMain::ShowFinalSteps);

  auto* layout = new QVBoxLayout(central);
  layout->addWidget(sgProcList);
  layout->addWidget(panImportntRep);
  layout->addLayout(currentRow);
  layout->addLayout(tableRow);
  layout->addWidget(memoLog, 1);
  layout->addWidget(panWhatNext);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  statusBar()->addWidget(ProgressBar1, 1);
}

void TfmMain::SetWindows(const TRepairWindows& windows) {
  windows_ = windows;
  // The log window keeps this pointer and reads the memo at each save, so the memo must still
  // exist then.
  if (windows_.log) windows_.log->SetImportantSource(memoEstimation);
}

// Takes a member function so that one wrapper serves diagnose, repair and close. The open commands
// ask for files first and call RunGuarded themselves.
void TfmMain::Guarded(void (TRepairController::*command)()) {
  desktop::RunGuarded(this, [this, command] { (controller_.get()->*command)(); });
}

std::optional<int> TfmMain::FormShow(const std::vector<std::string>& arguments) {
  return controller_->RunBatch(arguments);
}

void TfmMain::OpenSingleFileDatabase() {
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("Open single volume database(i.e., it contains only 1 file)");
  request.filter = QLatin1String(kOpenDialogFilter);
  // Trimmed, so a name of nothing but blanks counts as Cancel.
  const QString fileName = desktop::Prompts().PickOpenFile(this, request).trimmed();
  if (fileName.isEmpty()) return;
  // A single file is passed as a list of one, the same form the multi-file command uses.
  controller_->OpenDatabase({desktop::ToFileName(fileName)});
}

void TfmMain::OpenMultiFileDatabase() {
  // The null test comes first, so without an open window the command acts like Cancel.
  if (windows_.open == nullptr || windows_.open->exec() != QDialog::Accepted) return;
  const std::vector<std::string> files = windows_.open->GetFileList();
  if (files.empty()) return;
  // Reached only with files chosen, so a cancelled or empty selection leaves the panel as it
  // stood.
  SetWhatNextVisible(false);
  controller_->OpenDatabase(files);
}

void TfmMain::ShowLog() {
  if (windows_.log == nullptr) return;
  // Shown without blocking, so the log can stay open beside the main window; raise brings it
  // forward when it is already open but covered.
  windows_.log->show();
  windows_.log->raise();
}

// Unlike the log, this window runs modally: the call returns only when it is closed.
void TfmMain::ShowSupportRequest() {
  if (windows_.request) windows_.request->exec();
}

void TfmMain::RequestVantorellSupport() {
  (void)desktop::OpenSupportMail(supportEmail_, QLatin1String(kMenuSupportSubject));
}

void TfmMain::ShowFinalSteps() {
  if (windows_.finalSteps) windows_.finalSteps->exec();
}

void TfmMain::ShowAbout() {
  if (windows_.about) windows_.about->exec();
}

// The log, support and about actions are left out and keep their state, so the log stays reachable
// while commands are disabled.
void TfmMain::SetCommands(const TRepairCommands& commands) {
  for (QAction* a : {tbOpenSingle, OpenSinglefiledatabase1, Opendatabase1}) a->setEnabled(commands.open);
  for (QAction* a : {tbDiagnose, Diagnose1}) a->setEnabled(commands.diagnose);
  for (QAction* a : {tbRepair, diagnoseandrepair}) a->setEnabled(commands.repair);
  for (QAction* a : {tbCloseDatabase, Closedatabase1}) a->setEnabled(commands.close);
  for (QAction* a : {ToolButton1, Exit1}) a->setEnabled(commands.exit);
}

void TfmMain::ShowProcedureGrid(ProcedureListKind kind, const std::vector<std::string>& names) {
  QStringList rows;
  for (const std::string& name : names) rows << desktop::FromAnsi(name);
  gridModel_->SetList(QLatin1String(ProcedureListCaption(kind)), rows);
}

void TfmMain::SetImportantPanelVisible(bool visible) { panImportntRep->setVisible(visible); }

void TfmMain::SetWhatNextVisible(bool visible) { panWhatNext->setVisible(visible); }

void TfmMain::SetWaitCursor(bool wait) {
  // Qt stacks override cursors, so two pushes would need two restores. Skipping a repeated request
  // keeps at most one entry from this window: true, true, false leaves the stack as it began.
  if (wait == waitCursor_) return;
  waitCursor_ = wait;
  if (wait)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

bool TfmMain::ConfirmRepair(const std::string& text) {
  QString shown = desktop::FromAnsi(text);
  // Each carriage return becomes a line feed, so two parts joined by one are shown on two lines.
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return desktop::Prompts().AskOkCancel(this, shown, QLatin1String(kRepairTitle));
}

// Runs pending events in the middle of a command, so clicks and close requests can arrive before
// it returns. The enabled state from SetCommands and the answer of RequestClose decide what they
// can start.
void TfmMain::ProcessMessages() { QCoreApplication::processEvents(); }

// Takes the same path as a close by the user, so closeEvent asks RequestClose here too.
void TfmMain::CloseWindow() { close(); }

void TfmMain::ResetProgress() { ProgressBar1->setValue(0); }

void TfmMain::SetProgress(double min, double max, double position) {
  ProgressBar1->setValue(desktop::ProgressPercent(min, max, position));
}

void TfmMain::SetMaximum(uint64_t maximum) {
  // Has to be set before a table's positions are reported, since SetPosition scales against it.
  tableMaximum_ = maximum;
  pbTable->setValue(0);
}

void TfmMain::SetPosition(uint64_t position) {
  pbTable->setValue(desktop::ProgressPercent(0, static_cast<long double>(tableMaximum_),
                                             static_cast<long double>(position)));
}

void TfmMain::SetCurrentText(const std::string& text) { lblCurrent->setText(desktop::FromAnsi(text)); }

void TfmMain::closeEvent(QCloseEvent* event) {
  // Asked before anything closes: on a refusal this window and the others stay as they were, and
  // ignore tells Qt to keep the window open.
  if (controller_ && !controller_->RequestClose()) {
    event->ignore();
    return;
  }
  // The program ends with its main window.
  for (QWidget* w : std::initializer_list<QWidget*>{windows_.log, windows_.finalSteps, windows_.request})
    if (w) w->close();
  QMainWindow::closeEvent(event);
}

}  // namespace tolvenik::repair
