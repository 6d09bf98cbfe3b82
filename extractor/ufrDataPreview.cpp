/*
 * Turns the number in the start page edit into the decoded rows of one data page of the current
 * relation. The four navigation buttons write a number into that edit and click the Preview
 * button, so the edit is where the page is kept and ShowPreview is the path that reads data. The
 * relation is asked for through the source_ callback at each action and is not kept between them.
 * ShowPreview fills rows only: the column titles come separately through SetColumns, and the
 * character set is applied after the rows, which also fits the columns.
 */
#include "ufrDataPreview.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include "uWaitCursor.h"
#include "uDataPreview.h"
#include "uDataPreviewModel.h"
#include "uDigitsOnly.h"
#include "uGuard.h"
#include "uHighestDBStructure.h"
#include "uPanelControls.h"
#include "uPrompts.h"
#include "uTextCodec.h"

namespace tolvenik::extractor {

namespace {

QPushButton* Button(const char* name, const QString& caption, const QString& hint, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  if (!hint.isEmpty()) button->setToolTip(hint);
  return button;
}

}  // namespace

TfrDataPreview::TfrDataPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tsPreviewData"));
  auto* layout = new QVBoxLayout(this);

  paDPParams_ = new QWidget(this);
  paDPParams_->setObjectName(QStringLiteral("paDPParams"));
  auto* top = new QHBoxLayout(paDPParams_);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(new QLabel(QStringLiteral("Data page pos #:"), paDPParams_));
  edDPStartPage_ = desktop::DigitsOnlyEdit("edDPStartPage", paDPParams_);
  edDPStartPage_->setText(QStringLiteral("1"));
  edDPStartPage_->setMaximumWidth(90);
  top->addWidget(edDPStartPage_);
  auto* first = Button("btDPFirstPage", QStringLiteral("|<"), QStringLiteral("Go to first page"), paDPParams_);
  auto* previous = Button("btDPPrevPage", QStringLiteral("<"), QStringLiteral("Go to previous page"), paDPParams_);
  auto* next = Button("btDPNextPage", QStringLiteral(">"), QStringLiteral("Go to Next page"), paDPParams_);
  auto* last = Button("btDPLastPage", QStringLiteral(">|"), QStringLiteral("Go to last page"), paDPParams_);
  for (QPushButton* b : {first, previous, next, last}) {
    b->setMaximumWidth(36);
    top->addWidget(b);
  }
  btPreviewSrcData_ = Button("btPreviewSrcData", QStringLiteral("Preview"), QStringLiteral("Display records"), paDPParams_);
  top->addWidget(btPreviewSrcData_);
  laDPInfo_ = new QLabel(paDPParams_);
  laDPInfo_->setObjectName(QStringLiteral("laDPInfo"));
  // A long note wraps onto more lines at the frame's edge instead of widening the frame, and with it
  // the main window, past the screen.
  laDPInfo_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  laDPInfo_->setMinimumWidth(0);
  laDPInfo_->setWordWrap(true);
  top->addWidget(laDPInfo_, 1);
  layout->addWidget(paDPParams_);

  laDataUnavailable_ = new QLabel(this);
  laDataUnavailable_->setObjectName(QStringLiteral("laDataUnavailable"));
  laDataUnavailable_->setAlignment(Qt::AlignCenter);
  laDataUnavailable_->hide();
  layout->addWidget(laDataUnavailable_, 1);  // takes the grid's place while it is hidden

  vstDataPreview_ = new QTreeView(this);
  vstDataPreview_->setObjectName(QStringLiteral("vstDataPreview"));
  vstDataPreview_->setRootIsDecorated(false);
  vstDataPreview_->setUniformRowHeights(true);
  vstDataPreview_->setAlternatingRowColors(true);
  vstDataPreview_->header()->setStretchLastSection(false);
  model_ = new TDataPreviewModel(vstDataPreview_);
  vstDataPreview_->setModel(model_);
  layout->addWidget(vstDataPreview_, 1);

  paDPParamsBottom_ = new QWidget(this);
  paDPParamsBottom_->setObjectName(QStringLiteral("paDPParamsBottom"));
  auto* bottom = new QHBoxLayout(paDPParamsBottom_);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(new QLabel(QStringLiteral("Charset:"), paDPParamsBottom_));
  cbDataCharset_ = new QComboBox(paDPParamsBottom_);
  cbDataCharset_->setObjectName(QStringLiteral("cbDataCharset"));
  for (const TDataCharset& charset : DataCharsets()) cbDataCharset_->addItem(QLatin1String(charset.name));
  bottom->addWidget(cbDataCharset_);
  auto* font = Button("btDPFont", QStringLiteral("Font..."), QStringLiteral("The font of the grid"), paDPParamsBottom_);
  bottom->addWidget(font);
  bottom->addStretch(1);
  layout->addWidget(paDPParamsBottom_);

  // Wraps a member handler in RunGuarded. The navigation lambdas below don't use it, yet their
  // page is still read under the guard, because GoTo ends in a click of the Preview button.
  const auto guarded = [this](void (TfrDataPreview::*handler)()) {
    return [this, handler] { desktop::RunGuarded(this, [this, handler] { (this->*handler)(); }); };
  };
  connect(btPreviewSrcData_, &QPushButton::clicked, this, guarded(&TfrDataPreview::ShowPreview));
  // Enter clicks the button instead of calling ShowPreview, so it takes the guarded path and does
  // nothing while the button is disabled.
  connect(edDPStartPage_, &QLineEdit::returnPressed, btPreviewSrcData_, &QPushButton::click);
  // This signal also fires for texts set by code, so GoTo and SetStartPageText mark the number as
  // changed just as typing does.
  connect(edDPStartPage_, &QLineEdit::textChanged, this, [this] { StartPageEdited(); });
  connect(first, &QPushButton::clicked, this, [this] { GoTo(1); });
  // Source() is asked at the click, so the last page is that of the relation current then.
  connect(last, &QPushButton::clicked, this, [this] { GoTo(LastStartPage(Source().row)); });
  connect(next, &QPushButton::clicked, this,
          [this] { GoTo(NextStartPage(edDPStartPage_->text(), Source().row)); });
  connect(previous, &QPushButton::clicked, this,
          [this] { GoTo(PreviousStartPage(edDPStartPage_->text(), Source().row)); });
  // Connected after the box is filled: adding the first item already changes the current index and
  // would run the handler during construction.
  connect(cbDataCharset_, &QComboBox::currentIndexChanged, this, guarded(&TfrDataPreview::cbDataCharsetChange));
  connect(font, &QPushButton::clicked, this, guarded(&TfrDataPreview::PickFont));
}

// Without a callback the result has a null structure and a null row, which ShowPreview takes as
// nothing to show. Calling an empty std::function would throw.
TPreviewSource TfrDataPreview::Source() const { return source_ ? source_() : TPreviewSource{}; }

// The click runs ShowPreview before this returns. Going from page 7 to 1, the text change first
// turns the edit red, then the preview resets the colour.
void TfrDataPreview::GoTo(int page) {
  edDPStartPage_->setText(QString::number(page));
  btPreviewSrcData_->click();
}

int TfrDataPreview::GetValidStartPage(bool apply) {
  const int n = ValidStartPage(edDPStartPage_->text(), Source().row);
  if (apply) {
    // Unblocked, setText would run StartPageEdited and mark the number red although it is being
    // shown.
    const QSignalBlocker quiet(edDPStartPage_);
    edDPStartPage_->setText(QString::number(n));
  }
  return n;
}

void TfrDataPreview::MarkStartPageChanged() {
  QPalette palette = edDPStartPage_->palette();
  palette.setColor(QPalette::Text, Qt::red);
  edDPStartPage_->setPalette(palette);
}

void TfrDataPreview::StartPageEdited() {
  const TPreviewSource source = Source();
  // With no current relation the limit is 1. With 12 pages, a start page of 5 keeps the grid
  // enabled and 13 would disable it.
  const int64_t limit = source.row ? source.row->pageCount : 1;
  const int n = GetValidStartPage(false);
  vstDataPreview_->setEnabled(1 <= n && n <= limit);
  MarkStartPageChanged();
}

void TfrDataPreview::SetStartPageText(const QString& text) { edDPStartPage_->setText(text); }

void TfrDataPreview::ShowPreview() {
  const TPreviewSource source = Source();
  // Returning before the scope guard below exists leaves the edit's number and colour as they are.
  if (source.structure == nullptr || source.row == nullptr) return;
  const TRelationListRow row = *source.row;
  const int startPage = GetValidStartPage(true);
  // Whatever the preview shows now, the edit's number is the one shown.
  const auto shown = qScopeGuard([this] { edDPStartPage_->setPalette(QPalette()); });
  laDPInfo_->clear();
  if (!IsPreviewAvailable(row, source.odsMajor)) {
    // The earlier rows go as well, so the hidden grid holds nothing of another relation.
    model_->ClearRows();
    laDataUnavailable_->setText(QLatin1String(kDataUnavailableText));
    laDataUnavailable_->show();
    vstDataPreview_->setEnabled(false);
    vstDataPreview_->hide();
    // Both panels stay this way until ShowGrid runs, from Clear or from a later ShowPreview of a
    // relation that can be previewed.
    desktop::DisablePanelControls(paDPParams_);
    desktop::DisablePanelControls(paDPParamsBottom_);
    return;
  }
  ShowGrid();
  const desktop::TWaitCursor wait;
  if (status_) status_(QStringLiteral("Preview data"));
  // Clears the status text on every way out, including an exception thrown while the page is read.
  const auto statusCleared = qScopeGuard([this] {
    if (status_) status_(QString());
  });
  // Emptied before the read: if that throws, the grid is empty instead of showing the previous
  // page under the new number.
  model_->ClearRows();
  if (row.fieldsCount != 0) {
    TTableExtractor& table = source.structure->GetTableExtractor(row.relationId, source.recordKindFilter);
    TPreviewPage page = ReadPreviewPage(table, row.relationId, row.fieldsCount, startPage);
    laDPInfo_->setText(desktop::FromAnsi(page.info));
    model_->SetRows(std::move(page.rows));
  } else {
    laDPInfo_->setText(QString::fromStdString(NoFieldsPreviewNote(row.relationId)));
  }
  // Called directly, since the box has not changed and sends no signal. It must follow SetRows,
  // because the columns are fitted to the new cells.
  cbDataCharsetChange();
}

void TfrDataPreview::cbDataCharsetChange() {
  model_->SetCodec(DataCharsetByName(cbDataCharset_->currentText()).codec);
  FitColumns();
}

// A single fit, not a lasting resize mode, so each change of rows, codec or font has to ask for it
// again.
void TfrDataPreview::FitColumns() { vstDataPreview_->header()->resizeSections(QHeaderView::ResizeToContents); }

void TfrDataPreview::PickFont() {
  QFont font = vstDataPreview_->font();
  // A cancelled choice leaves the grid's font and column widths alone.
  if (!desktop::Prompts().PickFont(this, font)) return;
  vstDataPreview_->setFont(font);
  FitColumns();
}

void TfrDataPreview::SetColumns(const QStringList& fieldTitles) {
  // The record number takes column 0, so field i stands in column i + 1: two titles give three
  // columns.
  QStringList titles{QStringLiteral("Rec #")};
  titles += fieldTitles;
  model_->SetColumns(titles);
}

void TfrDataPreview::ShowGrid() {
  laDataUnavailable_->clear();
  laDataUnavailable_->hide();
  // Also undoes the disabling by StartPageEdited, not just that of the unavailable state.
  vstDataPreview_->setEnabled(true);
  vstDataPreview_->show();
  desktop::EnablePanelControls(paDPParams_);
  desktop::EnablePanelControls(paDPParamsBottom_);
}

// The start page edit keeps its number and colour.
void TfrDataPreview::Clear() {
  model_->ClearColumns();
  laDPInfo_->clear();
  ShowGrid();
}

}  // namespace tolvenik::extractor
