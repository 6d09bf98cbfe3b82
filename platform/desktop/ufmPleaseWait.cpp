#include "ufmPleaseWait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace tolvenik::desktop {

namespace {

// The window's design, in pixels of its client area.
constexpr int kClientWidth = 330;
constexpr int kMargin = 8;
constexpr int kLabelTop = kMargin;
constexpr int kBarTop = 46;
constexpr int kBarHeight = 18;
constexpr int kButtonTop = kBarTop + kBarHeight + 12;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 16;
constexpr int kClientHeight = kButtonTop + kButtonHeight + kMargin;

constexpr int kFontWithProgress = 10;
constexpr int kFontWithoutProgress = 12;

QPointer<TfmPleaseWait>& CurrentSlot() {
  static QPointer<TfmPleaseWait> current;
  return current;
}

}  // namespace

// The rules' view of the two Qt windows. The main window may be gone (or never given): the rules'
// steps on it then do nothing.
class TfmPleaseWait::TQtWindowPair final : public IWindowPair {
public:
  TQtWindowPair(QWidget& pleaseWait, QWidget* owner) : pleaseWait_(pleaseWait), owner_(owner) {}

  void Minimize(TPairWindow window) override {
    if (QWidget* w = Window(window)) w->showMinimized();
  }
  void Restore(TPairWindow window) override {
    if (QWidget* w = Window(window)) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  }
  void BringToFront(TPairWindow window) override {
    QWidget* w = Window(window);
    if (w == nullptr) return;
    w->raise();
    w->activateWindow();
    QWidget* focus = w->focusWidget();
    (focus != nullptr ? focus : w)->setFocus(Qt::ActiveWindowFocusReason);
  }
  bool IsMinimized(TPairWindow window) const override {
    const QWidget* w = Window(window);
    return w != nullptr && w->isMinimized();
  }

private:
  QWidget* Window(TPairWindow window) const {
    if (window == TPairWindow::PleaseWait) return &pleaseWait_;
    return owner_ != nullptr ? owner_->window() : nullptr;
  }

  QWidget& pleaseWait_;
  QPointer<QWidget> owner_;
};

TfmPleaseWait::TfmPleaseWait(QWidget* owner, TStopFlag* stopFlag)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      stopFlag_(stopFlag),
      laPleaseWait_(new QLabel(QStringLiteral("Please wait!"), this)),
      pbWait_(new QProgressBar(this)),
      btCancel_(new QPushButton(QStringLiteral("Terminate"), this)),
      btMinimize_(new QPushButton(QStringLiteral("Minimize"), this)),
      pair_(std::make_unique<TQtWindowPair>(*this, owner)),
      rules_(*pair_) {
  setObjectName(QStringLiteral("fmPleaseWait"));
  setWindowTitle(QStringLiteral("Please wait"));
  setFixedSize(kClientWidth, kClientHeight);

  laPleaseWait_->setObjectName(QStringLiteral("laPleaseWait"));
  laPleaseWait_->setAlignment(Qt::AlignCenter);
  laPleaseWait_->setGeometry(kMargin, kLabelTop, kClientWidth - 2 * kMargin, kBarTop - 1 - kLabelTop);

  pbWait_->setObjectName(QStringLiteral("pbWait"));
  pbWait_->setRange(0, 100);
  pbWait_->setValue(0);
  pbWait_->setGeometry(kMargin, kBarTop, kClientWidth - 2 * kMargin, kBarHeight);
  pbWait_->hide();

  btCancel_->setObjectName(QStringLiteral("btCancel"));
  btMinimize_->setObjectName(QStringLiteral("btMinimize"));
  // The buttons sit side by side in the middle; a larger system font widens them rather than
  // clipping their captions.
  const int buttonWidth =
      std::max({kButtonWidth, btCancel_->sizeHint().width(), btMinimize_->sizeHint().width()});
  const int buttonsLeft = (kClientWidth - 2 * buttonWidth - kButtonGap) / 2;
  btCancel_->setGeometry(buttonsLeft, kButtonTop, buttonWidth, kButtonHeight);
  btMinimize_->setGeometry(buttonsLeft + buttonWidth + kButtonGap, kButtonTop, buttonWidth, kButtonHeight);

  connect(btCancel_, &QPushButton::clicked, this, &TfmPleaseWait::Terminate);
  connect(btMinimize_, &QPushButton::clicked, this, [this] { rules_.MinimizeButton(); });
}

TfmPleaseWait::~TfmPleaseWait() = default;

void TfmPleaseWait::ShowWithProgress(const QString& caption, bool canCancel) { Prepare(caption, canCancel, true); }

void TfmPleaseWait::ShowWithoutProgress(const QString& caption, bool canCancel) {
  Prepare(caption, canCancel, false);
}

void TfmPleaseWait::Prepare(const QString& caption, bool canCancel, bool withProgress) {
  if (stopFlag_ != nullptr) stopFlag_->store(false);
  pbWait_->setValue(0);
  pbWait_->setVisible(withProgress);

  QFont font = laPleaseWait_->font();
  font.setPointSize(withProgress ? kFontWithProgress : kFontWithoutProgress);
  laPleaseWait_->setFont(font);
  // With the bar the text ends one pixel above it; without, it takes the bar's place too.
  const int bottom = withProgress ? pbWait_->y() - 1 : pbWait_->geometry().bottom() + 1;
  laPleaseWait_->setGeometry(laPleaseWait_->x(), laPleaseWait_->y(), laPleaseWait_->width(),
                             bottom - laPleaseWait_->y());
  laPleaseWait_->setText(QStringLiteral("Please wait..."));

  setWindowTitle(caption);
  btCancel_->setEnabled(canCancel);
  btCancel_->setVisible(canCancel);
  show();
}

void TfmPleaseWait::SetProgress(int percent) {
  const int value = std::clamp(percent, 0, 100);
  if (value == pbWait_->value()) return;
  pbWait_->setValue(value);
  QCoreApplication::processEvents();
}

void TfmPleaseWait::OwnerRestored() { rules_.MainRestored(); }

void TfmPleaseWait::Terminate() {
  if (stopFlag_ != nullptr) stopFlag_->store(true);
}

// Disabling a widget disables all its child widgets, owned top-level windows included (a window
// made under a disabled owner starts enabled, though). This window must stay usable while the main
// window is disabled for the action, so it takes back its enabled state unless it was disabled
// itself.
void TfmPleaseWait::KeepEnabled() {
  if (!isEnabled() && !testAttribute(Qt::WA_ForceDisabled)) setEnabled(true);
}

void TfmPleaseWait::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    KeepEnabled();
  } else if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    rules_.PleaseWaitStateChanged(change->oldState().testFlag(Qt::WindowMinimized), isMinimized());
  }
}

void TfmPleaseWait::closeEvent(QCloseEvent* event) {
  // The window lives as long as its action: the user ends the action with "Terminate".
  if (event->spontaneous()) {
    event->ignore();
    return;
  }
  rules_.Closing();
  QWidget::closeEvent(event);
}

void TfmPleaseWait::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (!btCancel_->isHidden() && btCancel_->isEnabled()) btCancel_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfmPleaseWait::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  if (const QWidget* owner = parentWidget(); owner != nullptr) {
    QRect frame = frameGeometry();  // the title bar and borders are known once the window exists
    frame.moveCenter(owner->window()->frameGeometry().center());
    move(frame.topLeft());
  }
}

TfmPleaseWait* CurrentPleaseWait() { return CurrentSlot().data(); }

void SetCurrentPleaseWait(TfmPleaseWait* window) { CurrentSlot() = window; }

void RestorePleaseWaitWithOwner() {
  if (TfmPleaseWait* window = CurrentPleaseWait()) window->OwnerRestored();
}

}  // namespace tolvenik::desktop
