#pragma once
// Edits that take only digits: a typed character from the blank upwards that is not "0" to "9" is
// dropped; editing keys (backspace, delete, arrows, Enter) pass.

class QLineEdit;
class QWidget;

namespace tolvenik::desktop {

// Makes an existing edit take only digits.
void AcceptDigitsOnly(QLineEdit* edit);
// A new digits-only edit with the object name given.
[[nodiscard]] QLineEdit* DigitsOnlyEdit(const char* name, QWidget* parent);

}  // namespace tolvenik::desktop
