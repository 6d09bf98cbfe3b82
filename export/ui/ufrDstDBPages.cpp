/*
 * Shows the integrity objects of the target database, one tab for each constraint kind plus UDFs
 * and sequences, and runs commands on them. KindPages is the table from which BuildKindPage makes
 * each kind's grid, tool bar, status bar and pop-up; the rows themselves live in data_. A command
 * goes through Run, which blocks other commands, lets data_ do the work and then refreshes the
 * grids. The position is kept in both the grid and its list: ConnectCurrentRow carries the user's
 * move to the list, and Reread carries the list's row back to the grid while syncing_ stops the
 * echo.
 */
#include "ufrDstDBPages.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "uBusyScope.h"
#include "uGuard.h"
#include "uPrompts.h"

namespace tolvenik::exportui {

namespace {

struct TActionText {
  TKindOperation operation;
  const char* name;
  const char* caption;
  // Null leaves the tool tip to Qt, which derives it from the caption.
  const char* hint = nullptr;
};

// One kind's page: names of the page, grid, status bar and pop-up, its columns, its actions and
// the object names of its pop-up's items (in the order of TIntegrityCommand; null: no such item).
struct TKindPageText {
  TConstraintKind kind;
  const char* page;
  const char* caption;
  const char* grid;
  const char* statusBar;
  const char* popup;
  std::vector<TGridColumn> columns;
  std::vector<TActionText> actions;
  std::array<const char*, kIntegrityCommandCount> items;
};

using Op = TKindOperation;

// The columns that hold the outcome of counting and activating. Columns() appends them at the end;
// pages that need another order or fewer of them write their columns out in full.
const std::vector<TGridColumn> kResultColumns = {{"INCONSISTENTITEMS", "Inconsistent Items"},
                                                 {"INTEGERRORMESSAGE", "Last Integrity Error"},
                                                 {"COUNTERRORMESSAGE", "Check for Inconsistent Items Error"}};

// With results left at true, three columns are added: the four given for Domains become seven.
std::vector<TGridColumn> Columns(std::vector<TGridColumn> first, bool results = true) {
  if (results) first.insert(first.end(), kResultColumns.begin(), kResultColumns.end());
  return first;
}

const std::vector<TKindPageText>& KindPages() {
  // Built on the first call and kept for the rest of the run, so the references handed out by
  // KindPageText stay valid. The order here is the order of the tabs and of pages_.
  static const std::vector<TKindPageText> pages = {
      {TConstraintKind::Trigger, "tsTriggers", "Triggers", "dbgTriggers", "sbTriggers", "pmTriggers",
       {{"STATUS", "Status"}, {"RDB$RELATION_NAME", "Relation"}, {"RDB$CONSTRAINT_NAME", "Trigger Name"},
        {"RDB$SOURCE", "Trigger body"}, {"INTEGERRORMESSAGE", "Last Integrity Error"}},
       {{Op::DeactivateAll, "acDisableAllTriggers", "Deactivate all Triggers"},
        {Op::ActivateAll, "acEnableAllTriggers", "Activate all Triggers"},
        {Op::Rescan, "acRescanTriggers", "Rescan Triggers"}},
       {"pmDisableTrigger", "pmEnableTrigger", nullptr, nullptr, nullptr, nullptr, "pmCopyTriggerToClipboard"}},
      {TConstraintKind::Domain, "tsDomains", "Domains", "dbgDomains", "sbTotalDomains", "pmDomains",
       Columns({{"STATUS", "Status"}, {"RDB$CONSTRAINT_NAME", "Domain"}, {"RDB$SOURCE", "Check constraint"},
                {"RDB$UNIQUE_FLAG", "Not Null"}}),
       {{Op::DeactivateAll, "acDisableAllDomainsConstraints", "Deactivate all Domain constraints"},
        {Op::ActivateAll, "acEnableAllDomainsConstraints", "Activate all  Domain constraints"},
        {Op::CountAll, "acCountIIDomainsConstraints", "Count inconsistent items for domains"},
        {Op::DeleteAll, "acDeleteAllIIDomainsConstraints", "Delete All inconsistent items for domains"},
        {Op::Rescan, "acRescanDomains", "Rescan Domains"}},
       {"pmDisableDomainCnstr", "pmEnableDomainCnstr", "pmCountDomainCnstrII", "pmDeleteDomainCnstrII", nullptr, nullptr,
        "pmCopyDomainToClipboard"}},
      {TConstraintKind::ForeignKey, "tsForeignKeys", "Foreign Keys", "dbgForeignKeys", "sbTotalForeignKeys", "pmFK",
       {{"STATUS", "Status"}, {"RDB$CONSTRAINT_NAME", "Constraint Name"}, {"RDB$RELATION_NAME", "Detail Relation"},
        {"RDB$SOURCE", "FK Fields"}, {"REFRELATION_NAME", "Master Relation"}, {"REFSOURCE", "PK Fields"},
        {"INCONSISTENTITEMS", "Inconsistent Items"}, {"INTEGERRORMESSAGE", "Last Integrity Error"},
        {"COUNTERRORMESSAGE", "Check for Inconsistent Items Error"}, {"RDB$MATCH_OPTION", "MATCH_OPTION"},
        {"RDB$DELETE_RULE", "DELETE_RULE"}, {"RDB$UPDATE_RULE", "UPDATE_RULE"}, {"INDEXREF", "TempIndex"}},
       {{Op::DeactivateAll, "acDisableAllForeignKeys", "Deactivate all", "Deactivate all Foreign Keys"},
        {Op::ActivateAll, "acEnableAllForeignKeys", "Activate all", "Activate all Foreign Keys"},
        {Op::CountAll, "acCountIIFK", "Count inconsistent items", "Count inconsistent items for inactive FKs"},
        {Op::DeleteAll, "acDeleteAllIIFK", "Delete inconsistent items", "Delete all active inconsistent items for FK"},
        {Op::Rescan, "acRescanFK", "Rescan FK"},
        {Op::CreateIndexes, "acDFKCreateIndexes", "Create indexes insted of deactivated FK"},
        {Op::DeleteIndexes, "acDFKDeleteIndexes", "Delete emulated indexes for FK"}},
       {"pmDisableFK", "pmEnableFK", "pmCountFK", "pmDeleteFK", "pmCreateIndexFK", "pmDeleteIndexOfPK",
        "pmCopyFKToClipboard"}},
      {TConstraintKind::Check, "tsChecks", "Checks", "dbgChecks", "sbTotalChecks", "pmChecks",
       Columns({{"STATUS", "Status"}, {"RDB$CONSTRAINT_NAME", "Constraint Name"}, {"RDB$RELATION_NAME", "Relation"},
                {"RDB$SOURCE", "Check"}}),
       {{Op::DeactivateAll, "acDisableAllChecks", "Deactivate all Checks"},
        {Op::ActivateAll, "acEnableAllChecks", "Activate all Checks"},
        {Op::CountAll, "acCountIIChecks", "Count inconsistent items for check"},
        {Op::DeleteAll, "acDeleteAllIICheck", "Delete All inconsistent items for check"},
        {Op::Rescan, "acRescanChecks", "Rescan Checks"}},
       {"pmDisableCheck", "pmEnableCheck", "pmCountCheck", "pmDeleteCheck", nullptr, nullptr, "pmCopyCheckToClipboard"}},
      {TConstraintKind::NotNull, "tsNulls", "Nulls", "dbgNulls", "sbTotalNulls", "pmNulls",
       Columns({{"STATUS", "Status"}, {"RDB$CONSTRAINT_NAME", "Constraint Name", true}, {"RDB$RELATION_NAME", "Relation"},
                {"RDB$SOURCE", "Fields"}}),
       {{Op::DeactivateAll, "acDisableAllNulls", "Deactivate all Not Nulls"},
        {Op::ActivateAll, "acEnableAllNulls", "Activate all Not Nulls"},
        {Op::CountAll, "acCountIINulls", "Count inconsistent items of not null"},
        {Op::DeleteAll, "acDeleteAllIINulls", "Delete All inconsistent items of not null"},
        {Op::Rescan, "acRescanNulls", "Rescan Nulls"}},
       {"pmDisableNull", "pmEnableNull", "pmCountNulls", "pmDeleteNull", nullptr, nullptr, "pmCopyNullToClipboard"}},
      {TConstraintKind::Unique, "tsUniques", "Uniques", "dbgUnique", "sbTotalUniques", "pmUnique",
       Columns({{"STATUS", "Status"}, {"RDB$CONSTRAINT_NAME", "Constraint Name"}, {"RDB$RELATION_NAME", "Relation"},
                {"RDB$SOURCE", "Fields"}}),
       {{Op::DeactivateAll, "acDisableAllUniques", "Deactivate all Uniques"},
        {Op::ActivateAll, "acEnableAllUniques", "Activate all Uniques"},
        {Op::CountAll, "acCountIIUnique", "Count inconsistent items of unique", "Count inconsistent items of inactive unique"},
        {Op::DeleteAll, "acDeleteAllIIUniques", "Delete All inconsistent items of unique"},
        {Op::Rescan, "acRescanUnique", "Rescan Unique"}},
       {"pmDisableUnique", "pmEnableUnique", "pmCountUnique", "pmDeleteUnique", nullptr, nullptr,
        "pmCopyUniqueToClipboard"}},
      {TConstraintKind::StProc, "tsStProcs", "Stored Procedures", "dbgStProcs", "sbStProcs", "pmStProcs",
       {{"STATUS", "Status"}, {"RDB$CONSTRAINT_NAME", "Procedure Name"}, {"RDB$SOURCE", "Procedure body"},
        {"INTEGERRORMESSAGE", "Last Integrity Error"}},
       {{Op::DeactivateAll, "acDisableAllStProcs", "Deactivate all Stored Procedures"},
        {Op::ActivateAll, "acEnableAllStProcs", "Activate all Stored Procedures"},
        {Op::Rescan, "acRescanStProcs", "Rescan Stored Procedures"}},
       {"miDisableStProc", "miEnableStProc", nullptr, nullptr, nullptr, nullptr, "miCopyStProcToClipboard"}},
      {TConstraintKind::Index, "tsDstIndices", "User Indices", "dbgIndices", "sbTotalIndices", "pmIndices",
       {{"STATUS", "Status"}, {"RDB$RELATION_NAME", "Relation"}, {"RDB$CONSTRAINT_NAME", "Index Name"},
        {"RDB$SOURCE", "Fields"}, {"RDB$UNIQUE_FLAG", "Unique"}, {"RDB$INDEX_TYPE", "Type"},
        {"INCONSISTENTITEMS", "Inconsistent Items"}, {"INTEGERRORMESSAGE", "Last Integrity Error"},
        {"COUNTERRORMESSAGE", "Check for Inconsistent Items Error"}},
       {{Op::DeactivateAll, "acDisableAllIndices", "Deactivate all Indices"},
        {Op::ActivateAll, "acEnableAllIndices", "Activate all Indices"},
        {Op::CountAll, "acCountIIIndices", "Count inconsistent items of indices", "Count inconsistent items of inactive indices"},
        {Op::DeleteAll, "acDeleteAllIIIndices", "Delete All inconsistent items of indices"},
        {Op::Rescan, "acRescanIndices", "Rescan Indices"}},
       {"pmDisableIndex", "pmEnableIndex", "pmCountUniqueIIIndices", "pmDeleteUniqueIIIndices", nullptr, nullptr,
        "pmCopyIndexToClipboard"}},
  };
  return pages;
}

// A kind without an entry gets the first page's texts, those of the triggers, so a new kind needs
// its own entry in KindPages.
const TKindPageText& KindPageText(TConstraintKind kind) {
  for (const TKindPageText& text : KindPages())
    if (text.kind == kind) return text;
  return KindPages().front();
}

const std::vector<TGridColumn> kUdfColumns = {{"RDB$MODULE_NAME", "Module name"},
                                              {"RDB$FUNCTION_NAME", "Function name"},
                                              {"RDB$ENTRYPOINT", "Entry point"},
                                              {"RDB$DESCRIPTION", "Description"}};

// A first width for a column: wide for texts that hold statements and messages.
int ColumnWidth(const TGridColumn& column, const QFontMetrics& metrics) {
  const QString field = QString::fromLatin1(column.field);
  // The wide test wins over the name test. RDB$SOURCE gets at least 260 pixels, RDB$RELATION_NAME
  // at least 160 and STATUS at least 90; a title that needs more, with its 24 pixels of extra
  // room, widens the column further.
  const bool wide = field == QLatin1String("RDB$SOURCE") || field.endsWith(QLatin1String("ERRORMESSAGE")) ||
                    field == QLatin1String("REFSOURCE") || field == QLatin1String("RDB$DESCRIPTION");
  const int title = metrics.horizontalAdvance(QString::fromLatin1(column.title)) + 24;
  const bool name = field.endsWith(QLatin1String("_NAME")) || field == QLatin1String("RDB$ENTRYPOINT");
  return std::max(title, wide ? 260 : name ? 160 : 90);
}

// Common setup of the grids: read-only, with one selected cell, which is the cell CopyGridCell
// takes. The custom context menu policy makes the grid emit customContextMenuRequested, which the
// pages answer with their own pop-ups.
QTableView* NewGrid(QWidget* owner, const char* name) {
  auto* grid = new QTableView(owner);
  grid->setObjectName(QLatin1String(name));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->horizontalHeader()->setSectionsClickable(true);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setWordWrap(false);
  return grid;
}

// Call this after setModel: before that the header has no sections, and the widths and hidden
// flags would be lost. A hidden column still counts in the numbering, so a column number from the
// header can be used as an index into the same vector.
void SizeColumns(QTableView* grid, const std::vector<TGridColumn>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    grid->setColumnWidth(static_cast<int>(i), ColumnWidth(columns[i], grid->fontMetrics()));
    grid->setColumnHidden(static_cast<int>(i), columns[i].hidden);
  }
}

}  // namespace

TfrDstDBPages::TfrDstDBPages(TdmData& data, std::function<bool()> quoteNames, QWidget* parent)
    : QWidget(parent), data_(data), quoteNames_(std::move(quoteNames)) {
  setObjectName(QStringLiteral("frDstDBPages"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pcDstDB_ = new QTabWidget(this);
  pcDstDB_->setObjectName(QStringLiteral("pcDstDB"));
  layout->addWidget(pcDstDB_);

  tsDstDBTables_ = new QWidget(pcDstDB_);
  tsDstDBTables_->setObjectName(QStringLiteral("tsDstDBTables"));
  auto* tablesLayout = new QVBoxLayout(tsDstDBTables_);
  tablesLayout->setContentsMargins(0, 0, 0, 0);
  pcDstDB_->addTab(tsDstDBTables_, QStringLiteral("Existing tables"));

  // The pages have to exist before the handlers below are installed and before RefreshAll runs,
  // since both go through pages_, dbgUDFs_ and seqModel_.
  for (const TKindPageText& text : KindPages()) BuildKindPage(text.kind);
  BuildUdfPage();
  BuildSequencesPage();

  // data_ has room for one handler per event, so the ones already there are remembered, called
  // after this frame's own work, and put back by the destructor.
  previousOpened_ = data_.OnStoreDataSetOpened;
  previousFetched_ = data_.OnSequencesFetched;
  data_.OnStoreDataSetOpened = [this](TConstraintKind kind) {
    DataSetOpened(kind);
    if (previousOpened_) previousOpened_(kind);
  };
  data_.OnSequencesFetched = [this] {
    RefreshAll();
    if (previousFetched_) previousFetched_();
  };
  RefreshAll();
}

TfrDstDBPages::~TfrDstDBPages() {
  // The installed handlers hold this, so they have to go before the frame does. Whoever hooks the
  // same events later has to unhook first, because this puts back the handlers found at
  // construction. data_ must still be alive here.
  data_.OnStoreDataSetOpened = previousOpened_;
  data_.OnSequencesFetched = previousFetched_;
}

// Besides naming the action, this enters it in commands_, the list Run disables while an operation
// is going. An action made without it would stay clickable during the work.
QAction* TfrDstDBPages::NewAction(QWidget* owner, const char* name, const QString& caption) {
  auto* action = new QAction(caption, owner);
  action->setObjectName(QLatin1String(name));
  owner->addAction(action);
  commands_.push_back(action);
  return action;
}

// Needs at least one page, so it can be used once the constructor has built them. An unknown kind
// yields the first page.
TfrDstDBPages::TKindPage& TfrDstDBPages::Page(TConstraintKind kind) {
  for (TKindPage& page : pages_)
    if (page.kind == kind) return page;
  return pages_.front();
}

void TfrDstDBPages::BuildKindPage(TConstraintKind kind) {
  const TKindPageText& text = KindPageText(kind);
  auto* tab = new QWidget(pcDstDB_);
  tab->setObjectName(QLatin1String(text.page));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(2);

  auto* toolBar = new QToolBar(tab);
  toolBar->setObjectName(QLatin1String(text.page) + QStringLiteral("ToolBar"));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (const TActionText& actionText : text.actions) {
    QAction* action = NewAction(tab, actionText.name, QString::fromLatin1(actionText.caption));
    if (actionText.hint != nullptr) action->setToolTip(QString::fromLatin1(actionText.hint));
    toolBar->addAction(action);
    const TKindOperation operation = actionText.operation;
    connect(action, &QAction::triggered, this, [this, kind, operation] { RunKindOperation(kind, operation); });
  }
  layout->addWidget(toolBar);

  TKindPage page;
  page.kind = kind;
  page.grid = NewGrid(tab, text.grid);
  // The model shows the data set owned by data_ and keeps no separate one for the page, so an
  // operation that rereads the data set changes what this grid has to show.
  page.model = new TStoreGridModel(&data_.StoreDataSet(kind), text.columns, page.grid);
  page.grid->setModel(page.model);
  page.grid->setItemDelegate(new TIntegrityCellDelegate(page.grid));
  page.grid->horizontalHeader()->setSortIndicatorShown(true);
  // Section -1 means no arrow: the rows start in their default order.
  page.grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  SizeColumns(page.grid, text.columns);
  layout->addWidget(page.grid, 1);

  page.statusBar = new QStatusBar(tab);
  page.statusBar->setObjectName(QLatin1String(text.statusBar));
  page.statusBar->setSizeGripEnabled(false);
  // Triggers and stored procedures have no rows that could violate them, so their status bar
  // leaves out the count of inconsistent items. UpdateStatusBar makes the same distinction and the
  // two have to agree.
  const bool counts = kind != TConstraintKind::Trigger && kind != TConstraintKind::StProc;
  const QString labels[5] = {QStringLiteral("Active/Inactive:"), {}, counts ? QStringLiteral("Inconsistent:") : QString(), {}, {}};
  const int widths[5] = {110, 80, 90, 80, 0};
  // Panels 0 and 2 are fixed labels, 1 and 3 hold the values written by UpdateStatusBar, and 4
  // takes the remaining width.
  for (int i = 0; i < 5; ++i) {
    auto* panel = new QLabel(labels[i], page.statusBar);
    panel->setObjectName(QStringLiteral("panel%1").arg(i));
    panel->setMinimumWidth(widths[i]);
    page.statusBar->addWidget(panel, i == 4 ? 1 : 0);
    page.panels[static_cast<std::size_t>(i)] = panel;
  }
  layout->addWidget(page.statusBar);

  page.popup = new QMenu(page.grid);
  page.popup->setObjectName(QLatin1String(text.popup));
  for (int command = 0; command < kIntegrityCommandCount; ++command) {
    const char* name = text.items[static_cast<std::size_t>(command)];
    // Commands without a name get no item for this kind. The numbering keeps its gaps: the
    // triggers' pop-up has the commands 0, 1 and 6, and BuildPopup skips the others.
    if (name == nullptr) continue;
    if (command == static_cast<int>(TIntegrityCommand::Copy)) page.popup->addSeparator();
    // The caption is empty for now; BuildPopup sets it each time the menu opens.
    QAction* item = NewAction(page.popup, name, {});
    page.popup->addAction(item);
    page.items[static_cast<std::size_t>(command)] = item;
    connect(item, &QAction::triggered, this, [this, kind, command] { RunRowCommand(kind, command); });
  }
  pages_.push_back(page);
  // The handlers below keep the index, not a reference: the local page ends with this method, and
  // adding further pages may move the stored ones.
  const std::size_t index = pages_.size() - 1;
  connect(page.popup, &QMenu::aboutToShow, this, [this, index] { BuildPopup(pages_[index]); });
  connect(page.grid, &QWidget::customContextMenuRequested, this, [this, index](const QPoint& at) {
    if (busy_) return;
    QTableView* grid = pages_[index].grid;
    const QModelIndex cell = grid->indexAt(at);
    // A click beside the cells leaves the current row alone, and the menu then acts on that row.
    if (cell.isValid()) {
      grid->setCurrentIndex(cell);
      // The same cell again emits no change: the list is put on the row the menu acts on here.
      pages_[index].model->Rows().SetCurrentRow(cell.row());
    }
    // For a scrolling view the position is given relative to the viewport, so the viewport does
    // the conversion to screen coordinates.
    pages_[index].popup->exec(grid->viewport()->mapToGlobal(at));
  });
  connect(page.grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this, index](int column) { SortByTitle(pages_[index], column); });
  TStoreDataSet* rows = &data_.StoreDataSet(kind);
  // setModel has to come first, because it gives the grid the selection model this connects to.
  // The list's address is captured, which works since this page shows the same data set
  // throughout; the UDF page, which swaps its data set, asks the model instead.
  ConnectCurrentRow(page.grid, [rows](int row) { rows->SetCurrentRow(row); });

  const int at = pcDstDB_->addTab(tab, QString::fromLatin1(text.caption));
  if (kind == TConstraintKind::StProc) {
    // The stored procedures' page is never shown; its rows are never read.
    pcDstDB_->setTabVisible(at, false);
    pcDstDB_->setTabEnabled(at, false);
    tab->setEnabled(false);
  }
}

void TfrDstDBPages::BuildUdfPage() {
  auto* tab = new QWidget(pcDstDB_);
  tab->setObjectName(QStringLiteral("tsUDF"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* toolBar = new QToolBar(tab);
  toolBar->setObjectName(QStringLiteral("tsUDFToolBar"));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QAction* showAll = NewAction(tab, "acUDFShowAll", QStringLiteral("Show all"));
  QAction* byModule = NewAction(tab, "acUDFGroupByMN", QStringLiteral("Show only module names"));
  // An action group is exclusive by default, so checking one of the two views unchecks the other.
  auto* group = new QActionGroup(tab);
  for (QAction* action : {showAll, byModule}) {
    action->setCheckable(true);
    group->addAction(action);
    toolBar->addAction(action);
  }
  // Has to match the data set given to the model below: setChecked does not emit triggered, so
  // ShowUdfs is not called here.
  byModule->setChecked(true);
  connect(showAll, &QAction::triggered, this, [this] { ShowUdfs(TUdfView::All); });
  connect(byModule, &QAction::triggered, this, [this] { ShowUdfs(TUdfView::ByModule); });
  layout->addWidget(toolBar);

  dbgUDFs_ = NewGrid(tab, "dbgUDFs");
  udfModel_ = new TUdfGridModel(&data_.UdfDataSet(TUdfView::ByModule), kUdfColumns, dbgUDFs_);
  dbgUDFs_->setModel(udfModel_);
  dbgUDFs_->horizontalHeader()->setSortIndicatorShown(true);
  dbgUDFs_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  SizeColumns(dbgUDFs_, kUdfColumns);
  layout->addWidget(dbgUDFs_, 1);

  auto* popup = new QMenu(dbgUDFs_);
  popup->setObjectName(QStringLiteral("pmUDFs"));
  QAction* copy = NewAction(popup, "pmCopyUDFsToClipboard", QStringLiteral("Copy to clipboard"));
  popup->addAction(copy);
  // Without rows the item disappears. While an operation runs it is shown but disabled.
  connect(popup, &QMenu::aboutToShow, this, [this, copy] {
    const bool rows = udfModel_->Rows().IsOpen() && udfModel_->Rows().RowCount() > 0;
    copy->setVisible(rows);
    copy->setEnabled(rows && !busy_);
  });
  connect(copy, &QAction::triggered, this, [this] { CopyGridCell(dbgUDFs_); });
  connect(dbgUDFs_, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
    if (busy_) return;
    const QModelIndex cell = dbgUDFs_->indexAt(at);
    if (cell.isValid()) dbgUDFs_->setCurrentIndex(cell);
    popup->exec(dbgUDFs_->viewport()->mapToGlobal(at));
  });
  connect(dbgUDFs_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { SortUdfsByTitle(column); });
  // Asks the model for its rows at each move, because ShowUdfs exchanges the data set behind it. A
  // pointer taken here would go on moving the row of the first view.
  ConnectCurrentRow(dbgUDFs_, [this](int row) { udfModel_->Rows().SetCurrentRow(row); });
  pcDstDB_->addTab(tab, QStringLiteral("UDFs"));
}

void TfrDstDBPages::BuildSequencesPage() {
  auto* tab = new QWidget(pcDstDB_);
  tab->setObjectName(QStringLiteral("tsDstSequences"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(2, 2, 2, 2);
  // This grid has no ConnectCurrentRow: its row is not carried over to a list, and copying works
  // from the grid's own current cell.
  dbgDstSeq_ = NewGrid(tab, "dbgDstSeq");
  seqModel_ = new TDstSeqModel(data_, dbgDstSeq_);
  dbgDstSeq_->setModel(seqModel_);
  dbgDstSeq_->setColumnWidth(0, 60);
  dbgDstSeq_->setColumnWidth(1, 280);
  dbgDstSeq_->setColumnWidth(2, 160);
  layout->addWidget(dbgDstSeq_, 1);
  // dbgDstSeqTitleClick: the list's index of the column's field.
  connect(dbgDstSeq_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // One index name per column, in column order: a click on column 1 selects idxDstSeqName. A
    // further column needs an entry here and a higher limit in the test below.
    static const char* const indexes[] = {"idxItemNo", "idxDstSeqName", "idxDstSeqValue"};
    if (column >= 0 && column < 3) seqModel_->SetIndexName(QLatin1String(indexes[column]));
  });

  auto* popup = new QMenu(dbgDstSeq_);
  popup->setObjectName(QStringLiteral("pmDstSequences"));
  QAction* copy = NewAction(popup, "pmCopyDSTSeqToClipboard", QStringLiteral("Copy to clipboard"));
  popup->addAction(copy);
  connect(popup, &QMenu::aboutToShow, this, [this, copy] {
    const bool rows = seqModel_->rowCount() > 0;
    copy->setVisible(rows);
    copy->setEnabled(rows && !busy_);
  });
  connect(copy, &QAction::triggered, this, [this] { CopyGridCell(dbgDstSeq_); });
  connect(dbgDstSeq_, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
    if (busy_) return;
    const QModelIndex cell = dbgDstSeq_->indexAt(at);
    if (cell.isValid()) dbgDstSeq_->setCurrentIndex(cell);
    popup->exec(dbgDstSeq_->viewport()->mapToGlobal(at));
  });
  pcDstDB_->addTab(tab, QStringLiteral("Sequences"));
}

// Carries the grid's current row to the list through setRow. Moves made by Reread are ignored, as
// are invalid cells, so the list does not lose its row when the grid briefly has none.
void TfrDstDBPages::ConnectCurrentRow(QTableView* grid, const std::function<void(int)>& setRow) {
  connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this, setRow](const QModelIndex& current) {
            if (!syncing_ && current.isValid()) setRow(current.row());
          });
}

// Runs reread and then puts the grid on row, in the column it was in. The callers pass the list's
// current row, which is taken before the rereading starts. The flag is a plain bool and not a
// counter, so reread must not call Reread itself.
void TfrDstDBPages::Reread(QTableView* grid, const std::function<void()>& reread, int row) {
  // Taken first, since a model reset clears the grid's current cell. A grid without a current cell
  // gives -1, which becomes column 0.
  const int column = std::max(grid->currentIndex().column(), 0);
  syncing_ = true;
  reread();
  // A row beyond the end is not applied: asked for row 7 with five rows left, the grid gets no new
  // current cell.
  if (row >= 0 && row < grid->model()->rowCount()) grid->setCurrentIndex(grid->model()->index(row, column));
  syncing_ = false;
}

// Makes the grids follow their lists, not the other way round. It also runs at the end of Run and
// whenever the sequences were fetched, so it has to cope with lists that are closed or empty.
void TfrDstDBPages::RefreshAll() {
  for (TKindPage& page : pages_) {
    Reread(page.grid, [&page] { page.model->Reread(); }, page.model->Rows().CurrentRow());
    UpdateStatusBar(page);
  }
  Reread(dbgUDFs_, [this] { udfModel_->Reread(); }, udfModel_->Rows().CurrentRow());
  seqModel_->Reread();
}

// Brings one kind's grid and status bar in line with its list. It serves both as the handler for
// an opened data set and as the last step of SortByTitle.
void TfrDstDBPages::DataSetOpened(TConstraintKind kind) {
  TKindPage& page = Page(kind);
  Reread(page.grid, [&page] { page.model->Reread(); }, page.model->Rows().CurrentRow());
  UpdateStatusBar(page);
}

void TfrDstDBPages::UpdateStatusBar(TKindPage& page) {
  page.panels[1]->setText(QString::fromStdString(data_.CountsText(page.kind)));
  const bool counts = page.kind != TConstraintKind::Trigger && page.kind != TConstraintKind::StProc;
  page.panels[3]->setText(counts ? QString::number(data_.SumInconsistentItems(page.kind)) : QString());
}

void TfrDstDBPages::BuildPopup(TKindPage& page) {
  TStoreDataSet& rows = page.model->Rows();
  // The captions and the choice of items depend on the row the list stands on, which is why the
  // context menu handler sets that row before the menu opens.
  const TIntegrityMenu menu = IntegrityMenuFor(rows, rows.CurrentRow());
  for (int command = 0; command < kIntegrityCommandCount; ++command) {
    QAction* item = page.items[static_cast<std::size_t>(command)];
    if (item == nullptr) continue;
    const TIntegrityMenuItem& look = menu.items[command];
    item->setText(GridText(look.caption));
    item->setVisible(look.visible);
    // Run enables the commands again in one sweep when it ends, hidden ones included, so the state
    // of each item is worked out afresh at every opening.
    item->setEnabled(look.visible && !busy_);
  }
}

void TfrDstDBPages::ShowDone(const QString& text) {
  desktop::Prompts().ShowMessage(window(), text, QStringLiteral("Constraint cleanup"), MessageIcon::Warning);
}

void TfrDstDBPages::SetCommandsEnabled(bool enabled) {
  for (QAction* action : commands_) action->setEnabled(enabled);
}

// The way into data_ for operations that take time. Work returns the text to show afterwards, or
// an empty one for none. The call returns after the work is finished, so callers may capture local
// references in work. A second call while one is running does nothing.
void TfrDstDBPages::Run(const QString& caption, const std::function<QString()>& work) {
  if (busy_) return;
  busy_ = true;
  SetCommandsEnabled(false);
  // Stays empty until work has returned, so work that is cut short is not reported as done.
  QString done;
  desktop::RunGuarded(window(), [&] {
    desktop::TBusyOptions options;
    options.caption = caption;
    // The walks let events through: nothing else of the window may start meanwhile (a disconnect
    // would end the manager under the running operation).
    options.disableMainWindow = true;
    // The scope ends with this lambda, before busy_ is cleared and before ShowDone, so the final
    // message appears over a window that is usable again.
    desktop::TBusyScope scope(window(), options, &data_.Terminated);
    if (OnOperationStarts) OnOperationStarts();
    done = work();
  });
  busy_ = false;
  SetCommandsEnabled(true);
  // The rows were read again before the operation put each list back on its row: the grids follow
  // the lists' rows now, so the next command acts on the row the grid shows.
  RefreshAll();
  if (!done.isEmpty()) ShowDone(done);
}

void TfrDstDBPages::RunKindOperation(TConstraintKind kind, TKindOperation operation) {
  TStoreDataSet& rows = data_.StoreDataSet(kind);
  // Only a rescan works on an empty or closed view.
  if (operation != TKindOperation::Rescan && (!rows.IsOpen() || rows.RowCount() == 0)) return;
  QString caption;
  // The button's caption doubles as the caption of the busy display.
  for (const TActionText& text : KindPageText(kind).actions)
    if (text.operation == operation) caption = QString::fromLatin1(text.caption);
  Run(caption, [this, kind, operation]() -> QString {
    // Asked when the operation runs, so a change of the setting applies from the next command on.
    // Without a quoteNames_ function names are not quoted.
    const bool quote = quoteNames_ && quoteNames_();
    switch (operation) {
      case TKindOperation::DeactivateAll: data_.DeactivateAll(kind, quote); break;
      case TKindOperation::ActivateAll: (void)data_.ActivateAll(kind, quote); break;
      case TKindOperation::CountAll: data_.CountAllInconsistentItems(kind, quote); break;
      case TKindOperation::DeleteAll:
        return QStringLiteral("Deleted %1 records.").arg(data_.DeleteAllInconsistentItems(kind, quote));
      // An empty text means no message: after a rescan the new rows in the grid are the answer.
      case TKindOperation::Rescan: data_.RescanKind(kind, quote); return {};
      case TKindOperation::CreateIndexes: data_.CreateTempFKIndexes(quote); break;
      case TKindOperation::DeleteIndexes: data_.DeleteTempFKIndexes(quote); break;
    }
    // Reached by the cases that end in break; deleting and rescanning have returned their own
    // texts.
    return QStringLiteral("Done!");
  });
}

// Runs one pop-up command on the list's current row. The checks are made again here, apart from
// the menu's look, so that a command triggered another way does not act on a missing row.
void TfrDstDBPages::RunRowCommand(TConstraintKind kind, int command) {
  TStoreDataSet& rows = data_.StoreDataSet(kind);
  if (!rows.IsOpen() || rows.RowCount() == 0 || rows.CurrentRow() < 0) return;
  // Copying changes no data, so it bypasses Run: no busy display, no refresh and no message.
  if (command == static_cast<int>(TIntegrityCommand::Copy)) {
    CopyGridCell(Page(kind).grid);
    return;
  }
  const int row = rows.CurrentRow();
  // The name is copied into the work below. Operations may read the rows again, and after that the
  // row number could stand for another constraint.
  const std::string name = StoreValueText(rows.Value(row, "RDB$CONSTRAINT_NAME"));
  const TStoreValue& statusValue = rows.Value(row, "STATUS");
  // Null when the status is not stored as a 64-bit integer, for instance for an empty field.
  // Neither deactivating nor activating goes ahead then.
  const std::int64_t* status = std::get_if<std::int64_t>(&statusValue);
  const auto what = static_cast<TIntegrityCommand>(command);
  // Deactivating needs an active constraint and activating a deactivated one. A row with
  // kStatusActive passes this line, while Activate on the same row ends silently at the next one.
  if (what == TIntegrityCommand::Deactivate && (status == nullptr || *status != kStatusActive)) return;
  if (what == TIntegrityCommand::Activate && (status == nullptr || *status != kStatusDeactivated)) return;
  Run(Page(kind).items[static_cast<std::size_t>(command)]->text(), [this, kind, what, name]() -> QString {
    const bool quote = quoteNames_ && quoteNames_();
    const QString withError = QStringLiteral("Done, but with an error!");
    switch (what) {
      case TIntegrityCommand::Deactivate:
        // The two results read in opposite directions: DeactivateConstraint gives nonzero for an
        // error, ActivateConstraint gives true for success.
        return data_.DeactivateConstraint(kind, quote, name) != 0 ? withError : QStringLiteral("Done!");
      case TIntegrityCommand::Activate:
        return data_.ActivateConstraint(kind, quote, name) ? QStringLiteral("Done!") : withError;
      case TIntegrityCommand::Count: {
        const std::int64_t found = data_.CountInconsistentItems(kind, quote, name);
        // A negative number stands for a count that failed. Zero is a proper result and gives
        // "Found 0 records."
        if (found < 0) return QStringLiteral("Can't found inconsistent records. See error message for details.");
        return QStringLiteral("Found %1 records.").arg(found);
      }
      case TIntegrityCommand::Delete:
        return QStringLiteral("Deleted %1 records.").arg(data_.DeleteInconsistentItems(kind, quote, name));
      case TIntegrityCommand::Emulate: data_.CreateTempFKIndex(quote, name); return QStringLiteral("Done!");
      case TIntegrityCommand::RemoveEmulation: data_.DeleteTempFKIndex(quote, name); return QStringLiteral("Done!");
      // Already handled above; the case leads to an empty text and so to no message.
      case TIntegrityCommand::Copy: break;
    }
    return {};
  });
}

void TfrDstDBPages::SortByTitle(TKindPage& page, int column) {
  if (busy_) return;
  QHeaderView* header = page.grid->horizontalHeader();
  const std::vector<TGridColumn>& columns = page.model->GridColumns();
  // Each click on the same title goes ascending, descending, then back to the default order.
  if (column != page.sortColumn) {
    // Three clicks on title 2 give 2 ascending, 2 descending and then -1. A fourth finds 2
    // different from -1 and starts again with ascending.
    page.sortColumn = column;
    page.sortDescending = false;
  } else if (!page.sortDescending) {
    page.sortDescending = true;
  } else {
    page.sortColumn = -1;
  }
  // The header turns its arrow by itself on a click and knows no third state, so the arrow is set
  // from the page's own state. Column -1 removes it.
  header->setSortIndicator(page.sortColumn, page.sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  TStoreDataSet& rows = page.model->Rows();
  // On a closed list the choice of title is kept for the arrow, but nothing is read.
  if (!rows.IsOpen() || column < 0 || column >= static_cast<int>(columns.size())) return;
  std::vector<TStoreOrder> order;
  // An order without entries asks for the default one.
  if (page.sortColumn >= 0) order.push_back({columns[static_cast<std::size_t>(column)].field, page.sortDescending});
  Run({}, [this, &page, &rows, order]() -> QString {
    // Remembered before the list is opened again, as row numbers have no meaning across a change
    // of order.
    TdmData::TPosition position = data_.RememberPosition(rows);
    // If the list does not take the order, its rows stay as they are and nothing is reopened.
    if (!rows.SetOrder(order)) return {};
    // A failed read leaves the list closed: the grid and its status bar show that, not old rows.
    const auto shown = qScopeGuard([this, &page] { DataSetOpened(page.kind); });
    rows.Open(data_.ExportDataBase());
    // Comes before the guard runs at the end of the block, so DataSetOpened already finds the
    // restored row and puts the grid on it.
    data_.RestorePosition(rows, position);
    return {};
  });
}

// Goes through the same three states as SortByTitle. The state belongs to the frame and not to a
// view, so the arrow stays right when ShowUdfs switches between the two views.
void TfrDstDBPages::SortUdfsByTitle(int column) {
  if (busy_) return;
  if (column == udfSortColumn_ && !udfSortDescending_) {
    udfSortDescending_ = true;
  } else if (column == udfSortColumn_) {
    udfSortColumn_ = -1;
  } else {
    udfSortColumn_ = column;
    udfSortDescending_ = false;
  }
  dbgUDFs_->horizontalHeader()->setSortIndicator(udfSortColumn_,
                                                 udfSortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (column < 0 || column >= static_cast<int>(kUdfColumns.size())) return;
  std::vector<TStoreOrder> order;
  if (udfSortColumn_ >= 0) order.push_back({kUdfColumns[static_cast<std::size_t>(column)].field, udfSortDescending_});
  // Both views take the order; a column the view lacks leaves its order as it was.
  Run({}, [this, order]() -> QString {
    for (TUdfView view : {TUdfView::All, TUdfView::ByModule}) {
      TUdfDataSet& rows = data_.UdfDataSet(view);
      if (!rows.IsOpen() || !rows.SetOrder(order)) continue;
      const int current = rows.CurrentRow();
      // The key is copied before Open replaces the rows, and Locate looks for it in the new order.
      // Without a current row the key is an empty value.
      const TStoreValue key = current < 0 ? TStoreValue{} : rows.Value(current, rows.KeyField());
      rows.Open(data_.ExportDataBase());
      rows.Locate(key);
    }
    // The model shows one of the two views; this puts the grid on the row that view's list now
    // stands on.
    Reread(dbgUDFs_, [this] { udfModel_->Reread(); }, udfModel_->Rows().CurrentRow());
    return {};
  });
}

// Switches the grid to the other data set. The actions are looked up by the names BuildUdfPage
// gives them, and the result is used without a test, so the names have to stay the same in both
// places. setChecked does not emit triggered, so this does not call itself.
void TfrDstDBPages::ShowUdfs(TUdfView view) {
  findChild<QAction*>(QStringLiteral("acUDFShowAll"))->setChecked(view == TUdfView::All);
  findChild<QAction*>(QStringLiteral("acUDFGroupByMN"))->setChecked(view == TUdfView::ByModule);
  // Each view keeps its own current row, and the grid goes to the row of the view being shown.
  // Going through Reread keeps the exchange from being taken for a move by the user.
  Reread(dbgUDFs_, [this, view] { udfModel_->SetRows(&data_.UdfDataSet(view)); }, data_.UdfDataSet(view).CurrentRow());
}

// Copies the current cell's text as kFieldTextRole gives it, which is asked for apart from the
// text on display. A missing grid or one without rows leaves the clipboard untouched, whereas a
// grid with rows but no current cell puts an empty text there.
void TfrDstDBPages::CopyGridCell(QTableView* grid) {
  if (grid == nullptr || grid->model()->rowCount() == 0) return;
  const QModelIndex cell = grid->currentIndex();
  QApplication::clipboard()->setText(cell.isValid() ? cell.data(kFieldTextRole).toString() : QString());
}

}  // namespace tolvenik::exportui
