/*
 * Runs the main window: it opens a damaged database, lists its relations, sequences, indices and
 * page counts, and drives the target database the data is exported to. The constructor builds the
 * actions and widgets under object names, and later code finds many of them again by those names.
 * Opening a source goes from files to volumes, then to lowest_, then to highest_, which is given a
 * bare pointer to lowest_, so highest_ is always released first. Commands get their enabled state
 * from UpdateActionStates, which has to run after a change of source or target and does nothing
 * until SetDataModule has supplied a data module. Status texts let window messages run in the
 * middle of an open, and opening_ holds back a second open or a close until it ends.
 */
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>

#include "base/uZTConvertFn.h"
#include "census/uLowestDBStructure.h"
#include "file/uGDBFile.h"
#include "seams/uFileNames.h"
#include "uHighestDBStructure.h"
#include "seams/uZtLogger2.h"
#include "uData.h"
#include "uDigitsOnly.h"
#include "uGuard.h"
#include "uProgressMath.h"
#include "uPrompts.h"
#include "uPageSummaryModel.h"
#include "uStartup.h"
#include "uTextCodec.h"
#include "uWaitCursor.h"
#include "uActionStates.h"
#include "uConstraintItem.h"
#include "uBusyScope.h"
#include "uSqlHighlighter.h"
#include "ufmAbout.h"
#include "ufmOpen.h"
#include "ufmPleaseWait.h"
#include "uScriptRunner.h"
#include "ufrDBExplorer.h"
#include "uDataPreview.h"
#include "ufrDataPreview.h"
#include "ufrDstDBPages.h"
#include "ufrTextViewer.h"

namespace tolvenik::extractor {

namespace {

using desktop::DigitsOnlyEdit;

// The state is set before a caller connects anything, so the starting value fires no handler. A
// widget that depends on the box must therefore be given its matching starting state by hand.
QCheckBox* CheckBox(const char* name, const QString& caption, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  box->setChecked(checked);
  return box;
}

// Returns its argument so that creating and naming fit into one expression. The result is a plain
// QWidget pointer even for a group box; code that needs the real type gets it back with findChild.
QWidget* Named(QWidget* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// These bounds are both the range the two date edits accept and their starting values, so
// untouched limits span the years 100 to 9999.
const QDate kMinDate(100, 1, 1);
const QDate kMaxDate(9999, 12, 31);

}  // namespace

// The actions come first, because the menus and the tool bar look them up by object name and use
// the result unchecked. No data module exists for the window yet, so the commands other than Exit
// stay disabled.
TfmMain::TfmMain(TMainEnvironment environment) : env_(std::move(environment)) {
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(QString::fromLatin1(kApplicationTitle));  // until a source opens
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildBody();
  BuildStatusBar();
  resize(1100, 720);
}

TfmMain::~TfmMain() {
  // The busy hooks capture this window and its log view and are held outside it; left in place
  // they would call into a destroyed object.
  desktop::TBusyScope::SetHooks({}, {});
  // The relation grid sizes its columns from its rows: it lets go of them before they go, quietly.
  quietRowChange_ = true;
  // The members, and with them the rows of relList_, are destroyed before the child widgets, which
  // Qt deletes in the base class's destructor. Clearing the model can change the current row,
  // hence the quiet flag first.
  if (dbgRelList_ != nullptr) dbgRelList_->setModel(nullptr);
}

// The object name is the key for everything later: findChild, the served_ set and the computed
// states all use it. The window is the parent, so it owns the action and findChild can reach it.
QAction* TfmMain::Action(const char* name, const QString& caption) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QLatin1String(name));
  action->setEnabled(false);  // commands start disabled; the action states enable them
  return action;
}

// Connects a command to its handler and records it in served_. UpdateActionStates enables a
// command only when it is in that set, so an action without a Serve call stays grey even when the
// state would allow it. The action must exist already, as the lookup is not checked.
void TfmMain::Serve(const char* name, const std::function<void()>& handler) {
  auto* action = findChild<QAction*>(QLatin1String(name));
  served_.insert(action->objectName());
  connect(action, &QAction::triggered, this, [this, handler] { desktop::RunGuarded(this, handler); });
}

// Creates the commands, then attaches the handlers; ServeExtractionCommands attaches further ones
// at the end. Exit goes its own way: it is connected directly, is not in served_ and closes the
// window through closeEvent.
void TfmMain::BuildActions() {
  Action("acWizard", QStringLiteral("&Wizard..."));
  Action("acOpenSingleFileDB", QStringLiteral("&Open corrupted database"))
      ->setToolTip(QStringLiteral("Open corrupted single-file database"));
  Action("acOpenMultiFileDB", QStringLiteral("O&pen corrupted multi-file database"));
  Action("acCloseDB", QStringLiteral("&Close corrupted database"));
  QAction* exit = Action("acExit", QStringLiteral("&Exit"));
  exit->setIconText(QStringLiteral("Exi&t"));
  // Exit has to work before a data module exists, when UpdateActionStates returns without touching
  // any action.
  exit->setEnabled(true);
  connect(exit, &QAction::triggered, this, [this] { close(); });
  Action("acConnecttoDB", QStringLiteral("C&onnect to DB"));
  Action("acCreateNewDB", QStringLiteral("Create &New DB"));
  Action("acRunScript", QStringLiteral("&Run Script..."));
  Action("acDisconnect", QStringLiteral("&Disconnect"));
  Action("acUseExtMetadata", QStringLiteral("Use &External metadata"))->setCheckable(true);
  Action("acExtractAndUse", QStringLiteral("E&xtract and use own metadata"));
  Action("acExportStructure", QStringLiteral("Export &Structure"));
  Action("acExtractCurrent", QStringLiteral("Extract &Current"));
  Action("acExtractAll", QStringLiteral("Extract &All tables"));
  Action("acExtractAllBlobs", QStringLiteral("Extract all &BLOB as files"));
  Action("acUpdateGenerators", QStringLiteral("&Update generators (sequences) into DB"));
  Action("acExtractGenerators", QStringLiteral("Extract generators (sequences) into script"));
  Action("acExtractRDBFormats", QStringLiteral("Ex&tract blobs of RDB$FORMATS"));
  Action("acExtractAllMetadata", QStringLiteral("Extract &Metadata"));
  Action("acAbout", QStringLiteral("&About"));
  Serve("acWizard", [this] { acWizardExecute(); });
  Serve("acCloseDB", [this] { CloseDatabase(); });
  Serve("acOpenSingleFileDB", [this] { acOpenSingleFileDBExecute(); });
  Serve("acOpenMultiFileDB", [this] { acOpenMultiFileDBExecute(); });
  Serve("acAbout", [this] {
    TfmAbout about(env_.copyrightLine, QString::fromStdString(ApplicationTitle()), this);
    about.exec();
  });
  // Created ahead of its Serve call below, which finds it by name.
  Action("acRefreshSequences", QStringLiteral("Refresh sequences values "));
  Serve("acConnecttoDB", [this] {
    if (!ConnectTargetDatabase(false, QStringLiteral("Connection to the target database"))) return;
    const int destination = pageControl_->indexOf(findChild<QWidget*>(QStringLiteral("tsDatabase")));
    // ConnectTargetDatabase has already run UpdateActionStates, which makes the destination tab
    // visible once a target is connected; the index is therefore good to select here.
    if (pageControl_->isTabVisible(destination)) pageControl_->setCurrentIndex(destination);
  });
  Serve("acCreateNewDB", [this] {
    if (!CreateTargetDatabase(false)) return;
    if (desktop::Prompts().AskYesNo(
            this, QStringLiteral("Do you want to execute any SQL script (in this new database) before export data?"),
            QString::fromStdString(ApplicationTitle()))) {
      auto* runScript = findChild<QAction*>(QStringLiteral("acRunScript"));
      // Going through the action rather than calling the method keeps the enabled state in force:
      // the creation has just updated it, and a disabled command is passed over.
      if (runScript->isEnabled()) runScript->trigger();
    }
  });
  Serve("acDisconnect", [this] {
    if (dmData_ != nullptr) dmData_->Disconnect();
    // Runs after the disconnect on purpose: BindTargetBrowser asks IsConnected and hands the
    // browser null when the target is gone. The state update then hides the destination tab.
    BindTargetBrowser();
    UpdateActionStates();
  });
  // Relies on dmData_ being set; the command is enabled by UpdateActionStates, which does nothing
  // without a data module.
  Serve("acRefreshSequences", [this] { dmData_->FetchSequences(); });
  Serve("acRunScript", [this] { acRunScriptExecute(); });
  Serve("acExtractCurrent", [this] { acExtractCurrentExecute(); });
  Serve("acExtractAll", [this] { acExtractAllExecute(); });
  Serve("acExportStructure", [this] { acExportStructureExecute(); });
  Serve("acUpdateGenerators", [this] { acUpdateGeneratorsExecute(); });
  ServeExtractionCommands();
}

// Swaps the data module the window works with. The old module's hooks are cleared first, since
// they capture this window, then the pages built on the old module are deleted, and only then are
// new pages and hooks made. Call it with null before a module is destroyed, so that nothing here
// refers to it any more.
void TfmMain::SetDataModule(TdmData* data) {
  // The pages hold the data module's hooks: they go before it does.
  if (dmData_ != nullptr) {
    dmData_->OnBeforeDetach = nullptr;
    dmData_->OnReattached = nullptr;
  }
  // The browser sits inside the tables page of these pages, so this delete takes it along as a
  // child; frDBExplorer_ is only cleared afterwards, never deleted by itself.
  delete frDstDBPages_;
  frDstDBPages_ = nullptr;
  frDBExplorer_ = nullptr;
  dmData_ = data;
  // With null the call ends after letting go of the old module, and the destination tab keeps its
  // empty layout for the next one.
  if (data == nullptr) return;
  data->SetUi(&targetUi_);
  auto* destination = findChild<QWidget*>(QStringLiteral("tsDatabase"));
  auto* layout = qobject_cast<QVBoxLayout*>(destination->layout());
  // A widget can have just one layout, so the one made for an earlier data module is used again.
  if (layout == nullptr) {
    layout = new QVBoxLayout(destination);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  // The quoting choice is passed as a function, not as a value, so the pages read the check box at
  // the moment they need it and follow later clicks.
  frDstDBPages_ = new exportui::TfrDstDBPages(*data, [this] { return cbQuoteNames_->isChecked(); }, destination);
  layout->addWidget(frDstDBPages_);
  frDBExplorer_ = new TfrDBExplorer(data, frDstDBPages_->TablesPage());
  frDBExplorer_->setObjectName(QStringLiteral("frDBExplorer"));
  frDstDBPages_->TablesPage()->layout()->addWidget(frDBExplorer_);
  // The browser's open cursor would keep the attachment from detaching.
  data->OnBeforeDetach = [this] {
    if (frDBExplorer_ != nullptr) frDBExplorer_->CloseContent();
  };
  // Attached again, the browser lists the target's tables anew (an operation may have dropped the
  // one it showed) and shows the selected one's rows again.
  data->OnReattached = [this] { BindTargetBrowser(); };
}

// Points the browser at the connected target or, without a connection, at nothing. It reads the
// present state and takes no argument, so it can be called after a success, a failure or a
// disconnect alike.
void TfmMain::BindTargetBrowser() {
  if (frDBExplorer_ == nullptr) return;
  frDBExplorer_->SetDatabase(dmData_ != nullptr && dmData_->IsConnected() ? &dmData_->ExportDataBase() : nullptr);
}

void TfmMain::RefreshDstContent() {
  if (frDBExplorer_ != nullptr) frDBExplorer_->RefreshContent();
}

// Without a data module both this method and CreateTargetDatabase report failure and show nothing.
// dontAsk becomes the quiet flag of the shared path below.
bool TfmMain::ConnectTargetDatabase(bool dontAsk, const QString& caption) {
  if (dmData_ == nullptr) return false;
  return ConnectOrCreateTarget(false, dontAsk, caption);
}

bool TfmMain::CreateTargetDatabase(bool silent) {
  if (dmData_ == nullptr) return false;
  return ConnectOrCreateTarget(true, silent, {});
}

// Packs the version into one number, the major in the high 32 bits and the minor in the low ones,
// so that versions compare as plain integers: major 10 and minor 1 give 42949672961. Zero stands
// for no open source.
std::uint64_t TfmMain::SourceOdsVersion() const {
  if (!IsSourceOpen()) return 0;
  return std::uint64_t{lowest_->GetODSMajor()} << 32 | lowest_->GetODSPair().minor;
}

// Shared path of connecting and creating. Charset, dialect and ODS version are taken from the open
// source; without one they are NONE, 3 and 0. The data module may change the quoting choice, and
// the check box follows it. States and browser are updated on failure too; the result tells
// whether a target is connected.
bool TfmMain::ConnectOrCreateTarget(bool create, bool quiet, const QString& caption) {
  std::string charset = "NONE";
  int dialect = 3;
  std::uint64_t ods = 0;
  if (IsSourceOpen()) {
    highest_->GetDefaultCharset(charset);
    dialect = highest_->GetSQLDialect();
    ods = SourceOdsVersion();
  }
  const QString title = QString::fromStdString(ApplicationTitle());
  const bool externalMetadata = findChild<QAction*>(QStringLiteral("acUseExtMetadata"))->isChecked();
  // The reminder shows for a creation with dialogs, except when a source is open with external
  // metadata. A quiet creation and a plain connect skip it.
  if (create && !quiet && !(IsSourceOpen() && externalMetadata))
    desktop::Prompts().ShowMessage(this,
                                   QStringLiteral("Pay attention!!!\r\nThe database codepage and the SQL dialect of the "
                                                  "source and the target databases must be set properly!"),
                                   title, MessageIcon::Information);
  // A dialog set in targetDialog_ takes precedence; the built-in one is used when none is set.
  const TTargetDialog dialog = targetDialog_ ? targetDialog_ : TargetDialog(this, env_.defaultAdminPassword);
  // Goes in as the box's present state and is compared with it after the call: a difference means
  // that the data module settled on other quoting for this target.
  bool quote = cbQuoteNames_->isChecked();
  const bool ok = create ? dmData_->CreateDatabase(dialog, dialect, charset, quote, ods)
                         : dmData_->LoginToDatabase(dialog, dialect, charset, quote, quiet, ods, caption.toStdString());
  if (quote != cbQuoteNames_->isChecked()) {
    const std::string text = QuoteNamesChangedText(quote);
    EngineLog().Warning(text);
    desktop::Prompts().ShowMessage(nullptr, QString::fromStdString(text), title, MessageIcon::Information);
    suppressQuoteNamesClick_ = true;
    cbQuoteNames_->setChecked(quote);
    suppressQuoteNamesClick_ = false;
    // setChecked does not raise clicked, so the lists would keep the old quoting. This signal,
    // sent after the suppress flag is down again, makes the click handler refill the relation and
    // index lists when a source is open.
    emit cbQuoteNames_->clicked(quote);
  }
  UpdateActionStates();
  // A failed attempt has disconnected whatever was connected before: the browser lets go too.
  BindTargetBrowser();
  if (!ok) return false;
  EngineLog().Info("Connected to database \"" + dmData_->GetDBFileName() + "\"");
  return true;
}

// A null entry in a name list becomes a separator, and a name is looked up among the existing
// actions. Menu entries and tool buttons share one action, so enabling, checking and triggering
// stay the same in both places.
void TfmMain::BuildMenus() {
  const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name == nullptr)
        menu->addSeparator();
      else
        menu->addAction(findChild<QAction*>(QLatin1String(name)));
    }
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("miFile"));
  add(file, {"acWizard", nullptr, "acOpenSingleFileDB", "acOpenMultiFileDB", "acCloseDB", nullptr, "acExit"});
  QMenu* target = menuBar()->addMenu(QStringLiteral("&Export Database"));
  target->setObjectName(QStringLiteral("miExportDatabase"));
  add(target, {"acConnecttoDB", "acCreateNewDB", "acRunScript", nullptr, "acDisconnect"});
  QMenu* extract = menuBar()->addMenu(QStringLiteral("E&xtract/Export"));
  extract->setObjectName(QStringLiteral("miExtractExport"));
  add(extract, {"acUseExtMetadata", "acExtractAndUse", nullptr, "acExportStructure", nullptr, "acExtractCurrent",
                "acExtractAll", "acExtractAllBlobs", nullptr, "acUpdateGenerators", "acExtractGenerators",
                "acExtractRDBFormats", "acExtractAllMetadata"});
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("miHelp"));
  add(help, {"acAbout"});
}

void TfmMain::BuildToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Commands"));
  bar->setObjectName(QStringLiteral("tbMain"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);  // the captions show as tool tips
  const std::initializer_list<std::pair<const char*, QStyle::StandardPixmap>> icons = {
      {"acWizard", QStyle::SP_FileDialogContentsView},  {"acOpenSingleFileDB", QStyle::SP_DialogOpenButton},
      {"acUseExtMetadata", QStyle::SP_FileDialogInfoView}, {"acConnecttoDB", QStyle::SP_DriveNetIcon},
      {"acCreateNewDB", QStyle::SP_FileDialogNewFolder},  {"acRunScript", QStyle::SP_MediaPlay},
      {"acDisconnect", QStyle::SP_BrowserStop},           {"acExportStructure", QStyle::SP_FileDialogDetailedView},
      {"acExtractAll", QStyle::SP_DialogSaveButton},      {"acExtractCurrent", QStyle::SP_ArrowDown},
      {"acExtractGenerators", QStyle::SP_FileDialogListView}, {"acExit", QStyle::SP_DialogCloseButton},
  };
  // The icon is set on the action itself, so it belongs to the menu entry as well. The lookup is
  // not checked: a name in this table must be that of an action BuildActions has made.
  for (const auto& [name, pixmap] : icons) findChild<QAction*>(QLatin1String(name))->setIcon(style()->standardIcon(pixmap));
  const auto add = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name == nullptr)
        bar->addSeparator();
      else
        bar->addAction(findChild<QAction*>(QLatin1String(name)));
    }
  };
  add({"acWizard", nullptr, "acOpenSingleFileDB", nullptr, "acUseExtMetadata", nullptr, "acConnecttoDB",
       "acCreateNewDB", "acRunScript", "acDisconnect", nullptr, "acExportStructure", "acExtractAll",
       "acExtractCurrent", "acExtractGenerators", nullptr, "acExit"});
}

// Builds the source side: at the left the relation list with its options, pop-up menu and status
// line, at the right the tabs that show the chosen relation and the lists of the whole database.
// The handlers below mostly test IsSourceOpen first, because the widgets can be used before a
// database is open.
QWidget* TfmMain::BuildDatabaseTab() {
  auto* tab = Named(new QWidget, "tsRecoveredData");
  auto* split = new QSplitter(Qt::Horizontal, tab);
  split->setObjectName(QStringLiteral("spRelations"));

  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  cbShowAllRels_ =
      CheckBox("cbShowAllRels", QStringLiteral("Show all available relations (include system, temp and views)"), false, left);
  auto* boxes = new QHBoxLayout;
  cbQuoteNames_ = CheckBox("cbQuoteNames", QStringLiteral("Quote Names"), false, left);
  cb32bitGens_ = CheckBox("cb32bitGens", QStringLiteral("32bit generators"), false, left);
  boxes->addWidget(cbQuoteNames_);
  boxes->addWidget(cb32bitGens_);
  boxes->addStretch();
  auto* relList = new QTableView(left);
  relList->setObjectName(QStringLiteral("dbgRelList"));
  relList->setToolTip(QStringLiteral("Double-click to preview data..."));
  // The model works on relList_ itself, so a change of that list has to stand between BeginReset
  // and EndReset, as in FillRelationList and CloseDatabase. The view is the model's parent and
  // owns it.
  relModel_ = new TRelationListModel(relList_, relList);
  relList->setModel(relModel_);
  relList->setSelectionBehavior(QAbstractItemView::SelectRows);
  relList->setSelectionMode(QAbstractItemView::SingleSelection);
  relList->verticalHeader()->hide();
  // Fixed row height from the font: a font 16 pixels high gives rows of 20.
  relList->verticalHeader()->setDefaultSectionSize(relList->fontMetrics().height() + 4);
  relList->setSortingEnabled(true);
  // With sorting enabled, moving the indicator also sorts, so the list starts in ascending order
  // of relation id. FillRelationList puts it back there after a refill.
  relList->horizontalHeader()->setSortIndicator(TRelationListModel::ColId, Qt::AscendingOrder);
  // Every column as wide as its title and its texts; the name takes the rest of the list's width.
  relList->horizontalHeader()->setStretchLastSection(false);
  relList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  relList->horizontalHeader()->setSectionResizeMode(TRelationListModel::ColName, QHeaderView::Stretch);
  // A change of row reloads DDL and preview, which costs reading. The quiet flag lets
  // FillRelationList and the destructor move the current row without that.
  connect(relList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] {
            if (!quietRowChange_) RelationRowChanged();
          });
  // The first click of the pair has already made the row current, so ShowPreview works on the
  // relation that was double-clicked. The tab is turned to after the preview has been asked for.
  connect(relList, &QAbstractItemView::doubleClicked, this, [this] {
    desktop::RunGuarded(this, [this] {
      ShowPreview();
      pcDataPreview_->setCurrentWidget(frDataPreview_);
    });
  });
  dbgRelList_ = relList;
  auto* relStatus = new QStatusBar(left);
  relStatus->setObjectName(QStringLiteral("sbRelations"));
  relStatus->setSizeGripEnabled(false);
  // The last panel gets stretch 1 and takes the spare width; the others stay as wide as their
  // text.
  for (size_t i = 0; i < relationPanels_.size(); ++i) {
    relationPanels_[i] = new QLabel(relStatus);
    relationPanels_[i]->setObjectName(QStringLiteral("sbRelationsPanel%1").arg(i));
    relStatus->addWidget(relationPanels_[i], i == relationPanels_.size() - 1 ? 1 : 0);
  }
  sbRelations_ = relStatus;
  // Connected to clicked and not to toggled: OpenDatabase sets this box with setChecked while the
  // structures are still being built, and the list must not be read at that point.
  connect(cb32bitGens_, &QCheckBox::clicked, this, [this] {
    if (IsSourceOpen()) desktop::RunGuarded(this, [this] { FillSequencesList(); });
  });
  // The pop-up menu of the relation list; its states are set each time before it opens.
  relPopup_ = new QMenu(relList);
  relPopup_->setObjectName(QStringLiteral("pmRelations"));
  auto* refreshPreview = relPopup_->addAction(QStringLiteral("Refresh preview"));
  refreshPreview->setObjectName(QStringLiteral("miRefreshPreview"));
  connect(refreshPreview, &QAction::triggered, this, [this] { desktop::RunGuarded(this, [this] { ShowPreview(); }); });
  auto* viewStructure = relPopup_->addAction(QStringLiteral("View structure"));
  viewStructure->setObjectName(QStringLiteral("miViewStructure"));
  connect(viewStructure, &QAction::triggered, this, [this] { desktop::RunGuarded(this, [this] { ViewStructure(); }); });
  auto* exportCurrent = relPopup_->addAction(QStringLiteral("Export current relation"));
  exportCurrent->setObjectName(QStringLiteral("miExportCurrentRelation"));
  connect(exportCurrent, &QAction::triggered, this, [this] {
    // Passes the request to the main command, so the entry follows the same enabled state and the
    // same handler as the menu and the tool bar.
    auto* action = findChild<QAction*>(QStringLiteral("acExtractCurrent"));
    if (action->isEnabled()) action->trigger();
  });
  connect(relPopup_, &QMenu::aboutToShow, this, [this] { UpdateActionStates(); });
  relList->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scrolling view the position arrives in the coordinates of its viewport, so the viewport
  // does the mapping to the screen; mapping from the view itself would be off by the header.
  connect(relList, &QWidget::customContextMenuRequested, this,
          [this, relList](const QPoint& at) { relPopup_->popup(relList->viewport()->mapToGlobal(at)); });
  // Only a click refills the list. Loading the settings sets the box with setChecked, which raises
  // no clicked signal.
  connect(cbShowAllRels_, &QCheckBox::clicked, this, [this] {
    if (IsSourceOpen()) desktop::RunGuarded(this, [this] { FillRelationList(); });
  });
  connect(cbQuoteNames_, &QCheckBox::clicked, this, [this] {
    // The flag marks the moments in which code sets the box itself; the signal
    // ConnectOrCreateTarget sends comes after the flag is lowered and does pass.
    if (suppressQuoteNamesClick_ || !IsSourceOpen()) return;
    desktop::RunGuarded(this, [this] {
      FillRelationList();
      FillIndicesList();
    });
  });
  leftLayout->addWidget(cbShowAllRels_);
  leftLayout->addLayout(boxes);
  leftLayout->addWidget(relList, 1);
  leftLayout->addWidget(relStatus);

  pcDataPreview_ = new QTabWidget(split);
  pcDataPreview_->setObjectName(QStringLiteral("pcDataPreview"));
  // Adds the page summary as the first tab, so the index 0 that FormCreate and OpenDatabase select
  // is this page. Moving the call would change what shows after an open.
  InitPageSummary();

  auto* ddl = Named(new QGroupBox, "gbDDL");
  auto* ddlLayout = new QVBoxLayout(ddl);
  auto* ddlView = new QPlainTextEdit(ddl);
  ddlView->setObjectName(QStringLiteral("edDDL"));
  ddlView->setReadOnly(true);
  new desktop::TSqlHighlighter(ddlView->document());
  ddlLayout->addWidget(ddlView);
  auto* runDdl = new QPushButton(QStringLiteral("Execute"), ddl);
  runDdl->setObjectName(QStringLiteral("btRunDDL"));
  // Stays disabled until UpdateRunDdlButton finds a target, a filled relation list and some DDL
  // text.
  runDdl->setEnabled(false);
  connect(ddlView, &QPlainTextEdit::textChanged, this, [this] { UpdateRunDdlButton(); });
  connect(runDdl, &QPushButton::clicked, this, [this] { desktop::RunGuarded(this, [this] { ExecuteShownDDL(false); }); });
  ddlLayout->addWidget(runDdl, 0, Qt::AlignRight);
  pcDataPreview_->addTab(ddl, QStringLiteral("DDL"));

  frDataPreview_ = new TfrDataPreview;
  // The preview asks for its source whenever it needs one, so it sees the present row and filter.
  // With no database open the returned source is empty. structure is borrowed from highest_ and
  // must not be kept past a close.
  frDataPreview_->SetSource([this] {
    TPreviewSource source;
    if (!IsSourceOpen()) return source;
    source.structure = highest_.get();
    source.row = CurrentRelation();
    source.odsMajor = lowest_->GetODSPair().major;
    source.recordKindFilter = GetRecordKindFilterByte();
    return source;
  });
  // Writes to the panel directly instead of through SetStatusText, so a text from the preview sets
  // no hint and lets no window messages run.
  frDataPreview_->SetStatusText([this](const QString& text) { panels_[kStatusTextPanel]->setText(text); });
  // The box belongs to the preview frame; the window keeps the pointer because the chosen index is
  // part of the saved settings.
  cbDataCharset_ = frDataPreview_->CharsetBox();
  pcDataPreview_->addTab(frDataPreview_, QStringLiteral("Preview Data"));

  auto* indices = Named(new QWidget, "tsIndices");
  auto* indicesLayout = new QVBoxLayout(indices);
  auto* indicesView = new QPlainTextEdit(indices);
  indicesView->setObjectName(QStringLiteral("edIndices"));
  indicesView->setReadOnly(true);
  new desktop::TSqlHighlighter(indicesView->document());
  auto* refresh = new QPushButton(QStringLiteral("Refresh list"), indices);
  refresh->setObjectName(QStringLiteral("btRefreshIndices"));
  refresh->setEnabled(false);
  connect(refresh, &QPushButton::clicked, this, [this] { desktop::RunGuarded(this, [this] { FillIndicesList(); }); });
  indicesLayout->addWidget(indicesView, 1);
  indicesLayout->addWidget(refresh, 0, Qt::AlignRight);
  pcDataPreview_->addTab(indices, QStringLiteral("Indices and Constraints"));

  auto* generators = Named(new QWidget, "tsGenerators");
  auto* generatorsLayout = new QVBoxLayout(generators);
  auto* seqs = new QTableView(generators);
  seqs->setObjectName(QStringLiteral("dbgSeqs"));
  seqModel_ = new TSequenceListModel(seqList_, seqs);
  seqs->setModel(seqModel_);
  seqs->setSelectionBehavior(QAbstractItemView::SelectRows);
  seqs->setSelectionMode(QAbstractItemView::SingleSelection);
  seqs->verticalHeader()->hide();
  seqs->verticalHeader()->setDefaultSectionSize(seqs->fontMetrics().height() + 4);
  seqs->setSortingEnabled(true);
  seqs->setColumnWidth(0, 340);
  seqs->setColumnWidth(1, 120);
  seqs->setContextMenuPolicy(Qt::ActionsContextMenu);
  // One entry for each kind of copy, with the enum's number at the end of the object name. Since
  // the view uses ActionsContextMenu, adding the actions to it is what puts them in its context
  // menu; FillSequencesList enables them through the same list.
  for (const TSequenceCopy what : {TSequenceCopy::Name, TSequenceCopy::Value, TSequenceCopy::Script}) {
    auto* item = new QAction(QString::fromLatin1(SequenceCopyCaption(what)), seqs);
    item->setObjectName(QStringLiteral("miSeqCopy%1").arg(static_cast<int>(what)));
    item->setEnabled(false);
    connect(item, &QAction::triggered, this, [this, what] { desktop::RunGuarded(this, [&] { CopySequence(what); }); });
    seqs->addAction(item);
  }
  dbgSeqs_ = seqs;
  auto* apply = new QPushButton(QStringLiteral("Update generators (sequences) into DB"), generators);
  apply->setObjectName(QStringLiteral("btApplySeqs"));
  apply->setEnabled(false);
  connect(apply, &QPushButton::clicked, this, [this] {
    // The button is a second way to the main command and does nothing while that command is
    // disabled.
    auto* action = findChild<QAction*>(QStringLiteral("acUpdateGenerators"));
    if (action->isEnabled()) action->trigger();
  });
  generatorsLayout->addWidget(seqs, 1);
  generatorsLayout->addWidget(apply, 0, Qt::AlignRight);
  pcDataPreview_->addTab(generators, QStringLiteral("Generators"));

  // The relation list gets half of the width: room for its columns and for names of a usual length.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(split);
  return tab;
}

// The values given here hold until LoadSettings replaces them. The boxes for deleted and normal
// records and the date limits are not among the saved settings and start from these values in
// every run.
QWidget* TfmMain::BuildConfigTab() {
  auto* tab = Named(new QWidget, "tsConfig");
  auto* layout = new QVBoxLayout(tab);

  auto* commitRow = new QHBoxLayout;
  commitRow->addWidget(new QLabel(QStringLiteral("Commit group:"), tab));
  edCommitCnt_ = DigitsOnlyEdit("edCommitCnt", tab);
  edCommitCnt_->setText(QString::fromLatin1(kDefaultCommitGroup));
  edCommitCnt_->setMaximumWidth(100);
  commitRow->addWidget(edCommitCnt_);
  commitRow->addWidget(new QLabel(QStringLiteral("records"), tab));
  commitRow->addStretch();
  layout->addLayout(commitRow);

  auto* isqlRow = new QHBoxLayout;
  isqlRow->addWidget(new QLabel(QStringLiteral("Path to isql.exe"), tab));
  edPathToISQL_ = new QLineEdit(QString::fromLatin1(kDefaultIsqlPath), tab);
  edPathToISQL_->setObjectName(QStringLiteral("edPathToISQL"));
  isqlRow->addWidget(edPathToISQL_, 1);
  auto* pick = new QPushButton(QStringLiteral("..."), tab);
  pick->setObjectName(QStringLiteral("btPathToISQL"));
  pick->setMaximumWidth(40);
  connect(pick, &QPushButton::clicked, this, [this] { desktop::RunGuarded(this, [this] { PickIsqlPath(); }); });
  isqlRow->addWidget(pick);
  layout->addLayout(isqlRow);

  auto* recovery = Named(new QGroupBox(QStringLiteral("Recovery records"), tab), "gbRecoveryRecords");
  auto* recoveryLayout = new QHBoxLayout(recovery);
  cbOldVersions_ = CheckBox("cbOldVersions", QStringLiteral("Old versions"), false, recovery);
  cbDeleted_ = CheckBox("cbDeleted", QStringLiteral("Deleted"), false, recovery);
  cbNormal_ = CheckBox("cbNormal", QStringLiteral("Normal"), true, recovery);
  recoveryLayout->addWidget(cbOldVersions_);
  recoveryLayout->addWidget(cbDeleted_);
  recoveryLayout->addWidget(cbNormal_);
  recoveryLayout->addStretch();
  layout->addWidget(recovery);

  auto* slotRow = new QHBoxLayout;
  cbManualSetMaxPageSlotCount_ = CheckBox("cbManualSetMaxPageSlotCount",
                                          QStringLiteral("Manual set the amount of maximum in-page slot count:"), false, tab);
  edManualSetMaxPageSlotCount_ = DigitsOnlyEdit("edManualSetMaxPageSlotCount", tab);
  edManualSetMaxPageSlotCount_->setMaximumWidth(80);
  // Matches the unticked box by hand, because the connection below reacts to later changes only.
  edManualSetMaxPageSlotCount_->setEnabled(false);
  connect(cbManualSetMaxPageSlotCount_, &QCheckBox::toggled, edManualSetMaxPageSlotCount_, &QWidget::setEnabled);
  slotRow->addWidget(cbManualSetMaxPageSlotCount_);
  slotRow->addWidget(edManualSetMaxPageSlotCount_);
  slotRow->addWidget(new QLabel(QStringLiteral("slot on page"), tab));
  slotRow->addStretch();
  layout->addLayout(slotRow);

  cbInvokeDialogOnDBOpen_ = CheckBox("cbInvokeDialogOnDBOpen",
                                     QStringLiteral("Always invoke database-parameters dialogs while open database"), true, tab);
  cbLogNullingFields_ = CheckBox("cbLogNullingFields", QStringLiteral("Log NULL fields"), false, tab);
  cbAllowSelectDstDBBeforeSrc_ = CheckBox("cbAllowSelectDstDBBeforeSrc",
                                          QStringLiteral("Allow connect to destination database before corrupted"), false, tab);
  // This box is one of the inputs of the command states: ticking it can allow a connection without
  // an open source, so the states are computed again at once.
  connect(cbAllowSelectDstDBBeforeSrc_, &QCheckBox::clicked, this, [this] { UpdateActionStates(); });
  layout->addWidget(cbInvokeDialogOnDBOpen_);
  layout->addWidget(cbLogNullingFields_);
  layout->addWidget(cbAllowSelectDstDBBeforeSrc_);

  auto* limits = Named(new QGroupBox(QStringLiteral("Limit time stamps"), tab), "gbLimitTimeStamps");
  auto* limitsLayout = new QGridLayout(limits);
  cbCorrectWrongDateTime_ = CheckBox("cbCorrectWrongDateTime", QStringLiteral("Correct wrong timestamps"), true, limits);
  const auto dateEdit = [&](const char* name, const QDate& date) {
    auto* edit = new QDateEdit(date, limits);
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDateRange(kMinDate, kMaxDate);
    // Set again after the range: the default minimum of a QDateEdit is 14 September 1752, so a
    // date in the year 100 fits only once the range has been widened.
    edit->setDate(date);
    edit->setCalendarPopup(true);
    edit->setMinimumWidth(130);
    // The limits are editable only while timestamps are corrected. Both edits start enabled, which
    // agrees with the box starting ticked.
    connect(cbCorrectWrongDateTime_, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    return edit;
  };
  edMinDT_ = dateEdit("edMinDT", kMinDate);
  edMaxDT_ = dateEdit("edMaxDT", kMaxDate);
  limitsLayout->addWidget(cbCorrectWrongDateTime_, 0, 0, 1, 2);
  limitsLayout->addWidget(new QLabel(QStringLiteral("limit minimum at"), limits), 1, 0);
  limitsLayout->addWidget(edMinDT_, 1, 1);
  limitsLayout->addWidget(new QLabel(QStringLiteral("limit maximum at"), limits), 2, 0);
  limitsLayout->addWidget(edMaxDT_, 2, 1);
  limitsLayout->setColumnStretch(2, 1);
  layout->addWidget(limits);
  layout->addStretch();
  return tab;
}

void TfmMain::BuildBody() {
  pageControl_ = new QTabWidget(this);
  pageControl_->setObjectName(QStringLiteral("PageControl"));
  // This tab must stay the first one: FormCreate, OpenDatabase and UpdateActionStates go to it by
  // index 0.
  pageControl_->addTab(BuildDatabaseTab(), QStringLiteral("Database"));
  // An empty page for now; SetDataModule gives it its layout and content.
  pageControl_->addTab(Named(new QWidget, "tsDatabase"), QStringLiteral("Destination database"));
  auto* logs = Named(new QWidget, "tsLogs");
  auto* logsLayout = new QVBoxLayout(logs);
  // The page is the viewer's parent, and RefreshLogView compares that parent with the current tab
  // to learn whether the log is in front. A container put between the two would stop the
  // reloading.
  frTextViewer1_ = new TfrTextViewer(logs);
  logsLayout->addWidget(frTextViewer1_, 1);
  pageControl_->addTab(logs, QStringLiteral("Log"));
  pageControl_->addTab(BuildConfigTab(), QStringLiteral("Config"));
  // Choosing the "Log" tab shows the log as it is now.
  connect(pageControl_, &QTabWidget::currentChanged, this, [this] { RefreshLogView(); });

  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("MainProgressBar"));
  // The bar always counts in percent; SetProgress converts whatever scale the caller uses.
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressBar_->setMaximumHeight(12);

  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(pageControl_, 1);
  layout->addWidget(progressBar_);
  setCentralWidget(body);
}

void TfmMain::BuildStatusBar() {
  statusBar_ = statusBar();
  statusBar_->setObjectName(QStringLiteral("MainExtrStatusBar"));
  // Panels 0, 2 and 4 are captions and 1, 3 and 5 their values, which OpenDatabase and
  // CloseDatabase write by index: 1 for the ODS version, 3 for the dialect, 5 for the charset. The
  // last one is left empty for the status text.
  const std::array<const char*, kStatusPanels> texts = {"ODS:", "NA", "Dialect:", "NA", "Charset:", "NA", ""};
  for (int i = 0; i < kStatusPanels; ++i) {
    auto* panel = new QLabel(QString::fromLatin1(texts[static_cast<size_t>(i)]), statusBar_);
    panel->setObjectName(QStringLiteral("MainExtrStatusBarPanel%1").arg(i));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMinimumWidth(i == kStatusTextPanel ? 200 : 60);
    statusBar_->addWidget(panel, i == kStatusTextPanel ? 1 : 0);
    panels_[static_cast<size_t>(i)] = panel;
  }
}

// An index outside the panels, negative ones included, gives an empty string instead of reading
// past the array.
QString TfmMain::StatusPanelText(int panel) const {
  if (panel < 0 || panel >= kStatusPanels) return {};
  return panels_[static_cast<size_t>(panel)]->text();
}

// Finishes the start once the window is built. The log comes first, because the steps after it
// write to it; when none can be created the result is false and none of those steps has run, so
// the caller must not go on.
bool TfmMain::FormCreate() {
  suppressQuoteNamesClick_ = false;
  ClearPageCounts();

  // A logger that exists already is kept and no second file is created.
  if (ZTLogger() == nullptr) {
    const QString logFile = ExtractorLogFileName(env_.userDataFolder, QDateTime::currentDateTime());
    try {
      CreateZTLogger(desktop::ToFileName(logFile));
    } catch (const std::exception&) {
      return false;  // the log showed its box; nothing after this may rely on a log
    }
  }
  SetEngineLog(ZTLogger());
  frTextViewer1_->SetFile(desktop::FromFileName(ZTLogger()->FileName()));
  // Long actions let go of the log while they write it, and show it anew afterwards.
  desktop::TBusyScope::SetHooks([this] { frTextViewer1_->CloseFile(); }, [this] { RefreshLogView(); });
  if (ExtractedBlobFolder().empty())
    EngineLog().Warning("The folder for blob files \"" + GetExtractedBlobFolder() +
                        "\" is not a private folder of this user; blob fields are shown without their files.");

  firstFileName_.clear();
  UpdateRelationsStatus({});
  // Loaded before the states are computed, since the box that allows a target before a source is
  // one of their inputs.
  LoadSettings();
  UpdateActionStates();

  pageControl_->setCurrentIndex(0);
  pcDataPreview_->setCurrentIndex(0);
  // Hidden by hand, because UpdateActionStates returns early while there is no data module. Later
  // it shows and hides the tab itself.
  pageControl_->setTabVisible(pageControl_->indexOf(findChild<QWidget*>(QStringLiteral("tsDatabase"))), false);
  return true;
}

void TfmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends a show event each time the window is shown again, but the start-up work, and the
  // database named on the command line, must run once.
  if (!formShown_) {
    formShown_ = true;
    FormShow();
  }
}

void TfmMain::FormShow() {
  UpdateActionStates();
  // A database named on the command line opens once start-up has finished: the dialogs and the
  // data module exist by then.
  if (const auto file = CommandLineDatabase(env_.arguments)) {
    const QStringList files{*file};
    QTimer::singleShot(0, this, [this, files] { desktop::RunGuarded(this, [&] { OpenDatabase(files); }); });
  }
}

namespace {

// Days since 1899-12-30, the date-time the engine's date correction compares with.
TDateTime ToDateTime(const QDate& date) { return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(date)); }

std::string Duration(const QElapsedTimer& clock) { return DurationToStr(clock.elapsed()); }

}  // namespace

// Opens the files as one database and fills the lists. No exception leaves this method: a failure
// is logged where it happens, both structures are released, and a caller can tell the outcome from
// IsSourceOpen. Whatever the result, cursor, painting and command states are put back at the end.
void TfmMain::OpenDatabase(const QStringList& files) {
  // SetStatusText lets window messages run during the open, so a second request can arrive in the
  // middle of the first; it is dropped here.
  if (files.isEmpty() || opening_) return;
  opening_ = true;
  const QElapsedTimer start = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  pageControl_->setCurrentIndex(0);
  pcDataPreview_->setCurrentIndex(0);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    firstFileName_ = files.front();
    std::string list;
    for (const QString& f : files) list += desktop::ToFileName(f) + kLineEnd;
    EngineLog().Info("Open database files: " + list);
    SetStatusText("Opening " + list);
    // The database open so far goes before the new files are read, highest_ first because it was
    // built on a pointer to lowest_. A failed open therefore leaves nothing open, not the former
    // database.
    highest_.reset();
    lowest_.reset();

    bool ask = cbInvokeDialogOnDBOpen_->isChecked();
    TODSPair pair{};
    std::vector<std::unique_ptr<TGDBFile>> volumes;
    for (const QString& f : files) {
      const std::string name = desktop::ToFileName(f);
      try {
        // A volume that cannot be opened is logged and left out, and the others go on: of three
        // files with one failing, the structures are built from two. The open ends only when none
        // is left.
        volumes.push_back(std::make_unique<TGDBFile>(name, ask, pair));
      } catch (...) {
        EngineLog().Error("File \"" + name + "\" ignored due to error");
      }
    }
    if (volumes.empty()) {
      EngineLog().Error("Cannot open database file(s)!");
      SetStatusText("Cannot open database file(s)!");
      // Jumps to the outer handler, which cleans up without another message; the reason has been
      // logged just above.
      throw SilentAbort();
    }

    try {
      SetStatusText("Analyzing database low-level structures...");
      QElapsedTimer step;
      step.start();
      // The volumes are moved, so lowest_ owns the open files from here on. The date limits go in
      // as day numbers counted from 1899-12-30: 1900-01-01 becomes 2, and dates before the start
      // become negative.
      lowest_ = std::make_unique<TLowestDBStructure>(std::move(volumes), ToDateTime(edMinDT_->date()),
                                                      ToDateTime(edMaxDT_->date()), cbCorrectWrongDateTime_->isChecked());
      EngineLog().DebugInfo("LowestDBStructure created in " + Duration(step));
      // ODS majors compare as stored, unsigned 16-bit: Firebird 2.x's 32779 is not below 9.
      cb32bitGens_->setChecked(lowest_->GetODSMajor() < 9);

      SetStatusText("Try to build system pages...");
      step.restart();
      highest_ = std::make_unique<THighestDBStructure>(lowest_.get());
      const int dialect = highest_->GetSQLDialect();
      std::string charset;
      highest_->GetDefaultCharset(charset);
      EngineLog().Info("Database dialect: " + std::to_string(dialect));
      EngineLog().Info("Database charset: " + charset);
      // With a target connected, the quoting was agreed with that target and must not change under
      // it. Otherwise the dialect decides: 1 clears the box, 3 sets it. The lists are filled
      // further down and pick up the new value then.
      if (dmData_ == nullptr || !dmData_->IsConnected()) {
        suppressQuoteNamesClick_ = true;
        cbQuoteNames_->setChecked(dialect != 1);
        suppressQuoteNamesClick_ = false;
      }
      EngineLog().DebugInfo("THighestDBStructure created in " + Duration(step));
      QCoreApplication::processEvents();
    } catch (const SilentAbort&) {
      // Let through ahead of the general handler, so that a deliberate abort is not logged a
      // second time as a failed build.
      throw;
    } catch (const std::exception& e) {
      // Without a support address the sentence that names it is left out.
      const std::string support = env_.supportEmail.empty()
                                      ? std::string()
                                      : " Please contact " + env_.supportEmail +
                                            " for free investigation of this database.";
      EngineLog().Error(
          "Cannot build internal database image. It indicates that Orvistane cannot open your database due to some "
          "problems." +
          support + kLineEnd + "External exception: " + e.what() + kLineEnd +
          "It seems to be database is highly corrupted and manual repairing should be used");
      SetStatusText("Cannot build internal database image.");
      throw SilentAbort();
    }

    // Runs one list step with its status text and timing. A std::exception costs just that list:
    // it is logged and the next step still runs, so a damaged index table, for example, does not
    // keep the relations from showing.
    const auto fill = [this](const char* status, const char* name, const std::function<void()>& work) {
      SetStatusText(status);
      QElapsedTimer step;
      step.start();
      try {
        work();
      } catch (const std::exception& e) {
        EngineLog().Error(std::string(name) + " completed with errors: " + e.what());
      }
      EngineLog().DebugInfo(std::string(name) + " completed in " + Duration(step));
    };
    // The tabs are drawn once, when the lists are filled; status and progress show as they run. (Not
    // earlier: the dialogs of the volumes and the boxes of the census show over a drawn window.)
    pageControl_->setUpdatesEnabled(false);
    // The relation list also selects its first row, which loads DDL and preview for it, so part of
    // the reading of data takes place inside this step.
    fill("Create relation list and linking field names...", "FillRelationList", [this] { FillRelationList(); });
    fill("Create sequences list...", "FillSequencesList", [this] { FillSequencesList(); });
    fill("Create Indices list...", "FillIndicesList", [this] { FillIndicesList(); });

    const std::string opened = "Opened in " + Duration(start);
    EngineLog().Info(opened);
    SetStatusText(opened);
    panels_[1]->setText(QStringLiteral("%1.%2").arg(lowest_->GetODSMajor()).arg(lowest_->GetODSPair().minor));
    panels_[3]->setText(QString::number(highest_->GetSQLDialect()));
    std::string charset;
    highest_->GetDefaultCharset(charset);
    panels_[5]->setText(desktop::FromAnsi(charset));
  } catch (...) {
    // Nothing is shown beyond the log lines and status texts written so far.
    highest_.reset();
    lowest_.reset();
    // The values are left blank after a failed open, while CloseDatabase writes NA.
    for (const int panel : {1, 3, 5}) panels_[static_cast<size_t>(panel)]->clear();
  }
  // Reached after success and failure alike, since the handler above swallows everything. Without
  // these lines a failed open would leave the tabs unpainted and the wait cursor on.
  pageControl_->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
  // Must be cleared before the state update, which keeps the commands disabled while it is set.
  opening_ = false;
  UpdateActionStates();
  // closeEvent refused a close during the open and left this flag. The close is posted to the
  // event loop, so this method has returned before the window goes.
  if (closeAfterOpen_) {
    closeAfterOpen_ = false;
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

// Lets the user pick one file and opens it. The current database is closed only after a file has
// been chosen, so cancelling the dialog leaves it open.
void TfmMain::acOpenSingleFileDBExecute() {
  const int manualSlots = GetManualMaxPageSlotCount();
  // A count above zero means the manual setting is in force. It is confirmed first, because a
  // value left over from an earlier database would be applied to this one too.
  if (manualSlots > 0) {
    const QString question =
        QStringLiteral("You've chosen that maximum slot count on page was manually set to %1\r\n"
                       "Do you want to continue?\r\n"
                       "You can pick out \"No\" to abort now and change this value on \"Config\"-tab.")
            .arg(manualSlots);
    if (!desktop::Prompts().AskYesNo(nullptr, question, QStringLiteral("Manual settings detected!"))) return;
  }
  frTextViewer1_->CloseFile();
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("Open single volume database(i.e. it contains only 1 file)");
  request.filter = QStringLiteral(
      "All known databases|*.gdb; *.ib; *.fdb;*.delta|InterBase 7.x |*.ib|Firebird 1.5|*.fdb|"
      "InterBase 4.x-6.5 and Firebird 1.0|*.gdb|Delta files|*.delta|All files|*.*");
  request.initialFile = lastFolder_;
  const QString file = desktop::Prompts().PickOpenFile(this, request);
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    if (IsSourceOpen()) CloseDatabase();
    if (!file.trimmed().isEmpty()) {
      // Remembered once, from the first database opened this way or as several files, and kept
      // afterwards, so the dialog goes on starting in that folder.
      if (lastFolder_.isEmpty()) lastFolder_ = QFileInfo(file).absolutePath();
      OpenDatabase({file});
    }
  }
  RefreshLogView();
}

// Reads the relations into relList_ according to the option boxes, then selects the first row so
// that DDL and preview match the new list. With no source open it changes nothing; CloseDatabase
// empties the list itself.
void TfmMain::FillRelationList() {
  if (!IsSourceOpen()) return;
  TRelationListOptions options;
  options.showAll = cbShowAllRels_->isChecked();
  options.quoteNames = cbQuoteNames_->isChecked();
  options.recordKindFilter = GetRecordKindFilterByte();
  TRelationListSummary summary;
  relModel_->BeginReset();
  try {
    summary = extractor::FillRelationList(*highest_, options, relList_);
  } catch (...) {
    // A reset that was begun has to be ended on this path too, or the view would stay cut off from
    // its model. The error then goes on to the caller.
    relModel_->EndReset();
    throw;
  }
  relModel_->EndReset();
  dbgRelList_->horizontalHeader()->setSortIndicator(TRelationListModel::ColId, Qt::AscendingOrder);
  UpdateRelationsStatus(summary);
  if (relList_.Count() > 0) {
    // The first row, then what a change of row does, once.
    quietRowChange_ = true;
    dbgRelList_->setCurrentIndex(relModel_->index(0, 0));
    quietRowChange_ = false;
    // Called once by hand, because the selection above was made under the quiet flag.
    RelationRowChanged();
  } else {
    // An empty list has no current row, so this blanks the DDL and preview left from the earlier
    // relation.
    FillDDLGUI();
  }
  cbDataCharsetChange();
}

void TfmMain::ViewStructure() {
  const QModelIndex current = dbgRelList_->currentIndex();
  // The row number comes from the view, so it is checked against the list before it is used as an
  // index.
  if (!IsSourceOpen() || !current.isValid() || static_cast<size_t>(current.row()) >= relList_.Count()) return;
  const TRelationListRow& row = relList_.Row(static_cast<size_t>(current.row()));
  // Null when the relation has no DDL text; the box then shows a short SQL comment in its place.
  const std::string* ddl = relList_.DdlText(row);
  desktop::Prompts().ShowMessage(
      this, ddl ? desktop::FromAnsi(*ddl) : QStringLiteral("/* Not available! */"),
      QStringLiteral("Relation %1: \"%2\"").arg(row.relationId).arg(desktop::FromAnsi(row.name)), MessageIcon::Information);
}

// An empty summary resets the texts, as at the start and after a close.
void TfmMain::UpdateRelationsStatus(const TRelationListSummary& summary) {
  const TRelationListStatusTexts texts = RelationListStatusTexts(summary);
  for (size_t i = 0; i < relationPanels_.size(); ++i) relationPanels_[i]->setText(QString::fromStdString(texts.panels[i]));
  sbRelations_->setToolTip(QString::fromStdString(texts.hint));
}

// Clears the views first and then fills them as far as the relation allows. No current row leaves
// them blank; a relation without fields gets its note; one without pages shows its DDL with the
// preview tab disabled; one with both also gets its preview columns.
void TfmMain::FillDDLGUI() {
  auto* group = findChild<QGroupBox*>(QStringLiteral("gbDDL"));
  auto* view = findChild<QPlainTextEdit*>(QStringLiteral("edDDL"));
  group->setTitle({});
  view->clear();
  view->setPlaceholderText({});
  frDataPreview_->Clear();
  const TRelationListRow* current = CurrentRelation();
  if (!IsSourceOpen() || current == nullptr) return;
  // A copy, not the pointer: SetStatusText below may run window messages, and a refill of the list
  // at that moment would leave the pointer dangling. The DDL text is used up before that point for
  // the same reason.
  const TRelationListRow row = *current;
  group->setTitle(QStringLiteral("DDL for relation %1: \"%2\"").arg(row.relationId).arg(desktop::FromAnsi(row.name)));
  const std::string* ddl = relList_.DdlText(row);
  view->setPlainText(ddl ? desktop::FromAnsi(*ddl) : QStringLiteral("/* Not available! */"));
  // An empty DDL says why in the view; the note is no text of the view, so nothing runs it.
  if (row.fieldsCount == 0) view->setPlaceholderText(QString::fromStdString(NoFieldsDdlNote(row.relationId)));
  if (row.fieldsCount == 0) return;
  pcDataPreview_->setTabEnabled(pcDataPreview_->indexOf(frDataPreview_), row.pageCount > 0);
  if (row.pageCount <= 0) return;
  const desktop::TWaitCursor wait;
  // Blanks the status text however the method ends, also when reading a field name throws.
  const auto restore = qScopeGuard([this] { SetStatusText({}); });
  SetStatusText("Create data-grid...");
  QStringList titles;
  // Field positions count from 1: a relation with three fields asks for 1, 2 and 3.
  for (int32_t i = 1; i <= row.fieldsCount; ++i) {
    std::string name;
    highest_->GetFieldName(row.relationId, i, name);
    titles << desktop::FromAnsi(name);
  }
  frDataPreview_->SetColumns(titles);
  frDataPreview_->MarkStartPageChanged();
}

// Gives a pointer into relList_, or null when no row is current. It holds until the list is
// refilled or cleared, so callers that let messages run in between need their own copy.
const TRelationListRow* TfmMain::CurrentRelation() const {
  const QModelIndex current = dbgRelList_->currentIndex();
  if (!current.isValid() || static_cast<size_t>(current.row()) >= relList_.Count()) return nullptr;
  return &relList_.Row(static_cast<size_t>(current.row()));
}

// Brings everything that depends on the chosen relation up to date. The start page goes back to 1
// before the preview runs, since a page number from the former relation means nothing in the new
// one.
void TfmMain::RelationRowChanged() {
  desktop::RunGuarded(this, [this] {
    UpdateActionStates();
    frDataPreview_->SetStartPageText(QStringLiteral("1"));
    try {
      FillDDLGUI();
    } catch (const std::exception& e) {
      // A failure while the DDL is shown gets its own box, and the preview below is still tried.
      desktop::Prompts().ShowMessage(this, desktop::ExceptionClassName(e) + QStringLiteral(":") + QString::fromStdString(e.what()),
                                     QStringLiteral("dsRelListAfterScroll FillDDLGUI - unknown Error!"), MessageIcon::Error);
    }
    ShowPreview();
  });
}

// This and the next three pass straight to the preview frame, which keeps the start page and the
// charset; the window holds no copy of either.
void TfmMain::ShowPreview() { frDataPreview_->ShowPreview(); }
int TfmMain::GetValidStartPage(bool apply) { return frDataPreview_->GetValidStartPage(apply); }
void TfmMain::MarkStartPageChanged() { frDataPreview_->MarkStartPageChanged(); }
void TfmMain::cbDataCharsetChange() { frDataPreview_->cbDataCharsetChange(); }

// Also used to empty the list: CloseDatabase calls it once highest_ is gone. The old rows are
// cleared before reading, so a failure cannot leave those of another database on show.
void TfmMain::FillSequencesList() {
  seqList_.Clear();
  if (highest_ != nullptr) seqList_.FillFrom(*highest_);
  seqModel_->Refresh();
  // The copy items only while the list holds rows.
  for (QAction* item : dbgSeqs_->actions()) item->setEnabled(!seqList_.Empty());
  RefreshLogView();
}

void TfmMain::CopySequence(TSequenceCopy what) {
  // Without a selection the index is invalid and its row is -1, for which the model's null result
  // ends the copy and leaves the clipboard as it was.
  const TSequenceRow* row = seqModel_->RowAt(dbgSeqs_->currentIndex().row());
  if (row == nullptr) return;
  QApplication::clipboard()->setText(desktop::FromAnsi(SequenceCopyText(*row, what, cbQuoteNames_->isChecked())));
}

void TfmMain::acOpenMultiFileDBExecute() {
  // The dialog is supplied from outside; as long as none is set, the command does nothing.
  if (fmOpen_ == nullptr) return;
  // Closed before the dialog shows, so cancelling here leaves no database open, unlike the
  // single-file command.
  if (IsSourceOpen()) CloseDatabase();
  frTextViewer1_->CloseFile();
  if (fmOpen_->exec() == QDialog::Accepted) {
    QStringList files;
    for (const std::string& f : fmOpen_->GetFileList()) files << desktop::FromFileName(f);
    if (!files.isEmpty()) {
      OpenDatabase(files);
      if (lastFolder_.isEmpty()) lastFolder_ = QFileInfo(files.front()).absolutePath();
    }
  }
  RefreshLogView();
}

// Runs a chosen script against the target and then reads the target again. The order matters: the
// objects are refreshed, the constraint store is rescanned from them, and the views are renewed
// last.
void TfmMain::acRunScriptExecute() {
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("select script to execute");
  request.filter = QStringLiteral("SQL files (*.sql)|*.sql|All files (*.*)|*.*");
  request.defaultExtension = QStringLiteral("*.sql");
  const QString file = desktop::Prompts().PickOpenFile(this, request);
  if (file.isEmpty()) return;
  // The result is not looked at: a script that stopped half-way may have changed objects as well,
  // so the target is read again in every case.
  RunIsqlScript(edPathToISQL_->text(), file);
  // The script may have changed the target's objects: they are read again, and the constraint
  // store learns what the script added or dropped.
  dmData_->Refresh();
  dmData_->RescanAll(cbQuoteNames_->isChecked());
  // The views show what the rescan stored, not the store as it was before it.
  dmData_->RefreshStoreDataSets();
  UpdateActionStates();
}

// Hands the script to isql with the target's parameters and frees the target while isql works. The
// returned number is passed on as it comes.
int TfmMain::RunIsqlScript(const QString& isqlPath, const QString& scriptFile) {
  std::optional<exportui::TScriptTarget> target;
  TTargetConnection& connection = dmData_->ExportDataBase();
  // With no connection the target stays empty. The parameters are collected here, before the run,
  // because the hook below disconnects.
  if (connection.IsConnected()) {
    const TTargetParams& p = connection.Params();
    target = exportui::TScriptTarget{p.database, p.user, p.password, p.role, p.charset, connection.Dialect()};
  }
  exportui::TScriptRunHooks hooks;
  // Our attachment lets go of the target while isql runs: a table it has read could not be dropped
  // by the script otherwise. It attaches again when isql has ended.
  hooks.beforeRun = [this, &connection] {
    // The browser's cursor has to close before the attachment goes, as it would hold the
    // attachment otherwise.
    if (frDBExplorer_ != nullptr) frDBExplorer_->CloseContent();
    connection.Disconnect();
  };
  hooks.afterRun = [this, &connection] {
    try {
      connection.Reconnect();
    } catch (const std::exception& e) {
      // The script has run (it may have dropped the database); without a connection the target is
      // given up, as a refresh gives it up, and the commands and the browser follow.
      EngineLog().ExportError("Can't connect to the target database again" + kCrLf + GetFIBErrorText(e));
      dmData_->Disconnect();
      BindTargetBrowser();
    }
    // Runs whether or not the connection came back, so commands and destination tab show the real
    // state.
    UpdateActionStates();
  };
  // A path chosen during the run goes into the edit on the config tab, and SaveSettings stores it
  // from there.
  hooks.storeIsqlPath = [this](const QString& path) { edPathToISQL_->setText(path); };
  return exportui::RunIsqlScript(this, target, isqlPath, scriptFile, hooks);
}

// Cleared first, so an error while reading leaves an empty view rather than the indices of another
// database or in the former quoting.
void TfmMain::FillIndicesList() {
  auto* view = findChild<QPlainTextEdit*>(QStringLiteral("edIndices"));
  view->clear();
  if (highest_ == nullptr) return;
  std::vector<std::string> lines;
  highest_->ExtractIndicesDDL(lines, cbQuoteNames_->isChecked());
  QString text;
  for (const std::string& line : lines) text += desktop::FromAnsi(line) + QLatin1Char('\n');
  view->setPlainText(text);
  RefreshLogView();
}

// Reloads only while the log tab is in front; otherwise choosing that tab does it. That makes the
// call cheap enough to stand at the end of many actions.
void TfmMain::RefreshLogView() {
  if (pageControl_->currentWidget() == frTextViewer1_->parentWidget()) frTextViewer1_->Reload();
}

// Releases the structures and empties every view that showed them. It may be called with nothing
// open, as FormClose does: the log line is then left out and the views are just cleared again.
void TfmMain::CloseDatabase() {
  if (opening_) return;  // not while the open runs on the structures
  for (const int panel : {1, 3, 5}) panels_[static_cast<size_t>(panel)]->setText(QStringLiteral("NA"));
  if (IsSourceOpen()) {
    // highest_ works on lowest_ through a bare pointer, so it must be gone before lowest_ is.
    highest_.reset();
    lowest_.reset();
    EngineLog().Info(std::string("Database closed") + kLineEnd + kLineEnd + "---");
  }
  highest_.reset();
  lowest_.reset();
  UpdateRelationsStatus({});
  findChild<QPlainTextEdit*>(QStringLiteral("edIndices"))->clear();
  relModel_->BeginReset();
  relList_.Clear();
  relModel_->EndReset();
  // With the source released this just blanks the DDL and preview, and the call after it empties
  // the sequence list for the same reason.
  FillDDLGUI();
  FillSequencesList();
  firstFileName_.clear();
  ClearPageCounts();
  UpdateActionStates();
}

// The one place that decides what can be used. It gathers the state into plain inputs, lets
// ComputeActionStates judge them, and then sets the widgets that depend on the commands. It
// changes no data, so calling it once too often does no harm.
void TfmMain::UpdateActionStates() {
  if (dmData_ == nullptr) return;  // not before the data module exists
  TActionInputs in;
  in.sourceOpen = IsSourceOpen();
  in.relationListFilled = relList_.Count() > 0;
  in.targetConnected = dmData_->IsConnected();
  in.allowTargetBeforeSource = cbAllowSelectDstDBBeforeSrc_->isChecked();
  // A command is enabled by the state, and only once it is served here.
  for (const auto& [name, enabled] : ComputeActionStates(in))
    if (auto* action = findChild<QAction*>(QString::fromStdString(name)))
      action->setEnabled(enabled && !opening_ && served_.contains(action->objectName()));
  findChild<QAction*>(QStringLiteral("acExit"))->setEnabled(true);
  // A click on a checkable action flips its mark before the handler has done anything; this sets
  // the mark to whether external metadata is really loaded. setChecked does not trigger the
  // action, so no command runs.
  findChild<QAction*>(QStringLiteral("acUseExtMetadata"))
      ->setChecked(in.sourceOpen && highest_->GetExternalMetadata() != nullptr);
  findChild<QPushButton*>(QStringLiteral("btRefreshIndices"))->setEnabled(in.sourceOpen && !opening_);
  const bool rows = in.sourceOpen && in.relationListFilled && !opening_;
  findChild<QAction*>(QStringLiteral("miRefreshPreview"))->setEnabled(rows);
  findChild<QPushButton*>(QStringLiteral("btPreviewSrcData"))->setEnabled(rows);
  findChild<QAction*>(QStringLiteral("miViewStructure"))->setEnabled(in.sourceOpen && in.relationListFilled);
  // Copies the state of the command it stands for, so it has to come after the loop above. The
  // button for the generators follows the same pattern.
  findChild<QAction*>(QStringLiteral("miExportCurrentRelation"))
      ->setEnabled(findChild<QAction*>(QStringLiteral("acExtractCurrent"))->isEnabled());
  UpdateRunDdlButton();
  findChild<QPushButton*>(QStringLiteral("btApplySeqs"))
      ->setEnabled(findChild<QAction*>(QStringLiteral("acUpdateGenerators"))->isEnabled());
  // The destination tab shows only while a target is connected.
  const int destination = pageControl_->indexOf(findChild<QWidget*>(QStringLiteral("tsDatabase")));
  // The first tab is selected before the page is hidden, so a hidden page is never the current
  // one. This happens whichever tab is in front when the target goes.
  if (!in.targetConnected && pageControl_->isTabVisible(destination)) {
    pageControl_->setCurrentIndex(0);
    pageControl_->setTabVisible(destination, false);
  } else if (in.targetConnected && !pageControl_->isTabVisible(destination)) {
    pageControl_->setTabVisible(destination, true);
  }
  UpdateCaptions();
}

// The DDL can be executed when a target is connected, the relation list has rows, the view holds
// text and no open is running. It runs on each text change and from UpdateActionStates, which
// covers both kinds of input.
void TfmMain::UpdateRunDdlButton() {
  auto* button = findChild<QPushButton*>(QStringLiteral("btRunDDL"));
  // findChild searches this window's tree, and the tab joins that tree only once it is built; a
  // text change before then finds no button.
  if (button == nullptr) return;
  // The note for a relation without fields is a placeholder and not part of this text, so the
  // button stays off for it.
  const bool ddlShown = !findChild<QPlainTextEdit*>(QStringLiteral("edDDL"))->toPlainText().isEmpty();
  button->setEnabled(dmData_ != nullptr && dmData_->IsConnected() && relList_.Count() > 0 && ddlShown && !opening_);
}

// Empty without a connection, which leaves the caption without a target.
std::string TfmMain::TargetPath() const {
  if (dmData_ == nullptr || !dmData_->IsConnected()) return {};
  return dmData_->ExportDataBase().Params().database;
}

void TfmMain::UpdateCaptions() {
  setWindowTitle(desktop::FromAnsi(MainCaption(ApplicationTitle().empty() ? kApplicationTitle : ApplicationTitle(),
                                               IsSourceOpen(), desktop::ToFileName(firstFileName_), TargetPath())));
}

// Also reached through the Exit command. FormClose handles its own exceptions of the standard
// kind, so a failure to save settings shows a box and the window still closes.
void TfmMain::closeEvent(QCloseEvent* event) {
  if (opening_) {
    // The census is running under this window: close once it has ended.
    closeAfterOpen_ = true;
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// The database is closed first, so that nothing still works on the blob files when they are
// deleted. A std::exception in one step skips the steps after it.
void TfmMain::FormClose() {
  try {
    CloseDatabase();
    SaveSettings();
    const QString blobFolder = desktop::FromFileName(ExtractedBlobFolder());
    // An empty name means there is no usable private folder, the case FormCreate warns about, and
    // then nothing is deleted.
    if (!blobFolder.isEmpty()) {
      SetStatusText("Empty blob-temp files from \"" + ExtractedBlobFolder() + "\"");
      DeleteExtractedBlobFiles(blobFolder);
    }
  } catch (const std::exception& e) {
    desktop::ShowActionError(nullptr, desktop::FromAnsi(e.what()));
  }
}

void TfmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // The event carries the former state and the window has the new one, so this is true exactly
    // when the window comes back from being minimized, and not when it is maximized or minimized.
    if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) {
      desktop::RestorePleaseWaitWithOwner();
    }
  }
}

// Collects what is saved between runs. Quoting and 32-bit generators are left out because opening
// a database sets them; the deleted and normal boxes and the date limits are not saved either. The
// numbers are kept as the text of their edits.
TConfigValues TfmMain::ConfigValues() const {
  TConfigValues v;
  v.logNullingFields = cbLogNullingFields_->isChecked();
  v.showAllRelations = cbShowAllRels_->isChecked();
  v.dataCharset = cbDataCharset_->currentIndex();
  v.invokeDialogOnOpen = cbInvokeDialogOnDBOpen_->isChecked();
  v.correctWrongDateTime = cbCorrectWrongDateTime_->isChecked();
  v.oldVersions = cbOldVersions_->isChecked();
  v.commitGroup = edCommitCnt_->text();
  v.pathToIsql = edPathToISQL_->text();
  v.manualSlotCountOn = cbManualSetMaxPageSlotCount_->isChecked();
  v.manualSlotCount = edManualSetMaxPageSlotCount_->text();
  v.allowTargetBeforeSource = cbAllowSelectDstDBBeforeSrc_->isChecked();
  return v;
}

// Puts loaded values into the widgets. setChecked raises no clicked signal, so the handlers that
// refill lists do not run.
void TfmMain::SetConfigValues(const TConfigValues& v) {
  cbLogNullingFields_->setChecked(v.logNullingFields);
  cbShowAllRels_->setChecked(v.showAllRelations);
  // A stored index that does not fit the box falls back to the first entry: with 50 charsets, both
  // 50 and -1 give 0.
  cbDataCharset_->setCurrentIndex(v.dataCharset >= 0 && v.dataCharset < cbDataCharset_->count() ? v.dataCharset : 0);
  cbInvokeDialogOnDBOpen_->setChecked(v.invokeDialogOnOpen);
  cbCorrectWrongDateTime_->setChecked(v.correctWrongDateTime);
  cbOldVersions_->setChecked(v.oldVersions);
  edCommitCnt_->setText(v.commitGroup);
  edPathToISQL_->setText(v.pathToIsql);
  cbManualSetMaxPageSlotCount_->setChecked(v.manualSlotCountOn);
  edManualSetMaxPageSlotCount_->setText(v.manualSlotCount);
  // Set directly, because the box raises toggled only when its state changes, and it may have had
  // the right one already.
  edManualSetMaxPageSlotCount_->setEnabled(v.manualSlotCountOn);
  cbAllowSelectDstDBBeforeSrc_->setChecked(v.allowTargetBeforeSource);
}

// Layers three sources: the values now in the widgets, the load defaults over them, and the stored
// settings last. Without stored settings the first two remain.
void TfmMain::LoadSettings() {
  TConfigValues values = ConfigValues();
  ApplyLoadDefaults(values);
  try {
    const auto settings = env_.settings();
    // The number of charsets goes along because the stored charset is an index into that box.
    if (HasStoredSettings(*settings)) ReadSettings(*settings, values, cbDataCharset_->count());
  } catch (const std::exception& e) {
    SetConfigValues(values);  // what was read before the failure stays
    desktop::Prompts().ShowMessage(this, desktop::FromAnsi(e.what()), QStringLiteral("Error while saving configuration!"),
                                   MessageIcon::Error);
    return;
  }
  SetConfigValues(values);
}

// Exceptions are left to the caller; FormClose shows them in a box.
void TfmMain::SaveSettings() {
  const auto settings = env_.settings();
  WriteSettings(*settings, ConfigValues());
}

// Lets the user point to isql. Cancelling returns an empty name and leaves the edit as it is.
void TfmMain::PickIsqlPath() {
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("Point to isql.exe");
  request.filter = QStringLiteral("isql|isql-fb;isql|All files (*)|*");
  const QString current = edPathToISQL_->text();
  // A bare program name is looked up along the PATH, so the dialog can start at the real file; a
  // name that is not found is passed on as typed.
  const QString found = QFileInfo(current).isAbsolute() ? current : QStandardPaths::findExecutable(current);
  request.initialFile = found.isEmpty() ? current : found;
  request.mustExist = true;
  const QString chosen = desktop::Prompts().PickOpenFile(this, request);
  if (!chosen.isEmpty()) edPathToISQL_->setText(chosen);
}

// Adds up one constant for each ticked box. Each is added at most once, so distinct bits combine
// as with a bitwise or; with no box ticked the filter is 0.
uint8_t TfmMain::GetRecordKindFilterByte() const {
  uint8_t filter = 0;
  if (cbOldVersions_->isChecked()) filter += kRecordKindOldVersion;
  if (cbDeleted_->isChecked()) filter += kRecordKindDeleted;
  if (cbNormal_->isChecked()) filter += kRecordKindNormal;
  return filter;
}

void TfmMain::ResetProgress() { progressBar_->setValue(progressBar_->minimum()); }

void TfmMain::SetProgress(double min, double max, double position) {
  progressBar_->setValue(desktop::ProgressPercent(min, max, position));
}

// Queued user input is handled here as well, so other handlers can run before this returns. Code
// that calls it must keep its state consistent, as opening_ does for an open.
void TfmMain::ProcessMessages() { QCoreApplication::processEvents(); }

// Shows a text in the last panel. For example, "Opening a.fdb", a line end, "b.fdb" and another
// line end become "Opening a.fdb b.fdb": a run of CR and LF turns into one blank, and the last
// blank is trimmed.
void TfmMain::SetStatusText(const std::string& text) {
  // One line in the panel: line ends inside the text show as blanks. A text longer than the panel
  // is cut at the window's edge; its hint holds all of it.
  const QString line =
      desktop::FromAnsi(text).replace(QRegularExpression(QStringLiteral("[\r\n]+")), QStringLiteral(" ")).trimmed();
  panels_[kStatusTextPanel]->setText(line);
  panels_[kStatusTextPanel]->setToolTip(line);
  // The window's messages run at most every 40 ms: the text still shows at once to the eye, and a
  // status per relation does not repaint the window hundreds of times.
  if (!statusPump_.isValid() || statusPump_.elapsed() >= kStatusPumpMs) {
    QCoreApplication::processEvents();
    // Started after the messages have run, so the time they took does not count. Calls at 0, 15
    // and 45 ms run them at 0 and 45; the text of the call in between is already in the panel and
    // shows with the next painting.
    statusPump_.start();
  }
}

// Combines box and text into one number; acOpenSingleFileDBExecute takes a value above zero as a
// manual setting in use.
int TfmMain::GetManualMaxPageSlotCount() {
  return ManualSlotCount(cbManualSetMaxPageSlotCount_->isChecked(), edManualSetMaxPageSlotCount_->text());
}

bool TfmMain::GetLogNullingFields() { return cbLogNullingFields_->isChecked(); }

bool TfmMain::GetUse32BitGenerators() { return cb32bitGens_->isChecked(); }

int TfmMain::GetRecordKindFilter() { return GetRecordKindFilterByte(); }

// The model works on pageSummary_ itself, so the counts are changed there and the model is then
// told to refresh, as the two methods that set and clear them do.
void TfmMain::InitPageSummary() {
  pageSummaryModel_ = new TPageSummaryModel(pageSummary_, env_.supportWebSite);
  QTreeView* tree = NewPageSummaryTree(pageSummaryModel_);
  tree->setObjectName(QStringLiteral("vstPageInfo"));
  pcDataPreview_->addTab(tree, QStringLiteral("Pages Summary"));
}

void TfmMain::SetPageTypeCounts(const PageTypeCounts& counts, int pageSize) {
  // Data first, refresh second: the other way round the tree would show the former counts until
  // something else refreshed it.
  pageSummary_.SetCounts(counts, pageSize);
  pageSummaryModel_->Refresh();
}

void TfmMain::LogPageSummary(int totalPages) { EngineLog().Warning(pageSummary_.LogText(totalPages)); }

// Used at the start and when a database closes, so counts of one database never stand beside the
// next.
void TfmMain::ClearPageCounts() {
  pageSummary_.Clear();
  pageSummaryModel_->Refresh();
}

}  // namespace tolvenik::extractor
