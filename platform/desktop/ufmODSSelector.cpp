#include "ufmODSSelector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "seams/ufmODSSelector.h"
#include "uTextCodec.h"

namespace tolvenik::desktop {

using Logic = ::tolvenik::TfmODSSelector;

TfmODSSelector::TfmODSSelector(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmODSSelector"));
  setWindowTitle(FromAnsi(Logic::kCaption));

  laMessage = new QLabel(this);
  laMessage->setObjectName(QStringLiteral("laMessage"));
  laMessage->setTextFormat(Qt::PlainText);
  cbODS = new QComboBox(this);
  cbODS->setObjectName(QStringLiteral("cbODS"));
  cbODS->setEditable(false);
  cbODS->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laMessage);
  layout->addWidget(cbODS);
  layout->addLayout(buttons);
  // The window follows its label: each question may bring a longer one.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cbODS, &QComboBox::currentIndexChanged, this, [this] { cbODSChange(); });
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  const Logic design;
  Prepare(Logic::kDesignLabel, design.Entries(), design.SelectedIndex());
}

void TfmODSSelector::Prepare(const std::string& label, const std::vector<std::string>& entries, int selectedIndex) {
  laMessage->setText(FromAnsiLines(label));
  entries_ = entries;
  {
    const QSignalBlocker quiet(cbODS);
    cbODS->clear();
    for (const auto& entry : entries_) cbODS->addItem(FromAnsi(entry));
    cbODS->setCurrentIndex(selectedIndex >= 0 && selectedIndex < cbODS->count() ? selectedIndex : -1);
  }
  cbODSChange();
}

std::optional<int> TfmODSSelector::Choose(const std::string& label, const std::vector<std::string>& entries,
                                          int selectedIndex) {
  Prepare(label, entries, selectedIndex);
  if (exec() != QDialog::Accepted) return std::nullopt;
  const int chosen = cbODS->currentIndex();
  if (!Logic::IsRealChoice(entries_, chosen)) return std::nullopt;
  return chosen;
}

void TfmODSSelector::cbODSChange() { btOK->setEnabled(Logic::IsRealChoice(entries_, cbODS->currentIndex())); }

}  // namespace tolvenik::desktop
