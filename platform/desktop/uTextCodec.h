#pragma once
// The one codec between the system's 8-bit texts and what windows show. The system's texts are
// bytes in the "ANSI" code page, Windows-1252; file names are the file system's own bytes.

#include <QString>
#include <string>

namespace tolvenik::desktop {

// Windows-1252 bytes to a display text; the five bytes the code page leaves undefined keep their
// code (as C1 controls), so no byte is lost.
[[nodiscard]] QString FromAnsi(const std::string& bytes);
// FromAnsi for a text shown on several lines: each CR LF (and a lone CR) becomes a line break.
[[nodiscard]] QString FromAnsiLines(const std::string& bytes);
// The reverse; a character the code page cannot carry becomes "?".
[[nodiscard]] std::string ToAnsi(const QString& text);

// File names: the local file system's encoding.
[[nodiscard]] QString FromFileName(const std::string& name);
[[nodiscard]] std::string ToFileName(const QString& name);

}  // namespace tolvenik::desktop
