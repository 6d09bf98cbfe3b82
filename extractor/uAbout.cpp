/*
 * Supplies the about texts from a version block, whose string tables are keyed by language and
 * code page. ProgramVersionBlock fills such a block from the build's constants,
 * TVersionBlockReader looks strings up in one, and FillAboutTexts reads the table of the first
 * translation through the reader interface. The filling and the reading side must both form the
 * key with VersionTableKey, or the lookups find nothing.
 */
#include "uAbout.h"

#include "uVersionBlock.h"

namespace tolvenik::extractor {

// Language 0x0409 with code page 1252 (0x04E4) gives "040904E4"; the zero padding keeps each half
// at four digits.
QString VersionTableKey(const TVersionTranslation& translation) {
  const auto hex4 = [](uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); };
  return hex4(translation.language) + hex4(translation.codePage);
}

std::optional<QString> TVersionBlockReader::Value(const QString& key, const QString& name) const {
  const auto table = block_.stringTables.find(key);
  if (table == block_.stringTables.end()) return std::nullopt;
  const auto value = table->second.find(name);
  if (value == table->second.end()) return std::nullopt;
  return value->second;
}

TVersionBlock ProgramVersionBlock() {
  namespace vb = version_block;
  const TVersionTranslation translation{static_cast<uint16_t>(vb::kLanguage), static_cast<uint16_t>(vb::kCodePage)};
  TVersionBlock block;
  block.translations.push_back(translation);
  block.stringTables[VersionTableKey(translation)] = {
      {QStringLiteral("VersionInfo"), QString::fromUtf8(vb::kVersionInfo)},
      {QStringLiteral("FileVersion"), QString::fromUtf8(vb::kFileVersion)},
      {QStringLiteral("ProductName"), QString::fromUtf8(vb::kProductName)},
      {QStringLiteral("Comments"), QString::fromUtf8(vb::kComments)},
      {QStringLiteral("LegalCopyright"), QString::fromUtf8(vb::kLegalCopyright)},
  };
  return block;
}

QString BuildYear() { return QString::fromUtf8(version_block::kBuildYear); }

TAboutTexts FillAboutTexts(const IVersionBlockReader& reader, const QString& applicationTitle,
                           const QString& fallbackCopyright) {
  TAboutTexts texts;
  try {
    const std::vector<TVersionTranslation> translations = reader.Translations();
    if (!translations.empty()) {
      const QString key = VersionTableKey(translations.front());
      const auto value = [&](const char* name) { return reader.Value(key, QLatin1String(name)); };
      // All five strings are fetched before any text is set, so a reader that throws here leaves
      // the texts empty for the handler to fill.
      const std::optional<QString> versionInfo = value("VersionInfo");
      const std::optional<QString> fileVersion = value("FileVersion");
      const std::optional<QString> productName = value("ProductName");
      const std::optional<QString> comments = value("Comments");
      const std::optional<QString> copyright = value("LegalCopyright");
      texts.productName = productName.value_or(QString());
      // "2.1" with version info "beta" gives "Version 2.1 beta"; without a file version the text
      // stays empty, whatever the version info holds.
      if (fileVersion)
        texts.version = QStringLiteral("Version ") + *fileVersion + QLatin1Char(' ') + versionInfo.value_or(QString());
      texts.copyright = copyright.value_or(QString());
      texts.comments = comments.value_or(QString());
    }
  } catch (...) {
    // Only an exception leads to these fallbacks; an absent string or an empty translation list
    // leaves its texts empty.
    if (texts.productName.isEmpty()) texts.productName = applicationTitle;
    if (texts.copyright.isEmpty()) texts.copyright = fallbackCopyright;
  }
  return texts;
}

}  // namespace tolvenik::extractor
