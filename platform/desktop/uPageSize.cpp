#include "uPageSize.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "seams/uPageSize.h"
#include "uTextCodec.h"

namespace tolvenik::desktop {

using Logic = ::tolvenik::TfrmPageSize;

TfrmPageSize::TfrmPageSize(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmPageSize"));
  setWindowTitle(FromAnsi(Logic::kCaption));

  laMessage = new QLabel(this);
  laMessage->setObjectName(QStringLiteral("laMessage"));
  laMessage->setTextFormat(Qt::PlainText);
  cbPageSize = new QComboBox(this);
  cbPageSize->setObjectName(QStringLiteral("cbPageSize"));
  cbPageSize->setEditable(false);
  cbPageSize->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  btOpen = new QPushButton(QStringLiteral("Open"), this);
  btOpen->setObjectName(QStringLiteral("btOpen"));
  btOpen->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOpen);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laMessage);
  layout->addWidget(cbPageSize);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btOpen, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  const Logic design;
  Prepare({}, design.Entries(), design.SelectedIndex());
}

void TfrmPageSize::Prepare(const std::string& label, const std::vector<std::string>& entries, int selectedIndex) {
  laMessage->setText(FromAnsiLines(label));
  cbPageSize->clear();
  for (const auto& entry : entries) cbPageSize->addItem(FromAnsi(entry));
  cbPageSize->setCurrentIndex(selectedIndex >= 0 && selectedIndex < cbPageSize->count() ? selectedIndex : -1);
}

std::optional<int> TfrmPageSize::Choose(const std::string& label, const std::vector<std::string>& entries,
                                        int selectedIndex) {
  Prepare(label, entries, selectedIndex);
  if (exec() != QDialog::Accepted) return std::nullopt;
  const int chosen = cbPageSize->currentIndex();
  if (chosen < 0) return std::nullopt;
  return chosen;
}

}  // namespace tolvenik::desktop
