#pragma once
// The export of one relation's rows into one table of the target: source fields matched with the
// target's columns by name (computed columns left out), one prepared INSERT for the relation, the
// relation's data pages walked through its table iterator from a start page on, each record bound
// into the INSERT through the parameter sink, a commit every commit group and at the end, also
// after a stop. Progress and status go to the engine's host, messages to its log.
//
// Texts of the damaged file (the relation's and its fields' names, its DDL) are bytes in the source
// database's character set; on a UTF8 connection they are converted before they reach the server.

#include <cstdint>
#include <optional>
#include <string>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {

class TdmData;
class THighestDBStructure;
class TTargetConnection;

// The source relation as the relation list shows it.
struct TExportRelation {
  std::string name;
  std::int32_t relationId = 0;
  std::int32_t fieldsCount = 0;
  std::int64_t pageCount = 0;
};

// Where the rows come from: the rebuilt structure and the record kinds the user chose.
struct TExportSource {
  THighestDBStructure* highest = nullptr;
  int recordKindFilter = 0;
};

inline constexpr int kDefaultCommitGroup = 1000;

// The commit group as the edit gives it: its whole number, or 1000 when the text is not a whole
// number above 0.
[[nodiscard]] int CommitGroupOf(const std::string& text);

// A name of the damaged file (or of the user) written into a statement of a database of the
// dialect: in double quotes with inner ones doubled when quoting; as it stands when it is a plain
// identifier (upper-case letters, digits, "_" and "$", starting with a letter); nothing otherwise
// (the caller skips the object and says why: NameRefusal). A dialect-1 database has no quoted
// names: there only plain names can be written, quoting or not.
[[nodiscard]] std::optional<std::string> NameForStatement(const std::string& name, bool quoteNames, int dialect);
[[nodiscard]] std::string NameRefusal(int dialect);

// Texts of the source database made fit for the connection: on a UTF8 connection, bytes that are
// not UTF-8 are converted from the source database's character set (Windows-1252 when it has
// none); on any other connection they stay as they are.
class TSourceText {
public:
  // defaultCharset: the source database's, when known; else it is read from the structure.
  TSourceText(const TTargetConnection& connection, THighestDBStructure* highest, const std::string& defaultCharset = {});
  [[nodiscard]] std::string ForTarget(const std::string& bytes) const;
  [[nodiscard]] bool Utf8Connection() const { return utf8_; }
  [[nodiscard]] const std::string& SourceCodec() const { return sourceCodec_; }

private:
  bool utf8_ = false;
  std::string sourceCodec_;
};

// What one relation's export came to: the records it read (also those it could not lay out into
// columns, or read when the export ended before its first record) and the ones it inserted.
struct TTableExportOutcome {
  std::int64_t tried = 0;
  std::int64_t added = 0;
  std::int64_t notExported = 0;  // tried - added
};

// Why a relation has no field to declare or export: no readable format, or a newest format that
// describes none (its descriptors are empty or damaged).
[[nodiscard]] std::string NoFieldsReason(THighestDBStructure& highest, std::int32_t relationId, int recordKindFilter);

// The records of the relation the engine reads, counted over its data pages from the first; an
// unreadable page is passed by. Stops early (with what was counted) when the flag is set.
[[nodiscard]] std::int64_t CountReadableRecords(THighestDBStructure& highest, std::int32_t relationId,
                                                int recordKindFilter, std::int64_t pageCount, const TStopFlag& terminated);

// Copies the readable rows of the relation into the destination table. startPage counts from 1
// among the relation's data pages (out of range: the first). The number of rows inserted; -1 when
// nothing was done, the relation has no data pages, the user stopped it, or an error ended it
// before a row was added.
int ExportTableData(TdmData& data, const TExportSource& source, const TExportRelation& relation,
                    const std::string& destination, const TStopFlag& terminated, int startPage, bool quoteNames,
                    const std::string& commitGroupText);
// The same with the source database's default character set, which an export of many relations
// reads once (empty: read from the structure).
int ExportTableData(TdmData& data, const TExportSource& source, const TExportRelation& relation,
                    const std::string& destination, const TStopFlag& terminated, int startPage, bool quoteNames,
                    const std::string& commitGroupText, const std::string& defaultCharset,
                    TTableExportOutcome* outcome = nullptr);

}  // namespace tolvenik
