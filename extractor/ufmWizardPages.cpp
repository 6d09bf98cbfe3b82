/*
 * Builds the wizard's pages as modal dialogs on one shared frame and turns each closed page into a
 * plain answer struct. TWizardDialogs creates a page, runs exec(), maps its code through ResultOf
 * and reads the controls while the page still exists. The choices are filled in whatever the
 * result was, so the driver has to look at the result first. Nothing is remembered between
 * showings: a page starts from its defaults and from the arguments passed in.
 */
#include "ufmWizardPages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uExportOptions.h"
#include "uPrompts.h"

namespace tolvenik::extractor {

namespace {

// Hands back the same pointer with its own type, so a control can be created, named and stored in
// one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

QRadioButton* Radio(const char* name, const QString& caption, QWidget* parent) {
  return Named(new QRadioButton(caption, parent), name);
}

QCheckBox* Check(const char* name, const QString& caption, bool checked, QWidget* parent) {
  auto* box = Named(new QCheckBox(caption, parent), name);
  box->setChecked(checked);
  return box;
}

const QString kClosingNote =
    QStringLiteral("Note that it will close any of currently opened source or destination database.");
const QString kTargetWarning =
    QStringLiteral("Warning!\r\nThe codepage and SQL dialect of the source and target databases must be set correctly!");

}  // namespace

// ---- The frame ----

TPageResult TfmWizardPage::ResultOf(int execResult) {
  // QDialog uses 0 for Rejected and 1 for Accepted, so kGoBack = 2 collides with neither: 1 gives
  // Next, 2 gives Back, and 0 or any other code counts as Cancel.
  if (execResult == QDialog::Accepted) return TPageResult::Next;
  if (execResult == kGoBack) return TPageResult::Back;
  return TPageResult::Cancel;
}

// The frame is complete before a derived constructor's body runs, so Body() is ready when the page
// adds its controls. With canGoBack false btBack stays null and must be tested before use.
TfmWizardPage::TfmWizardPage(QWidget* parent, const char* name, const QString& title, bool canGoBack)
    : QDialog(parent) {
  setObjectName(QLatin1String(name));
  setWindowTitle(QStringLiteral("Extractor process wizard!"));
  laTitle = Named(new QLabel(title, this), "laTitle");
  QFont bold = laTitle->font();
  bold.setBold(true);
  laTitle->setFont(bold);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  if (canGoBack) {
    btBack = Named(new QPushButton(QStringLiteral("<<Go back"), this), "btBack");
    buttons->addWidget(btBack);
    // done() closes with the page's own code; accept() or reject() would be read as Next or
    // Cancel.
    connect(btBack, &QPushButton::clicked, this, [this] { done(kGoBack); });
  }
  btNext = Named(new QPushButton(QStringLiteral("Next>>"), this), "btNext");
  btNext->setDefault(true);
  btCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btCancel");
  buttons->addWidget(btNext);
  buttons->addWidget(btCancel);
  // The lambda calls the virtual method at click time, so an override gets the click. An override
  // has to call accept() itself, or the page stays open.
  connect(btNext, &QPushButton::clicked, this, [this] { btNextClick(); });
  // Escape rejects through QDialog itself.
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Empty at this point; addLayout() below hands it to the outer layout, which then owns it, and
  // the page fills it later.
  body_ = new QVBoxLayout;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laTitle);
  layout->addLayout(body_);
  layout->addStretch();
  layout->addLayout(buttons);
  // The window takes the size of its texts.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// ---- Welcome ----

TfmWPSelectExtractProcess::TfmWPSelectExtractProcess(QWidget* parent, bool closingNote)
    : TfmWizardPage(parent, "fmWPSelectExtractProcess",
                    QStringLiteral("This wizard will guide you through the extract data process.") +
                        (closingNote ? QStringLiteral("\r\n") + kClosingNote : QString()),
                    false) {
  gbWhatToDo = Named(new QGroupBox(QStringLiteral("Please, select what do you want to do:"), this), "gbWhatToDo");
  rbViewCorruptedDB = Radio("rbViewCorruptedDB", QStringLiteral("View data of corrupted database"), gbWhatToDo);
  rbExtractCorruptedDB =
      Radio("rbExtractCorruptedDB", QStringLiteral("Extract data from corrupted database"), gbWhatToDo);
  // With neither button checked ViewOnly() would return false, which means extraction, so one of
  // them has to start checked.
  rbViewCorruptedDB->setChecked(true);
  auto* choices = new QVBoxLayout(gbWhatToDo);
  choices->addWidget(rbViewCorruptedDB);
  choices->addWidget(rbExtractCorruptedDB);
  Body()->addWidget(gbWhatToDo);
}

bool TfmWPSelectExtractProcess::ViewOnly() const { return rbViewCorruptedDB->isChecked(); }

// ---- Target ----

TfmWPSelectDSTDb1::TfmWPSelectDSTDb1(QWidget* parent)
    : TfmWizardPage(parent, "fmWPSelectDSTDb1", QStringLiteral("Destination database"), true) {
  laNote = Named(new QLabel(QStringLiteral("There will be created some persistent objects to manage constraints "
                                           "during export procedure."),
                            this),
                 "laNote");
  gbTarget = Named(new QGroupBox(QStringLiteral("Which of the database do you want to use as a target:"), this),
                   "gbTarget");
  // The three buttons share gbTarget as parent, which makes Qt treat them as exclusive: checking
  // one unchecks the others. Choice() relies on that.
  rbNewDB = Radio("rbNewDB", QStringLiteral("Create new database"), gbTarget);
  rbExistingDB = Radio("rbExistingDB", QStringLiteral("Existing database"), gbTarget);
  rbCurrentConnection = Radio("rbCurrentConnection", QStringLiteral("Use current connection"), gbTarget);
  cbExecuteSQL = Check("cbExecuteSQL", QStringLiteral("Execute the SQL sctript after creation:"), false, gbTarget);
  edExecuteSQL = Named(new QLineEdit(gbTarget), "edExecuteSQL");
  // The name comes from the file picker only; the field just displays it.
  edExecuteSQL->setReadOnly(true);
  edExecuteSQL->setEnabled(false);
  edExecuteSQL->setMinimumWidth(320);
  btExecuteSQL = Named(new QPushButton(QStringLiteral("..."), gbTarget), "btExecuteSQL");
  // The width follows the font: dots 12 pixels wide give a button of 36.
  btExecuteSQL->setFixedWidth(btExecuteSQL->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  rbNewDB->setChecked(true);
  laNote->setVisible(false);

  auto* script = new QHBoxLayout;
  script->setContentsMargins(20, 0, 0, 0);
  script->addWidget(edExecuteSQL, 1);
  script->addWidget(btExecuteSQL);
  auto* choices = new QVBoxLayout(gbTarget);
  choices->addWidget(rbNewDB);
  choices->addWidget(cbExecuteSQL);
  choices->addLayout(script);
  choices->addWidget(rbExistingDB);
  choices->addWidget(rbCurrentConnection);
  Body()->addWidget(laNote);
  Body()->addWidget(gbTarget);

  // clicked() is emitted for the user's clicks and not by setChecked(), so the handlers can change
  // the box without setting each other off. Code that checks a radio button itself has to call the
  // matching handler too, as SetUp does.
  connect(rbNewDB, &QRadioButton::clicked, this, [this] { rbNewDBClick(); });
  connect(rbExistingDB, &QRadioButton::clicked, this, [this] { rbExistingDBClick(); });
  connect(rbCurrentConnection, &QRadioButton::clicked, this, [this] { rbCurrentConnectionClick(); });
  connect(cbExecuteSQL, &QCheckBox::clicked, this, [this] { cbExecuteSQLClick(); });
  connect(btExecuteSQL, &QPushButton::clicked, this, [this] { btExecuteSQLClick(); });
}

void TfmWPSelectDSTDb1::SetUp(const TTargetPageSetup& setup) {
  externalMetadataInUse_ = setup.externalMetadataInUse;
  // A hidden button can still be checked, and Choice() looks at the check mark alone, so the
  // branches below move the check as well.
  rbCurrentConnection->setVisible(setup.targetConnected);
  if (setup.targetConnected) {
    rbCurrentConnection->setChecked(true);
    rbCurrentConnectionClick();
  } else {
    rbNewDB->setChecked(true);  // the group's other buttons go off with it
    rbNewDBClick();
  }
}

// Two tests are enough for three exclusive buttons; what remains is the new database, also the
// choice at the start.
TTargetChoice TfmWPSelectDSTDb1::Choice() const {
  if (rbExistingDB->isChecked()) return TTargetChoice::ExistingDatabase;
  if (rbCurrentConnection->isChecked()) return TTargetChoice::CurrentConnection;
  return TTargetChoice::NewDatabase;
}

// The field keeps its file name while the box is off, so the box decides whether there is a
// script.
QString TfmWPSelectDSTDb1::Script() const { return cbExecuteSQL->isChecked() ? edExecuteSQL->text() : QString(); }

// Unlocks what NoScript locked. After NoScript the box is still unchecked and the field disabled,
// but a file name picked earlier is kept, so checking the box again brings it back without the
// picker.
void TfmWPSelectDSTDb1::rbNewDBClick() {
  cbExecuteSQL->setEnabled(true);
  btExecuteSQL->setEnabled(true);
  laNote->setVisible(false);
}

void TfmWPSelectDSTDb1::rbExistingDBClick() { NoScript(); }

void TfmWPSelectDSTDb1::rbCurrentConnectionClick() { NoScript(); }

// The box is unchecked as well as disabled, because Script() asks for the check mark and not for
// the enabled state; otherwise a script would be reported for a database that is not new.
void TfmWPSelectDSTDb1::NoScript() {
  cbExecuteSQL->setChecked(false);
  edExecuteSQL->setEnabled(false);
  cbExecuteSQL->setEnabled(false);
  btExecuteSQL->setEnabled(false);
  laNote->setVisible(true);
}

// Checking the box over an empty field opens the picker at once; over a name kept from before it
// only enables the field. If the picker is cancelled the box goes off again, so it does not stay
// checked without a file.
void TfmWPSelectDSTDb1::cbExecuteSQLClick() {
  edExecuteSQL->setEnabled(cbExecuteSQL->isChecked());
  if (cbExecuteSQL->isChecked() && edExecuteSQL->text().isEmpty()) btExecuteSQLClick();
}

// Serves both the "..." button and the box. A picked file also checks the box, so the button alone
// is enough to turn the script on. An empty answer means the picker gave no file: the script is
// turned off even if one was chosen earlier, though its name stays in the field.
void TfmWPSelectDSTDb1::btExecuteSQLClick() {
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("select script to execute");
  request.filter = QStringLiteral("SQL files (*.sql)|*.sql|All files (*.*)|*.*");
  request.defaultExtension = QStringLiteral("*.sql");
  request.initialFile = edExecuteSQL->text();
  const QString file = desktop::Prompts().PickOpenFile(this, request);
  if (file.isEmpty()) {
    cbExecuteSQL->setChecked(false);
    edExecuteSQL->setEnabled(false);
    return;
  }
  edExecuteSQL->setText(file);
  edExecuteSQL->setEnabled(true);
  cbExecuteSQL->setChecked(true);
}

void TfmWPSelectDSTDb1::btNextClick() {
  // The flag comes from SetUp; on a page shown without that call it is false and the warning
  // appears.
  if (!externalMetadataInUse_)
    desktop::Prompts().ShowMessage(this, kTargetWarning, QString::fromStdString(ApplicationTitle()),
                                   MessageIcon::Warning);
  accept();
}

// ---- Source ----

TfmWPSelectSRCDb1::TfmWPSelectSRCDb1(QWidget* parent)
    : TfmWizardPage(parent, "fmWPSelectSRCDb1", QStringLiteral("Choose type of the source (corrupted) database"),
                    true) {
  // These two have the dialog itself as parent, so they exclude each other without a group box.
  rbSinglevolume = Radio("rbSinglevolume", QStringLiteral("Single file database"), this);
  rbMultivolume = Radio("rbMultivolume", QStringLiteral("Multivolume database"), this);
  rbSinglevolume->setChecked(true);
  cbUseExternalMetadata = Check("cbUseExternalMetadata",
                                QStringLiteral("I have a copy of metadata from IB-Orvistane and want to use it!"), true,
                                this);
  Body()->addWidget(rbSinglevolume);
  Body()->addWidget(rbMultivolume);
  Body()->addSpacing(8);
  Body()->addWidget(cbUseExternalMetadata);
}

// One of the two is checked from the start, so "not single" can only mean several volumes.
TSourceKind TfmWPSelectSRCDb1::Kind() const {
  return rbSinglevolume->isChecked() ? TSourceKind::SingleFile : TSourceKind::MultiVolume;
}

// ---- Export ----

TfmwpExportStep1::TfmwpExportStep1(QWidget* parent, bool createdNew)
    : TfmWizardPage(parent, "fmwpExportStep1", QStringLiteral("We are ready to export"), true) {
  gbConfirm = Named(new QGroupBox(QStringLiteral("Confirm desired steps"), this), "gbConfirm");
  rbMaxData = Radio("rbMaxData", QStringLiteral("Export all available data to preserve maximum information"),
                    gbConfirm);
  rbMaxIntegrity =
      Radio("rbMaxIntegrity", QStringLiteral("Cleanup after export to achieve maximum integrity"), gbConfirm);
  rbDoNotManage = Radio("rbDoNotManage",
                        QStringLiteral("Do not manage integrity, let firebird and fortune do that (may be usefull only "
                                       "for new database)"),
                        gbConfirm);
  rbMaxData->setChecked(true);
  // The three boxes depend neither on each other nor on the integrity mode above; "Next>>" accepts
  // any combination, even with all of them off.
  cbExportStructureToNewDB = Check(
      "cbExportStructureToNewDB",
      QStringLiteral("Try to create copies of releations inside the destination database before export"), createdNew,
      gbConfirm);
  cbRestoreData = Check("cbRestoreData", QStringLiteral("Restore tables"), true, gbConfirm);
  cbRestoreGenerators =
      Check("cbRestoreGenerators", QStringLiteral("Restore generators (sequences) and/or its values"), true, gbConfirm);
  auto* steps = new QVBoxLayout(gbConfirm);
  steps->addWidget(rbMaxData);
  steps->addWidget(rbMaxIntegrity);
  steps->addWidget(rbDoNotManage);
  steps->addSpacing(8);
  steps->addWidget(cbExportStructureToNewDB);
  steps->addWidget(cbRestoreData);
  steps->addWidget(cbRestoreGenerators);
  Body()->addWidget(gbConfirm);
}

// The fallback is the mode of rbMaxData, which the constructor checks; the other two are tested by
// name.
int TfmwpExportStep1::IntegrityMode() const {
  if (rbMaxIntegrity->isChecked()) return kIntegrityMoreIntegrity;
  if (rbDoNotManage->isChecked()) return kIntegrityNotManage;
  return kIntegrityMoreData;
}

// ---- The pages shown to the driver ----

TWelcomeAnswer TWizardDialogs::Welcome(bool closingNote) {
  // The page is a local object with owner_ as parent: it is destroyed on return and leaves the
  // owner's children then, so ViewOnly() has to be read before that.
  TfmWPSelectExtractProcess page(owner_, closingNote);
  const TPageResult result = TfmWizardPage::ResultOf(page.exec());
  return {result, page.ViewOnly()};
}

TTargetAnswer TWizardDialogs::Target(const TTargetPageSetup& setup) {
  TfmWPSelectDSTDb1 page(owner_);
  // Must come before exec(): the constructor alone leaves "Use current connection" visible even
  // when no target is connected.
  page.SetUp(setup);
  const TPageResult result = TfmWizardPage::ResultOf(page.exec());
  return {result, page.Choice(), page.Script()};
}

TSourceAnswer TWizardDialogs::Source() {
  TfmWPSelectSRCDb1 page(owner_);
  const TPageResult result = TfmWizardPage::ResultOf(page.exec());
  return {result, page.Kind(), page.cbUseExternalMetadata->isChecked()};
}

TExportAnswer TWizardDialogs::Export(bool createdNew) {
  TfmwpExportStep1 page(owner_, createdNew);
  const TPageResult result = TfmWizardPage::ResultOf(page.exec());
  // The fields are filled by position: structure, data, mode, generators. Swapping two of the
  // flags would still compile, so the order has to follow TExportAnswer.
  return {result, page.cbExportStructureToNewDB->isChecked(), page.cbRestoreData->isChecked(), page.IntegrityMode(),
          page.cbRestoreGenerators->isChecked()};
}

}  // namespace tolvenik::extractor
