/*
 * Builds a modal dialog around one drop-down list and returns the index picked. Choose calls
 * Prepare to load the state, runs the dialog and reads the list's current index. IsChoice is the
 * one rule behind both the confirm button and the result, so a subclass that overrides it changes
 * both.
 */
#include "uListChoiceDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "uTextCodec.h"

namespace tolvenik::desktop {

TListChoiceDialog::TListChoiceDialog(QWidget* parent, const TListChoiceNames& names) : QDialog(parent) {
  setObjectName(QLatin1String(names.window));
  setWindowTitle(FromAnsi(names.caption));

  laMessage = new QLabel(this);
  laMessage->setObjectName(QStringLiteral("laMessage"));
  // Plain text keeps Qt from reading a label with tags in it as rich text.
  laMessage->setTextFormat(Qt::PlainText);
  list = new QComboBox(this);
  list->setObjectName(QLatin1String(names.list));
  list->setEditable(false);
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  btConfirm = new QPushButton(QString::fromLatin1(names.confirmText), this);
  btConfirm->setObjectName(QLatin1String(names.confirm));
  btConfirm->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btConfirm);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laMessage);
  layout->addWidget(list);
  layout->addLayout(buttons);
  // The window follows its label: each question may bring a longer one.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateConfirm(); });
  connect(btConfirm, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TListChoiceDialog::IsChoice(const std::vector<std::string>& entries, int index) const {
  return index >= 0 && index < static_cast<int>(entries.size());
}

void TListChoiceDialog::UpdateConfirm() { btConfirm->setEnabled(IsChoice(entries_, list->currentIndex())); }

void TListChoiceDialog::Prepare(const std::string& label, const std::vector<std::string>& entries, int selectedIndex) {
  laMessage->setText(FromAnsiLines(label));
  // Stored before UpdateConfirm runs, since IsChoice judges the index against this copy.
  entries_ = entries;
  {
    // Clearing and filling move the current index (the first item added becomes current), so the
    // signal is held back and UpdateConfirm is called once at the end.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const auto& entry : entries_) list->addItem(FromAnsi(entry));
    // An index outside the list selects nothing: with 3 entries, 2 picks the last one, while 3
    // becomes -1 and leaves the confirm button disabled under the base rule.
    list->setCurrentIndex(selectedIndex >= 0 && selectedIndex < list->count() ? selectedIndex : -1);
  }
  UpdateConfirm();
}

std::optional<int> TListChoiceDialog::Choose(const std::string& label, const std::vector<std::string>& entries,
                                             int selectedIndex) {
  Prepare(label, entries, selectedIndex);
  if (exec() != QDialog::Accepted) return std::nullopt;
  const int chosen = list->currentIndex();
  // Tested again because accept() itself does not look at the button's state.
  if (!IsChoice(entries_, chosen)) return std::nullopt;
  return chosen;
}

}  // namespace tolvenik::desktop
