/*
 * Lists the tables of a target database, shows the selected table's rows in a grid, and drops or
 * empties tables from a context menu. The frame holds the widgets, logic_ does the work on the
 * database, and model_ feeds the grid from the content in logic_. Whenever that content is opened,
 * closed or switched, model_->Reset() has to follow, or the grid goes on showing rows that are
 * gone. SetDatabase is the meeting point: a new connection, the refresh button and the table
 * actions all lead there to reload the list and restore the selection.
 */
#include "ufrDBExplorer.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "seams/uEngineInterfaces.h"
#include "uBusyScope.h"
#include "uDBExplorerModel.h"
#include "uDataPreview.h"
#include "uGuard.h"
#include "uPrompts.h"
#include "uTextEncodings.h"
#include "uTargetConnection.h"
#include "uWaitCursor.h"

namespace tolvenik::extractor {

namespace {



const QString kCaption = QString::fromLatin1(kDatabaseManagementCaption);

// The shell's busy scope around a statement: the window holding the frame takes no input, so no
// second statement starts on the attachment while window messages are let through.
desktop::TBusyOptions BusyOptions(bool withProgress) {
  desktop::TBusyOptions options;
  options.caption = kCaption;
  options.withProgress = withProgress;
  options.disableMainWindow = true;
  return options;
}

}  // namespace

TfrDBExplorer::TfrDBExplorer(TdmData* data, QWidget* parent) : QWidget(parent), logic_(data) {
  setObjectName(QStringLiteral("frDBExplorer"));

  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(new QLabel(QStringLiteral("Tables:"), left));
  lbAvTables_ = new QListWidget(left);
  lbAvTables_->setObjectName(QStringLiteral("lbAvTables"));
  lbAvTables_->setSelectionMode(QAbstractItemView::SingleSelection);
  lbAvTables_->setContextMenuPolicy(Qt::CustomContextMenu);
  leftLayout->addWidget(lbAvTables_, 1);
  imRefreshTableList_ = new QToolButton(left);
  imRefreshTableList_->setObjectName(QStringLiteral("imRefreshTableList"));
  imRefreshTableList_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  imRefreshTableList_->setText(QStringLiteral("Refresh"));
  imRefreshTableList_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  imRefreshTableList_->setToolTip(QStringLiteral("Refresh the table list"));
  leftLayout->addWidget(imRefreshTableList_);

  auto* right = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  auto* charsetRow = new QHBoxLayout;
  charsetRow->addWidget(new QLabel(QStringLiteral("Charset:"), right));
  cbDataCharset_ = new QComboBox(right);
  cbDataCharset_->setObjectName(QStringLiteral("cbDataCharset"));
  // The item's text is the key by which cbDataCharsetChange finds the charset again.
  for (const TDataCharset& charset : DataCharsets()) cbDataCharset_->addItem(QLatin1String(charset.name));
  cbDataCharset_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  charsetRow->addWidget(cbDataCharset_);
  charsetRow->addStretch(1);
  rightLayout->addLayout(charsetRow);
  DBGrid_ = new QTableView(right);
  DBGrid_->setObjectName(QStringLiteral("DBGrid"));
  DBGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows are the font's height plus 6 pixels, so a font 16 pixels high gives rows of 22.
  DBGrid_->verticalHeader()->setDefaultSectionSize(DBGrid_->fontMetrics().height() + 6);
  model_ = new TDBExplorerModel(logic_.Content(), this);
  DBGrid_->setModel(model_);
  rightLayout->addWidget(DBGrid_, 1);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(left);
  splitter->addWidget(right);
  // Extra width goes to the grid: the list has stretch 0 and keeps its width when the frame grows.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({200, 600});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(splitter);

  pmTableActions_ = new QMenu(this);
  pmTableActions_->setObjectName(QStringLiteral("pmTableActions"));
  miDropSelectedTable_ = pmTableActions_->addAction(QStringLiteral("Drop Table"));
  miDropSelectedTable_->setObjectName(QStringLiteral("miDropSelectedTable"));
  miEmptyTable_ = pmTableActions_->addAction(QStringLiteral("Empty Table"));
  miEmptyTable_->setObjectName(QStringLiteral("miEmptyTable"));
  pmTableActions_->addSeparator();
  miEmptyAllTables_ = pmTableActions_->addAction(QStringLiteral("Empty all tables!"));
  miEmptyAllTables_->setObjectName(QStringLiteral("miEmptyAllTables"));

  // Makes a slot out of a member function and runs it inside RunGuarded. The table actions count
  // on this, since they rethrow their failure at the end. The member pointer is captured by copy
  // because the slot outlives this call.
  const auto guarded = [this](void (TfrDBExplorer::*handler)()) {
    return [this, handler] { desktop::RunGuarded(this, [this, handler] { (this->*handler)(); }); };
  };
  // The signal follows the load, so a listener finds the table already handled. It reports the
  // user's choice only; SelectTable loads a table without it.
  const auto listClicked = [this] {
    desktop::RunGuarded(this, [this] { lbAvTablesClick(); });
    emit TableListClicked();
  };
  connect(lbAvTables_, &QListWidget::itemClicked, this, listClicked);
  connect(lbAvTables_, &QListWidget::itemActivated, this, listClicked);
  // An item view reports the position relative to its viewport, not to its frame, so it is mapped
  // from there.
  connect(lbAvTables_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmTableActions_->popup(lbAvTables_->viewport()->mapToGlobal(at)); });
  connect(imRefreshTableList_, &QToolButton::clicked, this, guarded(&TfrDBExplorer::imRefreshTableListClick));
  connect(cbDataCharset_, &QComboBox::currentIndexChanged, this, guarded(&TfrDBExplorer::cbDataCharsetChange));
  connect(pmTableActions_, &QMenu::aboutToShow, this, guarded(&TfrDBExplorer::pmTableActionsPopup));
  connect(miDropSelectedTable_, &QAction::triggered, this, guarded(&TfrDBExplorer::miDropSelectedTableClick));
  connect(miEmptyTable_, &QAction::triggered, this, guarded(&TfrDBExplorer::miEmptyTableClick));
  connect(miEmptyAllTables_, &QAction::triggered, this, guarded(&TfrDBExplorer::miEmptyAllTablesClick));
  // Rows fetched while the grid scrolls are read outside ShowTableData and its catch, so their
  // errors arrive through this callback. The name is taken from the content, which knows the table
  // being read.
  model_->OnFetchError = [this](const std::string& className, const std::string& message) {
    ShowContentError(logic_.Content().Table(), className, message);
  };
  addActions({miDropSelectedTable_, miEmptyTable_, miEmptyAllTables_});
  // The combo box took its first item before its signal was connected, so that item's codec is set
  // by hand here. The second call gives the actions their texts and states before the menu first
  // opens.
  cbDataCharsetChange();
  pmTableActionsPopup();
}

TfrDBExplorer::~TfrDBExplorer() {
  // The model reads the content, a member that goes before the widget's children do.
  DBGrid_->setModel(nullptr);
  delete model_;
}

// Whole messages pass through here as well as names: the questions and error texts carry the
// table's name as raw bytes, so they need the same codec as the list. Without a database the codec
// is empty and UTF-8 applies.
QString TfrDBExplorer::Text(const std::string& bytes) const {
  // Names come in the connection's character set; NONE and unknown sets are read as UTF-8.
  const TTargetConnection* database = logic_.Database();
  const std::string codec = database != nullptr ? CodecOfCharset(database->Params().charset) : std::string();
  if (codec.empty() || codec == "UTF-8") return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return TTextDecoder::ForCodec(codec.c_str()).Decode(bytes.data(), bytes.size());
}

QString TfrDBExplorer::DisplayName(const std::string& name) const { return Text(name); }

std::vector<std::string> TfrDBExplorer::TableNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < lbAvTables_->count(); ++i) names.push_back(lbAvTables_->item(i)->data(Qt::UserRole).toByteArray().toStdString());
  return names;
}

void TfrDBExplorer::FillList(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // Giving the list as parent appends the item and makes the list its owner; clear() deletes it.
    auto* item = new QListWidgetItem(DisplayName(name), lbAvTables_);
    // The raw bytes stay beside the shown text, because a name that does not decode exactly could
    // not be turned back. Lookups and statements use these bytes.
    item->setData(Qt::UserRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  }
}

// Null means "reload the current database", not "disconnect"; the refresh button and the table
// actions call it that way. Only a different, non-null database is handed to logic_.
void TfrDBExplorer::SetDatabase(TTargetConnection* database) {
  desktop::RunGuarded(this, [&] {
    if (database != nullptr && database != logic_.Database()) {
      logic_.SetDatabase(database);
      model_->Reset();
    }
    // Read before clear() removes the items, then looked up in the new list. After T1 was dropped,
    // SelectTable("T1") returns -1 and the grid is emptied; if T1 is still there, its rows are
    // loaded again.
    const std::string name = GetSelectedTable();
    lbAvTables_->clear();
    try {
      if (logic_.HasConnectedDatabase()) {
        FillList(logic_.ReadTableList());
        if (SelectTable(name) < 0) {
          logic_.ShowTableData({});
          model_->Reset();
        }
      } else {
        logic_.ShowTableData({});
        model_->Reset();
      }
    } catch (...) {
      // The data sets are opened after a failure just as after success, so the call stands on both
      // paths before the exception goes on.
      logic_.OpenStoreDataSets();
      throw;
    }
    logic_.OpenStoreDataSets();
  });
}

void TfrDBExplorer::RefreshContent() {
  desktop::RunGuarded(this, [&] {
    // Only the shown table's rows are read again, a page at a time; the list stays as it is.
    const std::string table = GetSelectedTable();
    if (table.empty() || !logic_.HasConnectedDatabase()) return;
    ShowTableData(table);
  });
}

void TfrDBExplorer::CloseContent() {
  logic_.Content().Close();
  model_->Reset();
}

// A failure is shown here and not passed on, so SelectTable and SetDatabase carry on after it and
// the list keeps its selection.
void TfrDBExplorer::ShowTableData(const std::string& table) {
  try {
    // Lives only as long as the try block, so it is gone before the handler shows its message.
    desktop::TWaitCursor wait;
    logic_.ShowTableData(table);
  } catch (const std::exception& e) {
    // Closed and reset before the message, since the grid may repaint while the message is open.
    logic_.Content().Close();
    model_->Reset();
    ShowContentError(table, desktop::ExceptionClassName(e).toStdString(), e.what());
    return;
  }
  model_->Reset();
  // The first page at once; the grid asks for more as it scrolls.
  if (model_->canFetchMore({})) model_->fetchMore({});
  // Measured once for the rows at hand; rows fetched later by scrolling do not widen the columns.
  DBGrid_->resizeColumnsToContents();
}

void TfrDBExplorer::ShowContentError(const std::string& table, const std::string& className, const std::string& message) {
  desktop::Prompts().ShowMessage(this, Text(CantGetDataText(table, className, message)),
                                 QString::fromStdString(ApplicationTitle()), MessageIcon::Error);
}

// Qt keeps the current item apart from the selection: after a Ctrl+click an item can be current
// and yet not selected. Both are required here, and an empty name tells the callers that there is
// no table to act on.
std::string TfrDBExplorer::GetSelectedTable() const {
  const QListWidgetItem* item = lbAvTables_->currentItem();
  if (item == nullptr || !item->isSelected()) return {};
  return item->data(Qt::UserRole).toByteArray().toStdString();
}

// Compares raw bytes, so case counts. setCurrentRow() emits neither itemClicked nor itemActivated,
// so the rows are loaded here. The returned index says that the name was found, not that its rows
// could be read.
int TfrDBExplorer::SelectTable(const std::string& name) {
  const QByteArray key(name.data(), static_cast<qsizetype>(name.size()));
  for (int i = 0; i < lbAvTables_->count(); ++i) {
    if (lbAvTables_->item(i)->data(Qt::UserRole).toByteArray() != key) continue;
    lbAvTables_->setCurrentRow(i);
    ShowTableData(name);
    return i;
  }
  return -1;
}

// The open rows belong to the old connection, so they are closed and the grid is emptied first.
// The list is not refilled, and an exception goes to the caller, as there is no guard here.
void TfrDBExplorer::Reconnect() {
  logic_.Content().Close();
  model_->Reset();
  logic_.Reconnect();
}

void TfrDBExplorer::lbAvTablesClick() { ShowTableData(GetSelectedTable()); }

void TfrDBExplorer::imRefreshTableListClick() { SetDatabase(nullptr); }

// The table is not opened again; the model gets another codec, and the columns are measured anew
// because the decoded texts may differ in length.
void TfrDBExplorer::cbDataCharsetChange() {
  model_->SetUserCodec(DataCharsetByName(cbDataCharset_->currentText()).codec);
  DBGrid_->resizeColumnsToContents();
}

// Runs each time the menu is about to open, so the texts name the present selection: with T1
// selected the first item reads Drop table "T1". "Empty all tables!" stays enabled even without a
// database; its handler then returns at once.
void TfrDBExplorer::pmTableActionsPopup() {
  const std::string name = GetSelectedTable();
  const bool enabled = !name.empty() && logic_.Database() != nullptr;
  miDropSelectedTable_->setEnabled(enabled);
  miEmptyTable_->setEnabled(enabled);
  miDropSelectedTable_->setText(QStringLiteral("Drop table \"") + DisplayName(name) + QStringLiteral("\""));
  miEmptyTable_->setText(QStringLiteral("Empty table \"") + DisplayName(name) + QStringLiteral("\""));
  miEmptyAllTables_->setEnabled(true);
}

// IdentifierForDialect is called only to see whether it throws; its result is dropped. Database()
// must not be null, which RunTableAction tests first.
bool TfrDBExplorer::CheckWritable(const std::string& name) {
  try {
    (void)IdentifierForDialect(name, logic_.Database()->Dialect());
    return true;
  } catch (const std::exception& e) {
    desktop::Prompts().ShowMessage(this, Text(e.what()), kCaption, MessageIcon::Error);
    return false;
  }
}

// The common path of dropping and emptying. The name is tested before the question, so the user is
// not asked to confirm a statement that cannot be written. Both texts come from the caller and
// must name the table selected now.
void TfrDBExplorer::RunTableAction(const std::string& question, const std::string& done, bool drop) {
  const std::string name = GetSelectedTable();
  if (name.empty() || logic_.Database() == nullptr) return;
  if (!CheckWritable(name)) return;
  if (!desktop::Prompts().AskYesNo(this, Text(question), kCaption)) return;
  // Held back so that the busy scope ends and the list is reloaded first; a failed statement is
  // rethrown as the last step.
  std::exception_ptr failure;
  {
    desktop::TBusyScope busy(window(), BusyOptions(false), nullptr);
    // The grid may still hold an open cursor on this table, and the server can refuse to drop a
    // table in use.
    logic_.Content().Close();
    model_->Reset();
    try {
      if (drop) logic_.DropTable(name);
      else (void)logic_.EmptyTable(name);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!failure) desktop::Prompts().ShowMessage(this, Text(done), kCaption, MessageIcon::Information);
  SetDatabase(nullptr);
  if (failure) std::rethrow_exception(failure);
}

void TfrDBExplorer::miDropSelectedTableClick() {
  const std::string name = GetSelectedTable();
  RunTableAction(DropQuestion(name), DroppedText(name), true);
}

void TfrDBExplorer::miEmptyTableClick() {
  const std::string name = GetSelectedTable();
  RunTableAction(EmptyQuestion(name), EmptiedText(name), false);
}

void TfrDBExplorer::miEmptyAllTablesClick() {
  if (logic_.Database() == nullptr) return;
  if (!desktop::Prompts().AskYesNo(this, QString::fromLatin1(kEmptyAllQuestion), kCaption)) return;
  // Taken from the list as it stands, so a table created since the last refresh is left out.
  const std::vector<std::string> names = TableNames();
  std::exception_ptr failure;
  {
    desktop::TBusyScope busy(window(), BusyOptions(true), nullptr);
    logic_.Content().Close();
    model_->Reset();
    // The highest index: five names give 4. For an empty list size() - 1 would wrap around to a
    // huge unsigned number, hence the separate 0.
    const double last = names.empty() ? 0 : static_cast<double>(names.size() - 1);
    try {
      logic_.EmptyTables(names, [last](int index, const std::string& statement) {
        EngineHost().SetStatusText(statement);
        EngineHost().SetProgress(0, last, index);
        EngineHost().ProcessMessages();
      });
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!failure) desktop::Prompts().ShowMessage(this, QString::fromLatin1(kAllEmptiedText), kCaption, MessageIcon::Information);
  SetDatabase(nullptr);
  // Cleared after a failure too, ahead of the rethrow, or the last statement would stay in the
  // status line.
  EngineHost().ResetProgress();
  EngineHost().SetStatusText({});
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tolvenik::extractor
