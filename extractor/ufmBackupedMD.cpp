/*
 * Lists metadata snapshots in a sortable four-column list and returns the folder of the row the
 * user picks. The constructor loads the configuration, lets the catalog collect rows from it and
 * turns them into list items; a folder picked by hand goes through the same catalog and the same
 * AddRows. Each item carries its folder as hidden data, which decides whether OK is enabled and
 * what ChosenFolder returns. Column fitting and window growth wait for the first show, when the
 * list has a real size.
 */
#include "ufmBackupedMD.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "uPanelControls.h"
#include "uPrompts.h"
#include "uTextCodec.h"

namespace tolvenik::extractor {

namespace {

// The order must match the header labels set in the constructor; kColumnCount follows the last
// column and so equals their number, 4.
enum Column { kColDatabase = 0, kColSnapshot, kColFolder, kColProtected, kColumnCount };
// The row's folder, kept beside the shown text.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kInitialWidth = 760;
constexpr int kInitialHeight = 340;
constexpr int kGridLineRoom = 2;  // pixels of a row below its text

// Grid lines between the cells, as in a report view.
class TGridDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The keyboard's current row is marked only once it is picked: before that no row may look chosen.
    QStyleOptionViewItem shown(option);
    if (!(shown.state & QStyle::State_Selected)) shown.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, shown, index);
    // The pen change is undone by restore, so it does not leak into the next cell painted with the
    // same painter.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    // Draws just the right and bottom edges; the cell to the left and the cell above supply the
    // other two, so shared lines are not doubled.
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
  // Room for the line below the text, so that it never covers an underscore.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, kGridLineRoom);
  }
};

// Rows ordered by the language rules of the user's locale, not by character codes.
class TSnapshotItem final : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Compares the column the list is sorted by. An item outside a list has no sort column and falls
  // back to the database text.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : kColDatabase;
    return QString::localeAwareCompare(text(column), other.text(column)) < 0;
  }
};

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
// of them. With this off, Enter in the list triggers no button.
QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

// The description as shown: each line of database.txt on its own line; line ends after the last
// line are not shown.
QString DescriptionText(const std::string& bytes) {
  // Text "Main" followed by two line ends becomes "Main", while a line end between two lines
  // stays. Text made only of line ends becomes empty.
  QString text = desktop::FromAnsiLines(bytes);
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

}  // namespace

// The list is filled before the constructor returns, so the rows are there when the window first
// shows. An empty sealCheck is replaced before the catalog is built, so the catalog starts with
// the real check.
TfmBackupedMD::TfmBackupedMD(QWidget* owner, const QString& configFile, const TAgentConfigDefaults& defaults,
                             SnapshotSealCheck sealCheck)
    : QDialog(owner), catalog_(sealCheck ? std::move(sealCheck) : SealOfSnapshot()) {
  setObjectName(QStringLiteral("fmBackupedMD"));
  setWindowTitle(QStringLiteral("Found Backuped Metadata"));

  lvMetadata_ = new QTreeWidget(this);
  lvMetadata_->setObjectName(QStringLiteral("lvMetadata"));
  lvMetadata_->setColumnCount(kColumnCount);
  lvMetadata_->setHeaderLabels({QStringLiteral("Database"), QStringLiteral("Snapshot"),
                                QStringLiteral("Metadata Folder"), QStringLiteral("Protected")});
  lvMetadata_->setRootIsDecorated(false);
  lvMetadata_->setItemsExpandable(false);
  lvMetadata_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvMetadata_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMetadata_->setAllColumnsShowFocus(false);  // the row frame of the current row would look chosen
  lvMetadata_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvMetadata_->setTextElideMode(Qt::ElideNone);
  lvMetadata_->header()->setStretchLastSection(false);
  lvMetadata_->header()->setSectionsMovable(false);
  // The view does not take ownership of a delegate; making the list its parent gets it deleted
  // with the list.
  lvMetadata_->setItemDelegate(new TGridDelegate(lvMetadata_));

  auto* btFitData = Button("btFitData", QStringLiteral("Fit to data"), this);
  auto* btFitWin = Button("btFitWin", QStringLiteral("Fit to window"), this);
  auto* btOpenOwn = Button("btOpenOwn", QStringLiteral("Manual select metadata"), this);
  btOk_ = Button("btOk", QStringLiteral("OK"), this);
  auto* btCancel = Button("btCancel", QStringLiteral("Cancel"), this);
  // Nothing is selected yet. UpdateOkState turns the button on once a row with a folder is
  // selected.
  btOk_->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btFitData);
  buttons->addWidget(btFitWin);
  buttons->addWidget(btOpenOwn);
  buttons->addStretch(1);
  buttons->addWidget(btOk_);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lvMetadata_, 1);
  layout->addLayout(buttons);
  resize(kInitialWidth, kInitialHeight);

  connect(btFitData, &QPushButton::clicked, this,
          [this] { desktop::FitListViewColumns(lvMetadata_, desktop::kFitToData); });
  connect(btFitWin, &QPushButton::clicked, this,
          [this] { desktop::FitListViewColumns(lvMetadata_, desktop::kFitToWindow); });
  connect(btOpenOwn, &QPushButton::clicked, this, &TfmBackupedMD::btOpenOwnClick);
  connect(btOk_, &QPushButton::clicked, this, &TfmBackupedMD::btOkClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lvMetadata_, &QTreeWidget::itemSelectionChanged, this, &TfmBackupedMD::UpdateOkState);

  // The configuration lives only for the listing.
  TOVAgentConfig config(defaults);
  config.Load(true, desktop::ToFileName(configFile));
  catalog_.AddFromConfig(config);
  // Starting at 0 takes in everything the catalog gathered from the configuration.
  AddRows(0);
}

TfmBackupedMD::~TfmBackupedMD() = default;

// Adds the catalog rows from index firstRow on; earlier ones are already in the list. With 3 rows
// shown and one more added to the catalog, the call is AddRows(3) and only row 3 gets an item.
void TfmBackupedMD::AddRows(size_t firstRow) {
  const auto& rows = catalog_.Rows();
  for (size_t i = firstRow; i < rows.size(); ++i) {
    const TSnapshotRow& row = rows[i];
    // Passing the list to the constructor appends the item and makes the list its owner.
    auto* item = new TSnapshotItem(lvMetadata_);
    item->setText(kColDatabase, DescriptionText(row.description));
    item->setText(kColSnapshot, QString::fromStdString(SnapshotTimeText(row.folderTime)));
    item->setText(kColFolder, desktop::FromFileName(row.folder));
    item->setText(kColProtected, row.sealOk ? QStringLiteral("Ok") : QStringLiteral("Bad!"));
    // Sorting moves items away from their catalog order, so a list position cannot be used to find
    // the row again. The item therefore carries its own folder.
    item->setData(kColDatabase, kFolderRole, desktop::FromFileName(row.folder));
  }
  lvMetadata_->sortItems(kColDatabase, Qt::AscendingOrder);
  // Before the first show the list has no size of its own yet: the fit then waits for the show.
  if (isVisible()) desktop::FitListViewColumns(lvMetadata_, desktop::kFitToData);
}

// Spontaneous events come from the window system, for instance when a minimized window is
// restored. They and later shows are skipped, so column widths and a window size the user has
// changed are kept.
void TfmBackupedMD::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shownOnce_ || event->spontaneous()) return;
  shownOnce_ = true;
  desktop::FitListViewColumns(lvMetadata_, desktop::kFitToData);
  // Needs the fitted column widths, so it follows the fit.
  GrowToColumns();
  // The manual choice opens once the window is on screen.
  if (openOwnOnShow_) QTimer::singleShot(0, this, &TfmBackupedMD::btOpenOwnClick);
}

// Example: columns of 900 in a viewport of 740 lack 160, so a window 760 wide grows to 920. On a
// screen with 800 available it stops at 800. A window already wider than the screen keeps its
// width, because the limit is never below the present width.
void TfmBackupedMD::GrowToColumns() {
  int columns = 0;
  for (int c = 0; c < lvMetadata_->columnCount(); ++c) columns += lvMetadata_->columnWidth(c);
  const int missing = columns - lvMetadata_->viewport()->width();
  if (missing <= 0) return;
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  // Without a known screen the limit equals the wanted width, so nothing is cut off.
  const int limit = screen != nullptr ? screen->availableGeometry().width() : width() + missing;
  resize(std::min(width() + missing, std::max(limit, width())), height());
}

// A cancelled picker gives an empty name and changes nothing. The row count is taken before
// AddFolder so that AddRows starts at the first new row; when AddFolder returns false the list
// stays as it is.
void TfmBackupedMD::btOpenOwnClick() {
  const QString folder = desktop::Prompts().PickFolder(this, QStringLiteral("Select directory with metadata"), {});
  if (folder.isEmpty() || !QDir(folder).exists()) return;
  const size_t before = catalog_.Rows().size();
  if (catalog_.AddFolder(desktop::ToFileName(folder))) AddRows(before);
}

// The current item alone is not enough: a list can have a current row for the keyboard that is not
// selected.
void TfmBackupedMD::UpdateOkState() {
  const QTreeWidgetItem* item = lvMetadata_->currentItem();
  const bool selected = item != nullptr && item->isSelected();
  btOk_->setEnabled(selected && !item->data(kColDatabase, kFolderRole).toString().isEmpty());
}

// Single selection means the front item is the only one. The folder is stored before accept, so it
// is ready when exec returns.
void TfmBackupedMD::btOkClick() {
  const QList<QTreeWidgetItem*> selected = lvMetadata_->selectedItems();
  chosenFolder_ = selected.isEmpty() ? QString() : selected.front()->data(kColDatabase, kFolderRole).toString();
  accept();
}

// Blocks until the window closes. The folder is returned by value, so it outlives the picker on
// the stack.
QString PickSavedMetadata(QWidget* owner, const QString& configFile, const TAgentConfigDefaults& defaults) {
  TfmBackupedMD picker(owner, configFile, defaults, SealOfSnapshot());
  picker.SetOpenOwnOnShow(true);
  if (picker.exec() != QDialog::Accepted) return {};
  return picker.ChosenFolder();
}

}  // namespace tolvenik::extractor
