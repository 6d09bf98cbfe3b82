/*
 * Collects the settings for a Firebird or InterBase database and hands them to logic_, which does
 * the connecting. The constructor builds the controls, fills them from logic_.form and then
 * connects the signals; later edits flow back into that form through ReadForm, and logic_ answers
 * whether the button may be pressed and which edits turn red. btConnectClick reads the controls
 * once more, gives ConnectClick a TPromptsTargetUi for its messages, and closes the dialog on
 * success. ShowForm and ReadForm mirror each other, so a new field has to go into both.
 */
#include "ufmCreateNewDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QStyle>

#include "uPrompts.h"
#include "uTextCodec.h"

namespace tolvenik {
namespace {

// Returns the widget with its own type, so a control can be created, named and stored or laid out
// in a single expression. The name is read as Latin-1.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

std::string Text(const QString& text) { return text.toStdString(); }
QString Text(const std::string& text) { return QString::fromStdString(text); }

// Changes the text colour and keeps the rest of the edit's palette. Going back from red takes the
// colour from the style's standard palette, because the edit's own palette may still hold the red
// of an earlier call.
void SetRed(QLineEdit* edit, bool red) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, red ? QColor(Qt::red) : edit->style()->standardPalette().color(QPalette::Text));
  edit->setPalette(palette);
}

// Proposals for the character set box. That box is editable, so a name outside this list can be
// shown and typed as well.
const QStringList kCharsets = {
    "ASCII",    "BIG_5",    "CYRL",     "DOS437",  "DOS850",  "DOS852",    "DOS857",     "DOS860",  "DOS861",
    "DOS863",   "DOS865",   "EUCJ_0208", "GB_2312", "ISO8859_1", "KSC_5601", "NEXT",      "NONE",    "OCTETS",
    "SJIS_0208", "UNICODE_FSS", "WIN1250", "WIN1251", "WIN1252", "WIN1253",  "WIN1254",   "UTF8"};

}  // namespace

void TPromptsTargetUi::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon, bool owned) {
  desktop::Prompts().ShowMessage(owned ? owner_ : nullptr, Text(text), Text(caption), icon);
}

bool TPromptsTargetUi::AskYesNo(const std::string& text, const std::string& caption) {
  return desktop::Prompts().AskYesNo(owner_, Text(text), Text(caption));
}

// Qt keeps override cursors on a stack, so each SetBusy(true) needs its own SetBusy(false); a
// missing one would leave the wait cursor on for the whole application.
void TPromptsTargetUi::SetBusy(bool on) {
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

TfmCreateDB::TfmCreateDB(QWidget* owner, TTargetConnection& connection, const TTargetRequest& request,
                         const QString& programFolder, const QString& defaultPassword)
    : QDialog(owner), logic_(connection, request, desktop::ToFileName(programFolder), Text(defaultPassword)) {
  setObjectName(QStringLiteral("fmCreateDB"));
  setWindowTitle(QStringLiteral("FB/IB Database"));
  // Room for a path of a usual depth in the path and library edits.
  setMinimumWidth(520);

  // The group boxes and the controls in them start without a parent. They get one when the layouts
  // are joined to the dialog at the end, and from then on the dialog deletes them.
  auto* connectionBox = Named(new QGroupBox(QStringLiteral("Connection")), "gbConnection");
  auto* connectionForm = new QFormLayout(connectionBox);
  cbLocalhost_ = Named(new QCheckBox(QStringLiteral("Local server")), "cbLocalhost");
  cbLocalhost_->setChecked(true);
  connectionForm->addRow(cbLocalhost_);
  laProtocol_ = Named(new QLabel(QStringLiteral("Protocol:")), "laProtocol");
  cbProtocols_ = Named(new QComboBox, "cbProtocols");
  cbProtocols_->addItems({QStringLiteral("TCP/IP"), QStringLiteral("NamedPipe"), QStringLiteral("IPX/SPX")});
  cbProtocols_->setEnabled(false);
  edServerName_ = Named(new QLineEdit(QStringLiteral("localhost")), "edServerName");
  edServerName_->setToolTip(QStringLiteral("192.168.0.1/3050"));
  edServerName_->setPlaceholderText(QStringLiteral("192.168.0.1/3050"));
  auto* protocolRow = new QHBoxLayout;
  protocolRow->addWidget(cbProtocols_);
  protocolRow->addWidget(edServerName_, 1);
  connectionForm->addRow(laProtocol_, protocolRow);

  const auto withButton = [](QLineEdit* edit, QToolButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
  };
  edDBPath_ = Named(new QLineEdit, "edDBPath");
  auto* btDBPath = Named(new QToolButton, "btDBPath");
  btDBPath->setText(QStringLiteral("..."));
  connectionForm->addRow(Named(new QLabel(QStringLiteral("Database:")), "laDBPath"), withButton(edDBPath_, btDBPath));
  edLibrary_ = Named(new QLineEdit(QStringLiteral("libgds.so")), "edLibrary");
  auto* sbSelectLibrary = Named(new QToolButton, "sbSelectLibrary");
  sbSelectLibrary->setText(QStringLiteral("..."));
  connectionForm->addRow(Named(new QLabel(QStringLiteral("Library:")), "laLibrary"),
                         withButton(edLibrary_, sbSelectLibrary));
  edUserName_ = Named(new QLineEdit(QStringLiteral("SYSDBA")), "edUserName");
  connectionForm->addRow(Named(new QLabel(QStringLiteral("User name:")), "laUserName"), edUserName_);
  edPassword_ = Named(new QLineEdit, "edPassword");
  edPassword_->setEchoMode(QLineEdit::Password);
  connectionForm->addRow(Named(new QLabel(QStringLiteral("Password:")), "laPassword"), edPassword_);
  edRole_ = Named(new QLineEdit, "edRole");
  connectionForm->addRow(Named(new QLabel(QStringLiteral("Role:")), "laRole"), edRole_);

  auto* databaseBox = Named(new QGroupBox(QStringLiteral("Database")), "gbDatabase");
  auto* databaseForm = new QFormLayout(databaseBox);
  cbSQLDialect_ = Named(new QComboBox, "cbSQLDialect");
  cbSQLDialect_->addItems({QStringLiteral("1"), QStringLiteral("3")});
  // Index 1 is dialect 3, the same choice ShowForm falls back to when the form's dialect is not in
  // the list.
  cbSQLDialect_->setCurrentIndex(1);
  databaseForm->addRow(Named(new QLabel(QStringLiteral("SQL Dialect:")), "laSQLDialect"), cbSQLDialect_);
  cbCharacterSet_ = Named(new QComboBox, "cbCharacterSet");
  cbCharacterSet_->setEditable(true);
  cbCharacterSet_->addItems(kCharsets);
  databaseForm->addRow(Named(new QLabel(QStringLiteral("Default charset:")), "laCharacterSet"), cbCharacterSet_);
  laPageSize_ = Named(new QLabel(QStringLiteral("Page Size:")), "laPageSize");
  cbPageSize_ = Named(new QComboBox, "cbPageSize");
  cbPageSize_->addItems({QStringLiteral("1024"), QStringLiteral("2048"), QStringLiteral("4096"), QStringLiteral("8192"),
                         QStringLiteral("16384")});
  // Index 3 is 8192. It stays selected when the form's page size is not in the list, since
  // ShowForm then leaves the box alone.
  cbPageSize_->setCurrentIndex(3);
  databaseForm->addRow(laPageSize_, cbPageSize_);
  cbSetFW_ = Named(new QComboBox, "cbSetFW");
  // The position in this list is the value stored in form.writeMode: 0 for off, 1 for on, 2 for
  // leaving it as is. Reordering the items would change what a stored form means.
  cbSetFW_->addItems({QStringLiteral("Set Forced Writes OFF"), QStringLiteral("Set Forced Writes ON"),
                      QStringLiteral("Leave as is...")});
  databaseForm->addRow(Named(new QLabel(QStringLiteral("Manage write mode:")), "laManageFW"), cbSetFW_);

  btConnect_ = Named(new QPushButton(QStringLiteral("Connect")), "btConnect");
  btConnect_->setDefault(true);
  btConnect_->setEnabled(false);
  auto* btExit = Named(new QPushButton(QStringLiteral("Cancel")), "btExit");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btConnect_);
  buttons->addWidget(btExit);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(connectionBox);
  layout->addWidget(databaseBox);
  layout->addLayout(buttons);

  // The mode, the proposed library and the remembered values.
  setWindowTitle(Text(logic_.Caption()));
  btConnect_->setText(Text(logic_.ButtonCaption()));
  laPageSize_->setVisible(logic_.PageSizeShown());
  cbPageSize_->setVisible(logic_.PageSizeShown());
  cbSetFW_->setEnabled(logic_.WriteModeEnabled());
  // These three calls come before the signals are connected. With the handlers already in place,
  // the first changed edit in ShowForm would run ReadForm, which would overwrite logic_.form with
  // controls that are not filled yet.
  ShowForm();
  cbLocalhostClick();
  edDBPathChange();

  connect(cbLocalhost_, &QCheckBox::clicked, this, [this] { cbLocalhostClick(); });
  connect(edDBPath_, &QLineEdit::textChanged, this, [this] { edDBPathChange(); });
  connect(edLibrary_, &QLineEdit::textChanged, this, [this] { edDBPathChange(); });
  connect(edServerName_, &QLineEdit::textChanged, this, [this] { ReadForm(); });
  // textEdited reports the user's typing but not setText, so writing the upper-case text back does
  // not call this handler again. setText moves the cursor to the end; restoring it lets the user
  // go on typing in the middle of a name.
  connect(edUserName_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    const int at = edUserName_->cursorPosition();
    edUserName_->setText(upper);
    edUserName_->setCursorPosition(at);
  });
  connect(btDBPath, &QToolButton::clicked, this, [this] { btDBPathClick(); });
  connect(sbSelectLibrary, &QToolButton::clicked, this, [this] { sbSelectLibraryClick(); });
  connect(btConnect_, &QPushButton::clicked, this, [this] { btConnectClick(); });
  connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmCreateDB::ShowForm() {
  const TTargetForm& form = logic_.form;
  cbLocalhost_->setChecked(form.localServer);
  edServerName_->setText(Text(form.serverName));
  edDBPath_->setText(desktop::FromFileName(form.dbPath));
  edLibrary_->setText(desktop::FromFileName(form.library));
  edUserName_->setText(Text(form.user));
  edPassword_->setText(Text(form.password));
  edRole_->setText(Text(form.role));
  const int dialect = cbSQLDialect_->findText(Text(form.dialect));
  // An unknown dialect selects index 1, which is dialect 3.
  cbSQLDialect_->setCurrentIndex(dialect < 0 ? 1 : dialect);
  cbCharacterSet_->setCurrentText(Text(form.charset));
  const int pageSize = cbPageSize_->findText(Text(form.pageSize));
  if (pageSize >= 0) cbPageSize_->setCurrentIndex(pageSize);
  cbSetFW_->setCurrentIndex(form.writeMode);
}

// Copies the controls into logic_.form, which is what logic_ looks at, so it has to run before
// logic_ is asked anything. A change to the password, the role or one of the boxes under
// "Database" triggers no reading of its own; btConnectClick picks it up.
void TfmCreateDB::ReadForm() {
  TTargetForm& form = logic_.form;
  form.localServer = cbLocalhost_->isChecked();
  form.serverName = Text(edServerName_->text());
  form.dbPath = desktop::ToFileName(edDBPath_->text());
  form.library = desktop::ToFileName(edLibrary_->text());
  form.user = Text(edUserName_->text());
  form.password = Text(edPassword_->text());
  form.role = Text(edRole_->text());
  form.dialect = Text(cbSQLDialect_->currentText());
  form.charset = Text(cbCharacterSet_->currentText());
  form.pageSize = Text(cbPageSize_->currentText());
  form.writeMode = cbSetFW_->currentIndex();
}

// Shows the server controls for a remote server and hides them for a local one. A hidden server
// name keeps its text and is still copied into the form; form.localServer tells the two cases
// apart.
void TfmCreateDB::cbLocalhostClick() {
  ReadForm();
  const bool remote = !cbLocalhost_->isChecked();
  cbProtocols_->setEnabled(false);
  edServerName_->setEnabled(remote);
  laProtocol_->setVisible(remote);
  cbProtocols_->setVisible(remote);
  edServerName_->setVisible(remote);
}

// Brings the button and both colours up to date after a change to the path or the library.
// ReadForm goes first, because the three questions to logic_ are answered from the form.
void TfmCreateDB::edDBPathChange() {
  ReadForm();
  btConnect_->setEnabled(logic_.CanConnect());
  SetRed(edDBPath_, !logic_.PathMatchesMode());
  SetRed(edLibrary_, !logic_.LibraryExists());
}

void TfmCreateDB::btDBPathClick() {
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("Select Database File");
  request.defaultExtension = QStringLiteral("*.GDB");
  request.filter = QStringLiteral(
      "Known databases|*.fdb;*.gdb;*.ib|Firebird database (*.fdb)|*.fdb|Interbase database (*.gdb;*.ib)|*.gdb;*.ib|All "
      "Files (*.*)|*.*");
  request.initialFile = edDBPath_->text();
  request.mustExist = true;
  const QString file = desktop::Prompts().PickOpenFile(this, request);
  // Setting a new text fires textChanged, so edDBPathChange checks the chosen file without a call
  // here. An empty result keeps the path that was there.
  if (!file.isEmpty()) edDBPath_->setText(file);
}

void TfmCreateDB::sbSelectLibraryClick() {
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("Select proper client library (libgds.so or libfbclient.so)");
  request.defaultExtension = QStringLiteral("*.so");
  request.filter = QStringLiteral(
      "Known library files|libgds.so*;libfbclient.so*;libgds*.so*;libfbclient*.so*|libgds.so|libgds.so*|libfbclient.so|"
      "libfbclient.so*|All libraries (*.so*)|*.so*|All files (*.*)|*.*");
  request.initialFile = edLibrary_->text();
  request.mustExist = true;
  const QString file = desktop::Prompts().PickOpenFile(this, request);
  if (!file.isEmpty()) edLibrary_->setText(file);
}

void TfmCreateDB::btConnectClick() {
  ReadForm();
  TPromptsTargetUi ui(this);
  const bool ok = logic_.ConnectClick(ui);
  // The checks may have corrected the dialect or the character set.
  const int dialect = cbSQLDialect_->findText(Text(logic_.form.dialect));
  // A dialect missing from the box leaves the selection as it is.
  if (dialect >= 0) cbSQLDialect_->setCurrentIndex(dialect);
  cbCharacterSet_->setCurrentText(Text(logic_.form.charset));
  // After a failure the dialog stays open with the entries in place, so the user can change them
  // and try again.
  if (ok) accept();
}

TTargetDialog TargetDialog(QWidget* owner, const QString& defaultPassword) {
  // The callable keeps its own copy of the password but just the pointer to owner, so owner has to
  // live as long as the callable may be used. The result of exec is dropped: a caller cannot tell
  // from this function whether the dialog was accepted or cancelled.
  return [owner, defaultPassword](TTargetConnection& connection, const TTargetRequest& request) {
    TfmCreateDB dialog(owner, connection, request, QCoreApplication::applicationDirPath(), defaultPassword);
    dialog.exec();
  };
}

}  // namespace tolvenik
