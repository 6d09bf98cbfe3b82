/*
 * Lets the user put together a list of database files and confirm or cancel it. The list widget
 * itself holds the data: the buttons add, remove or clear its items, and GetFileList reads the
 * paths back from their texts. Picking goes through Prompts(), so an installed replacement can
 * answer in place of the real dialog.
 */
#include "ufmOpen.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "uPrompts.h"
#include "uTextCodec.h"

namespace tolvenik::desktop {

namespace {

QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press the one
  // with the focus; with this off, Enter goes to the default button, btnOk.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TfmOpen::TfmOpen(QWidget* parent, QString fileFilter) : QDialog(parent), fileFilter_(std::move(fileFilter)) {
  setObjectName(QStringLiteral("fmOpen"));
  setWindowTitle(QStringLiteral("Open database"));

  lbDBFiles = new QListWidget(this);
  lbDBFiles->setObjectName(QStringLiteral("lbDBFiles"));
  lbDBFiles->setToolTip(QStringLiteral("Add database file(s)"));
  lbDBFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lbDBFiles->setMinimumSize(380, 160);
  laDBFiles = new QLabel(QStringLiteral("&Database files"), this);
  laDBFiles->setObjectName(QStringLiteral("laDBFiles"));
  // The buddy makes the label's Alt+D shortcut move the focus to the list.
  laDBFiles->setBuddy(lbDBFiles);

  btnAdd = Button(QStringLiteral("Add file"), "btnAdd", this);
  btnDelete = Button(QStringLiteral("Delete"), "btnDelete", this);
  Button3 = Button(QStringLiteral("Clear all"), "Button3", this);
  btnOk = Button(QStringLiteral("Ok"), "btnOk", this);
  btnOk->setDefault(true);
  btnCancel = Button(QStringLiteral("Cancel"), "btnCancel", this);

  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(btnAdd);
  listButtons->addWidget(btnDelete);
  listButtons->addWidget(Button3);
  listButtons->addStretch();
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(lbDBFiles, 1);
  listRow->addLayout(listButtons);
  auto* closeButtons = new QHBoxLayout;
  closeButtons->addStretch();
  closeButtons->addWidget(btnOk);
  closeButtons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laDBFiles);
  layout->addLayout(listRow, 1);
  layout->addLayout(closeButtons);

  connect(btnAdd, &QPushButton::clicked, this, &TfmOpen::AddFile);
  connect(btnDelete, &QPushButton::clicked, this, &TfmOpen::DeleteSelected);
  connect(Button3, &QPushButton::clicked, this, &TfmOpen::ClearAll);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Paths come in list order, turned back into the file system's bytes. Cancel does not empty the
// list, so the caller has to look at the dialog's result as well.
std::vector<std::string> TfmOpen::GetFileList() const {
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(lbDBFiles->count()));
  for (int i = 0; i < lbDBFiles->count(); ++i) files.push_back(ToFileName(lbDBFiles->item(i)->text()));
  return files;
}

void TfmOpen::AddFile() {
  TFilePickRequest request;
  request.title = QStringLiteral("Add database file");
  request.filter = fileFilter_;
  request.defaultExtension = QLatin1String(kDatabaseFileExtension);
  // The picker starts in the folder of the last file added; the volumes usually share one.
  if (lbDBFiles->count() > 0)
    request.initialFile = QFileInfo(lbDBFiles->item(lbDBFiles->count() - 1)->text()).absolutePath();
  const QString chosen = Prompts().PickOpenFile(this, request);
  if (chosen.isEmpty()) return;
  lbDBFiles->addItem(chosen);
}

void TfmOpen::DeleteSelected() {
  const QList<QListWidgetItem*> selected = lbDBFiles->selectedItems();
  // takeItem removes the item from the list and passes its ownership to the caller, hence the
  // delete. With nothing selected the loop does not run.
  for (QListWidgetItem* item : selected) delete lbDBFiles->takeItem(lbDBFiles->row(item));
}

void TfmOpen::ClearAll() { lbDBFiles->clear(); }

}  // namespace tolvenik::desktop
