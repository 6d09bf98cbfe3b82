#pragma once
// The metadata folder's file names and the text rule of metadata.xml, shared by its writers (the
// extraction of metadata from a database file, the live-database snapshot) and its reader (the
// external metadata).
//
// metadata.xml is written as UTF-8 with the declaration <?xml version="1.0" encoding="UTF-8"?> and
// no byte-order mark. The system's texts are 8-bit bytes; every text attribute (names, the path)
// holds those bytes turned into characters one by one:
//
//   byte 0x00..0x1F  U+E000 + byte (a private-use character: XML 1.0 cannot carry most control
//                    characters, and attribute values would turn tab, CR and LF into blanks)
//   byte 0x20..0x7F  the ASCII character
//   byte 0x80..0x9F  the Windows-1252 character (U+20AC, U+201A, ...); the five bytes that
//                    Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
//                    control character of the same code, as Windows does
//   byte 0xA0..0xFF  U+00A0..U+00FF
//
// The mapping is one to one (Windows-1252 never yields a private-use character), so
// DecodeXmlText(EncodeXmlText(b)) == b for every byte string b. Markup characters (& < > ")
// are escaped by the XML writer itself.

#include <string>
#include <string_view>

namespace tolvenik {

// The files of a metadata folder.
inline constexpr std::string_view kMetadataXmlFileName = "metadata.xml";
inline constexpr std::string_view kMetadataJsonFileName = "metadata.json";
inline constexpr std::string_view kDatabaseTxtFileName = "database.txt";
inline constexpr std::string_view kGeneratorsSqlFileName = "generators.sql";
inline constexpr std::string_view kRdbFormatsFolderName = "RDBFORMATS";
inline constexpr std::string_view kRdbFormatsFolderAltName = "RDB$FORMATS";
inline constexpr std::string_view kDescriptorFileExtension = ".blob";

// metadata.xml: the version this system writes, its elements and their attributes.
inline constexpr std::string_view kMetadataXmlVersion = "1.4";
inline constexpr std::string_view kXmlDeclarationVersion = "1.0";
inline constexpr std::string_view kXmlDeclarationEncoding = "UTF-8";
namespace xmlname {
inline constexpr const char* kRoot = "metadata";
inline constexpr const char* kVer = "Ver";
inline constexpr const char* kPath = "Path";
inline constexpr const char* kCharSet = "CharSet";
inline constexpr const char* kSQLDialect = "SQLDialect";
inline constexpr const char* kPageSize = "PageSize";
inline constexpr const char* kODSMajor = "ODSMajor";
inline constexpr const char* kODSMinor = "ODSMinor";
inline constexpr const char* kRel = "rel";
inline constexpr const char* kFld = "fld";
inline constexpr const char* kGen = "gen";
inline constexpr const char* kRelID = "RelID";
inline constexpr const char* kRName = "RName";
inline constexpr const char* kRDataBF = "RDataBF";
inline constexpr const char* kRBlobBF = "RBlobBF";
inline constexpr const char* kNo = "No";
inline constexpr const char* kFName = "FName";
inline constexpr const char* kPos = "Pos";
inline constexpr const char* kType = "Type";
inline constexpr const char* kLen = "Len";
inline constexpr const char* kScale = "Scale";
inline constexpr const char* kSType = "SType";
}  // namespace xmlname

// First private-use character of the control bytes.
inline constexpr char32_t kXmlControlEscapeBase = 0xE000;

// The 8-bit text as UTF-8 by the rule above.
[[nodiscard]] std::string EncodeXmlText(std::string_view bytes);
// The reverse. A character outside the rule (text that another tool wrote) and a malformed UTF-8
// sequence become "?"; lossless is then set to false (it is left alone otherwise).
[[nodiscard]] std::string DecodeXmlText(std::string_view utf8, bool* lossless = nullptr);

}  // namespace tolvenik
