#pragma once
// Hints and tool tips: long texts broken into lines at blanks.

#include <QString>

namespace tolvenik::desktop {

// Breaks text into lines of at most `columns` characters, at blanks (the blank where a line breaks
// is dropped). A word longer than a line stays whole on a line of its own; the text's own line
// breaks stay and start a new count. Lines are separated by '\n'.
[[nodiscard]] QString WrapText(const QString& text, int columns = 80);

}  // namespace tolvenik::desktop
