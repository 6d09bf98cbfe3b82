/*
 * Copies the records of one source relation into a table of the target and reports how many went
 * in. Source fields are matched to target columns by name, giving a map from field position to
 * INSERT parameter; the pages are then walked, and each record is bound through a parameter sink
 * and inserted. Rows are committed in groups, and the counters follow commits and rollbacks so
 * that the totals tell what stayed in the target. A bad page or record is logged and passed by,
 * while a lost connection or transaction ends the relation. Some helpers only probe a relation, to
 * say why or how many records could not be exported.
 */
#include "uTableExport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/uZTConvertFn.h"
#include "rows/uDataFields.h"
#include "rows/uTableExtractor.h"
#include "system/uExtMetadata.h"
#include "system/uFormatBlob.h"
#include "system/uRecords.h"
#include "uCharsets.h"
#include "uConstraintItem.h"
#include "uData.h"
#include "uFbError.h"
#include "uFbParameterSink.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uHighestDBStructure.h"

namespace tolvenik {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCharsetUnicodeFss = 3;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

// A quote inside the name is doubled, so a"b becomes "a""b".
std::string Quote(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A name the server reads as itself without quotes: it folds letters to upper case.
bool IsPlainName(const std::string& name) {
  // Lower-case letters fail the test because the server would fold them: Abc without quotes would
  // name ABC.
  const auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (name.empty() || !letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$'; });
}

// Removes zero bytes as well as blanks from the end.
std::string TrimRightBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The nearest whole number, halves to the even neighbour.
long long RoundHalfEven(double value) { return static_cast<long long>(std::nearbyint(value)); }

// The whole must not be zero; callers test it first. Halves go to the even neighbour, so 1 of 8
// (12.5) gives "12" and 3 of 8 (37.5) gives "38".
std::string Percent(std::int64_t part, std::int64_t whole) {
  return std::to_string(RoundHalfEven(static_cast<double>(part) * 100.0 / static_cast<double>(whole)));
}

// The counters of one relation's export.
struct TCounters {
  std::int64_t tried = 0;
  std::int64_t added = 0;
  std::int64_t nulled = 0;         // fields set to NULL because they could not be read
  std::int64_t recordsNulled = 0;  // records with at least one such field
};

// The tail of the progress line, empty while nothing was skipped or nulled. With 200 tried and 150
// added it begins "; 50 (25%) skipped".
std::string SkippedAndNulled(const TCounters& c) {
  std::string text;
  if (c.tried != 0 && c.tried != c.added)
    text += "; " + std::to_string(c.tried - c.added) + " (" + Percent(c.tried - c.added, c.tried) + "%) skipped";
  if (c.nulled != 0 && c.added != 0)
    text += "; " + std::to_string(c.nulled) + " fields was set to NULL (in " + Percent(c.recordsNulled, c.added) +
            "% of inserted records)";
  return text;
}

// Unlike the progress text, it names the skipped and nulled counts even when they are zero, and
// drops a part only when its percentage would divide by zero.
std::string SummaryText(const std::string& destinationText, const TExportRelation& relation, const TCounters& c,
                        std::int64_t milliseconds) {
  std::string text = "Into table " + destinationText + " (from RelID:" + std::to_string(relation.relationId) + ") " +
                     std::to_string(c.added) + " records has been added in " + DurationToStr(milliseconds) + "; ";
  if (c.tried != 0)
    text += std::to_string(c.tried - c.added) + " (" + Percent(c.tried - c.added, c.tried) + "%) skipped; ";
  if (c.added != 0)
    text += std::to_string(c.nulled) + " fields was set to NULL (in " + Percent(c.recordsNulled, c.added) +
            "% of inserted records)";
  return text;
}

// A column of the target table as its catalogue describes it.
struct TTargetColumn {
  bool computed = false;
  int charset = -1;  // of a text column; -1 for other types
};

// The target table's columns by their names as the catalogue holds them.
std::map<std::string, TTargetColumn> TargetColumns(fbclient::TFbTransaction& transaction, int dialect,
                                                  const std::string& table, int charset) {
  fbclient::TFbStatement query(transaction,
                               "select rf.RDB$FIELD_NAME, f.RDB$COMPUTED_BLR, f.RDB$CHARACTER_SET_ID from "
                               "RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                               "where rf.RDB$RELATION_NAME = ?",
                               dialect);
  // The name goes in as a parameter, not as SQL text, so it needs no quoting and must be spelled
  // as the catalogue holds it.
  query.SetText(0, table, charset);
  query.Execute();
  std::map<std::string, TTargetColumn> columns;
  while (query.Fetch()) {
    if (query.IsNull(0)) continue;
    // Catalogue names can arrive padded with blanks; they are trimmed so that lookups by the plain
    // name succeed.
    TTargetColumn& column = columns[TrimRightBlanks(query.GetText(0))];
    // A stored expression marks a computed column, which an INSERT cannot fill.
    column.computed = !query.IsNull(1);
    if (!query.IsNull(2)) column.charset = static_cast<int>(query.GetInt64(2));
  }
  return columns;
}

// The first lines of the record error: which record of which page of which relation.
std::string RecordPlace(const TCounters& c, std::int64_t physicalPage, int pageIndex, const TExportRelation& relation,
                        const std::string& destinationText) {
  return "Error on export of record #" + std::to_string(c.tried) + " on phisical page:" + std::to_string(physicalPage) +
         " (sequnce #" + std::to_string(pageIndex) + ");" + " Source: " + relation.name +
         " RelID: " + std::to_string(relation.relationId) + kCrLf + " Destination: " + destinationText + kCrLf;
}

// Empty for a failure that did not come from the server, so callers can put it before the message
// in any case.
std::string ServerStatusLine(const std::exception& failure) {
  const auto* server = dynamic_cast<const fbclient::TFbError*>(&failure);
  if (server == nullptr || server->Codes().empty()) return {};
  return server->ServerText() + kCrLf;
}

bool ConnectionLost(const std::exception& failure) {
  const auto* server = dynamic_cast<const fbclient::TFbError*>(&failure);
  return server != nullptr && server->IsConnectionLost();
}

// The rows added since the last commit were rolled back: they no longer count, and the log says so.
void RollBackCount(TCounters& counters, std::int64_t committed, const std::string& destinationText,
                   const std::string& reason) {
  // With 1250 added and 1000 committed, it logs 250 lost rows and sets the count back to 1000. A
  // second call for the same failure finds both equal and logs nothing.
  if (counters.added == committed) return;
  EngineLog().ExportError("The last " + std::to_string(counters.added - committed) + " record(s) added to " +
                          destinationText + " were not committed: " + reason);
  counters.added = committed;
}

// One source field mapped to a parameter of the INSERT.
struct TMappedField {
  // Its place in the list is the parameter number of the INSERT.
  std::string name;  // the source field's name as the log shows it
  std::int64_t arrayValues = 0;  // array values that went in as NULL
};

}  // namespace

std::string NameRefusal(int dialect) {
  return dialect == 1 ? "the name cannot be written in SQL dialect 1"
                      : "the name can only be written in double quotes; switch on \"Quote Names\"";
}

int CommitGroupOf(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  std::size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return kDefaultCommitGroup;
  const std::string digits = text.substr(begin, end - begin + 1);
  // Nine digits fit in an int, so stoi cannot overflow. Signs, inner blanks and longer numbers
  // give the default group, as does a zero below; " 500 " gives 500.
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kDefaultCommitGroup;
  const int value = std::stoi(digits);
  return value > 0 ? value : kDefaultCommitGroup;
}

std::optional<std::string> NameForStatement(const std::string& name, bool quoteNames, int dialect) {
  // Dialect 1 has no quoted identifiers, so there only a plain name can be used, whatever the
  // option says. An empty result makes the caller log NameRefusal.
  if (quoteNames && dialect != 1) return Quote(name);
  if (IsPlainName(name)) return name;
  return std::nullopt;
}

TSourceText::TSourceText(const TTargetConnection& connection, THighestDBStructure* highest,
                         const std::string& defaultCharset) {
  const int charset = CharsetIdOfName(connection.Params().charset);
  // Both character sets count as UTF-8 attachments, for which source text may need converting.
  utf8_ = charset == fbclient::kCharsetUtf8 || charset == kCharsetUnicodeFss;
  std::string name = defaultCharset;
  // A charset given by the caller wins; the source database is asked only without one.
  if (name.empty() && highest) highest->GetDefaultCharset(name);
  sourceCodec_ = CodecOfCharset(name);
}

std::string TSourceText::ForTarget(const std::string& bytes) const {
  // Text that already is valid UTF-8 passes unchanged, so converted text can go through again
  // without being encoded twice.
  if (!utf8_ || IsValidUtf8(bytes)) return bytes;
  return ConvertToUtf8(bytes, sourceCodec_);
}

namespace {

// While the export only probes a relation (its format, its readable records), what reading it
// reports once more is kept out of the log: the relation list logged it when it read the relation.
// The export's own lines pass.
class TProbeLog final : public IEngineLog {
public:
  // The log in force is remembered before this one takes its place, and the destructor puts it
  // back. Such objects must therefore end in the reverse order of their making, as locals do.
  TProbeLog() : inner_(EngineLog()) { SetEngineLog(this); }
  ~TProbeLog() override { SetEngineLog(&inner_); }
  TProbeLog(const TProbeLog&) = delete;
  TProbeLog& operator=(const TProbeLog&) = delete;
  void Error(const std::string&) override {}
  void Warning(const std::string&) override {}
  void Info(const std::string&) override {}
  void DebugInfo(const std::string&) override {}
  void ExportError(const std::string& text) override { inner_.ExportError(text); }
  void ExportWarning(const std::string& text) override { inner_.ExportWarning(text); }
  void ExportInfo(const std::string& text) override { inner_.ExportInfo(text); }

private:
  IEngineLog& inner_;
};

// Whether any format of the relation is known, asked without reading a descriptor (the table
// iterator of a relation without one logs that it has none each time it is made).
bool HasFormat(THighestDBStructure& highest, std::int32_t relationId) {
  // External metadata, when loaded, decides alone; the formats found in the database are not
  // searched then.
  if (const TExtMetadata* external = highest.GetExternalMetadata()) return external->GetActualFormat(relationId) != nullptr;
  for (const auto& item : highest.GetFormatsRecords()) {
    const auto* record = dynamic_cast<const TFormatsRecord*>(item.get());
    if (record != nullptr && record->GetRelationID() == relationId) return true;
  }
  return false;
}

}  // namespace

std::string NoFieldsReason(THighestDBStructure& highest, std::int32_t relationId, int recordKindFilter) {
  // Lives to the end of the function, so that making the extractor below adds no repeated
  // messages.
  const TProbeLog quiet;
  const TRDBFormat* format =
      HasFormat(highest, relationId) ? highest.GetTableExtractor(relationId, recordKindFilter).NewestFormat() : nullptr;
  if (format == nullptr) return "no record format of the relation could be read";
  const std::string number = "#" + std::to_string(format->GetFormatNumber());
  // Separates a format without any descriptor from one that has descriptors but still gives no
  // stored field.
  if (format->DescriptorCount() == 0)
    return "its record format " + number + " describes no field (the format's field descriptors are empty or damaged)";
  return "its record format " + number + " describes no stored field";
}

std::int64_t CountReadableRecords(THighestDBStructure& highest, std::int32_t relationId, int recordKindFilter,
                                  std::int64_t pageCount, const TStopFlag& terminated) {
  const TProbeLog quiet;
  if (!HasFormat(highest, relationId)) return 0;  // no record of it can be read
  TTableExtractor& extractor = highest.GetTableExtractor(relationId, recordKindFilter);
  std::int64_t records = 0;
  // Page numbers start at 1. A stop request ends the count early, and the caller gets what was
  // counted so far.
  for (std::int64_t index = 1; index <= pageCount && !terminated; ++index) {
    std::int64_t page = -1;
    std::int32_t sequence = 0;
    try {
      bool ok = extractor.GotoPage(static_cast<int>(index), page, sequence);
      // No page was found for this number, so there are no further ones.
      if (page < 0) break;
      while (ok && extractor.CurrentRecord() != nullptr) {
        ++records;
        // When this throws, the rest of the page is given up, but the records already counted on
        // it stay counted.
        ok = extractor.Next();
      }
    } catch (const std::exception&) {
      // The export itself logs what it cannot read; here the page is passed by.
    }
  }
  return records;
}

int ExportTableData(TdmData& data, const TExportSource& source, const TExportRelation& relation,
                    const std::string& destination, const TStopFlag& terminated, int startPage, bool quoteNames,
                    const std::string& commitGroupText) {
  // Without a default charset, TSourceText asks the source database for it.
  return ExportTableData(data, source, relation, destination, terminated, startPage, quoteNames, commitGroupText, {});
}

// Returns the number of rows added, or -1 when the export could not begin, was stopped, or failed
// with nothing added. A failure after some rows still returns their number. All target work uses
// one transaction object, restarted after each group.
int ExportTableData(TdmData& data, const TExportSource& source, const TExportRelation& relation,
                    const std::string& destination, const TStopFlag& terminated, int startPage, bool quoteNames,
                    const std::string& commitGroupText, const std::string& defaultCharset,
                    TTableExportOutcome* outcome) {
  // Cleared first, so the early returns leave zeros rather than the caller's old values.
  if (outcome != nullptr) *outcome = {};
  if (source.highest == nullptr || !data.IsConnected() || terminated) return -1;
  TTargetConnection& connection = data.ExportDataBase();
  const std::string destinationText = quoteNames ? Quote(destination) : destination;
  // Optional because it has to be built inside the try, where a charset failure can be logged, yet
  // is used long after it.
  std::optional<TSourceText> sourceTextHolder;
  std::string destinationName;
  try {
    sourceTextHolder.emplace(connection, source.highest, defaultCharset);
    // Log lines keep the name as given, while SQL and catalogue lookups use this one in the
    // connection's encoding.
    destinationName = sourceTextHolder->ForTarget(destination);
  } catch (const std::exception& e) {
    EngineLog().ExportError(relation.name + " RelID=" + std::to_string(relation.relationId) + ": " + kCrLf + e.what());
    return -1;
  }
  const TSourceText& sourceText = *sourceTextHolder;
  const std::optional<std::string> destinationSql = NameForStatement(destinationName, quoteNames, connection.Dialect());
  if (!destinationSql) {
    EngineLog().ExportError("The table name " + destination + ": " + NameRefusal(connection.Dialect()) +
                            ". Export for this table is unavailable!");
    return -1;
  }
  const int commitGroup = CommitGroupOf(commitGroupText);
  IEngineHost& host = EngineHost();
  IEngineLog& log = EngineLog();

  host.SetStatusText("Saving to " + destinationText);
  const Clock::time_point start = Clock::now();
  Clock::time_point lastProgress = start;
  TCounters counters;
  int result = -1;
  bool stopped = false;
  int pageIndex = 0;
  std::int64_t physicalPage = -1;
  std::vector<TMappedField> mapped;
  try {
    // Resets the progress on each way out of the try block, early returns and exceptions included.
    // Being declared first, it is destroyed last, after the final commit.
    struct TResetProgress {
      IEngineHost& host;
      ~TResetProgress() { host.ResetProgress(); }
    } resetProgress{host};

    const std::int64_t pageCount = relation.pageCount;
    if (pageCount <= 0) {
      log.ExportWarning("The source table \"" + relation.name + "\" has no datapages!" + kCrLf +
                        "This table may be either empty or fully damaged!" + kCrLf + "Export for this table is unavailable!");
      host.SetStatusText({});
      return -1;
    }
    // startPage counts from 1, while pageIndex holds the pages already passed: 5 becomes 4, and
    // the loop's increment makes it 5 again. A start outside the relation begins at the first
    // page.
    pageIndex = startPage - 1;
    if (pageIndex < 0 || pageIndex >= pageCount) pageIndex = 0;
    log.ExportInfo("Start extracting data to " + destinationText + " from RelID=" + std::to_string(relation.relationId) +
                   " from page " + std::to_string(pageIndex + 1) + " (sequence number)");
    if (relation.fieldsCount < 1) {
      // Rows that can be read but not laid out into columns go nowhere: the log says how many, and
      // why, and the summary counts them as skipped.
      counters.tried = CountReadableRecords(*source.highest, relation.relationId, source.recordKindFilter, pageCount,
                                            terminated);
      if (counters.tried > 0)
        log.ExportError(std::to_string(counters.tried) + " readable record(s) of " + relation.name + " (RelID=" +
                        std::to_string(relation.relationId) + ") cannot be exported: " +
                        NoFieldsReason(*source.highest, relation.relationId, source.recordKindFilter) + ".");
      throw std::runtime_error("The source table (" + relation.name + ") has no fields!" + kCrLf +
                               "Table may be deleted from source database. Try to use external metadata." + kCrLf +
                               "Export for this table is unavailable!");
    }
    // Maps the position of a source field to its INSERT parameter; -1 marks a field that has no
    // column to go to.
    std::vector<int> fieldMap(static_cast<std::size_t>(relation.fieldsCount), -1);
    const int dialect = connection.Dialect();

    // A charset name that gives a negative id is treated as 0, NONE.
    const int connectionCharset = std::max(0, CharsetIdOfName(connection.Params().charset));
    fbclient::TFbTransaction transaction(connection.Attachment());
    const std::map<std::string, TTargetColumn> catalogue = TargetColumns(transaction, dialect, destinationName, connectionCharset);
    std::vector<int> targetCharsets;

    std::vector<std::string> targetColumns;
    {
      // Only prepared, never executed: the description of the result is enough to learn the
      // table's columns. It also fails here, before any record is read, when the table does not
      // exist.
      fbclient::TFbStatement probe(transaction, "select * from " + *destinationSql, dialect);
      for (int i = 0; i < probe.ColumnCount(); ++i) {
        const fbclient::TFbDescriptor& column = probe.Column(i);
        targetColumns.push_back(column.alias.empty() ? column.name : column.alias);
      }
    }
    // Differing counts are reported but do not stop the export, since fields are matched by name
    // and not by position.
    if (static_cast<std::int64_t>(targetColumns.size()) != relation.fieldsCount)
      log.ExportError("The source table (" + relation.name + ") has " + std::to_string(relation.fieldsCount) +
                      " field(s)" + kCrLf + "but the destination table (" + destinationText + ") has " +
                      std::to_string(targetColumns.size()) + " field(s)" + kCrLf + "Not all fields will be inserted!");

    std::string columnList;
    std::set<std::string> usedColumns;
    for (std::int32_t i = 1; i <= relation.fieldsCount; ++i) {
      std::string name;
      source.highest->GetFieldName(relation.relationId, i, name);
      // Converted the same way as the table name, so that it can equal the names the target gives.
      const std::string targetName = sourceText.ForTarget(name);
      const auto described = catalogue.find(targetName);
      if (described != catalogue.end() && described->second.computed) {
        log.ExportWarning("Destination table " + destinationText + "; Field " + name + " is calculated! Will be skipped...");
        continue;
      }
      const auto column = std::find(targetColumns.begin(), targetColumns.end(), targetName);
      if (column == targetColumns.end()) {
        log.ExportError("Destination table " + destinationText + "; Field " + name + " not found! Will be skipped...");
        continue;
      }
      // Damaged metadata can name two fields alike: the column takes the first of them only.
      if (!usedColumns.insert(*column).second) {
        log.ExportError("Destination table " + destinationText + "; Field " + name +
                        " has the name of an earlier field! Will be skipped...");
        continue;
      }
      std::string columnSql;
      try {
        // Can refuse a name that the dialect cannot write; that field alone is then left out.
        columnSql = IdentifierForDialect(*column, dialect);
      } catch (const std::exception& e) {
        log.ExportError("Destination table " + destinationText + "; Field " + name + ": " + e.what() +
                        ". Will be skipped...");
        continue;
      }
      // The parameter number is the size of the list before the push below. If the second of three
      // fields is computed, the map is 0, -1, 1. The charsets grow in step with the mapped fields,
      // so the same number indexes both.
      fieldMap[static_cast<std::size_t>(i - 1)] = static_cast<int>(mapped.size());
      const auto target = catalogue.find(*column);
      targetCharsets.push_back(target != catalogue.end() ? target->second.charset : -1);
      mapped.push_back({name, 0});
      if (!columnList.empty()) columnList += ", ";
      columnList += columnSql;
    }
    // An INSERT without columns cannot be written, so the relation ends here.
    if (mapped.empty())
      throw std::runtime_error("The source table (" + relation.name +
                               ") has no available fields to insert in updatable destination fields!" + kCrLf +
                               "Export for this table is unavailable!");

    std::string sql = "insert into " + *destinationSql + " (" + columnList + ") values (";
    for (std::size_t k = 0; k < mapped.size(); ++k) sql += k + 1 < mapped.size() ? "?, " : "?";
    sql += ")";
    // Prepared once and executed for each record. Parameters keep their values between executions,
    // so each one has to be set anew for every record.
    fbclient::TFbStatement insert(transaction, sql, dialect);

    TTextTarget textTarget;
    textTarget.attachmentCharsetId = connectionCharset;
    textTarget.utf8Attachment = sourceText.Utf8Connection();
    textTarget.sourceCodec = sourceText.SourceCodec();
    // The sink writes straight into the statement's parameters and holds a reference to it, so it
    // must not outlive it.
    TFbParameterSink sink(insert, textTarget);
    sink.SetTargetCharsets(std::move(targetCharsets));

    // A commit that fails rolls the group back: its rows no longer count as added.
    std::int64_t committed = 0;
    const auto commit = [&] {
      try {
        transaction.Commit();
        // Moves up only after the commit succeeded; the difference to the added count is what a
        // rollback would lose.
        committed = counters.added;
      } catch (const std::exception& e) {
        // Corrects the count before the failure travels on, so that the handlers see rows that are
        // really in the target.
        RollBackCount(counters, committed, destinationText, e.what());
        throw;
      }
    };
    // Commits whatever was added when the loop ends for any reason.
    struct TCommitAtEnd {
      fbclient::TFbTransaction& transaction;
      // The lambda is not itself a std::function, so this binds to a temporary one. Brace
      // initialisation of the aggregate extends that temporary's life to the end of commitAtEnd; a
      // constructor taking the reference would leave it dangling.
      const std::function<void()>& commit;
      ~TCommitAtEnd() {
        // After a normal end the last commit has been made already, and there is nothing left to
        // do.
        if (!transaction.IsActive()) return;
        try {
          // A failure is swallowed, because an exception leaving a destructor during unwinding
          // would end the program. The lost rows have been logged and taken off the count by then.
          commit();
        } catch (const std::exception&) {
        }
      }
    } commitAtEnd{transaction, commit};

    TTableExtractor& extractor = source.highest->GetTableExtractor(relation.relationId, source.recordKindFilter);
    while (pageIndex < pageCount) {
      const Clock::time_point now = Clock::now();
      // Limits the updates to about two a second, so that small pages do not spend their time on
      // the display.
      if (now - lastProgress > kProgressInterval) {
        lastProgress = now;
        host.SetProgress(0, static_cast<double>(pageCount - 1), pageIndex);
        host.SetStatusText("Relation " + destinationText + " (" + std::to_string(relation.relationId) + ") page " +
                           std::to_string(pageIndex) + "/" + std::to_string(pageCount) + ": " +
                           std::to_string(counters.added) + " records has been added" + SkippedAndNulled(counters));
        host.ProcessMessages();
      }
      // Tested after the messages are handled, so a stop requested there acts before the next page
      // is read. A page once begun is finished.
      if (terminated) {
        stopped = true;
        break;
      }
      // Raised before the read, so that the continue after a failed page goes on to the next one
      // instead of trying the same page again.
      ++pageIndex;
      std::int32_t sequence = 0;
      // Reset for each page: still negative after the call means that no such page exists, and the
      // walk ends.
      physicalPage = -1;
      bool ok = false;
      try {
        ok = extractor.GotoPage(pageIndex, physicalPage, sequence);
      } catch (const std::exception& e) {
        log.ExportError("Error reading data page (sequnce #" + std::to_string(pageIndex) + "); Source: " + relation.name +
                        " RelID: " + std::to_string(relation.relationId) + kCrLf + " Destination: " + destinationText +
                        kCrLf + e.what());
        continue;
      }
      if (physicalPage < 0) break;
      while (ok) {
        // Carries a failure that ends the relation out of the inner handler; other failures leave
        // it empty and the loop goes on.
        std::exception_ptr fatal;
        try {
          // Raised first, so that an error below names this record's number.
          ++counters.tried;
          TDataRecord* record = extractor.CurrentRecord();
          if (record == nullptr) break;
          // Counts only fields that are not deleted, while j counts them all. With field 2 of
          // three deleted, fields 1 and 3 take map places 0 and 1.
          std::size_t k = 0;
          std::vector<int> arrayParameters;  // counted once the row went in
          const std::size_t fieldCount = record->FieldCount();
          for (std::size_t j = 1; j <= fieldCount; ++j) {
            if (record->IsFieldDeleted(j)) continue;
            // The record has more live fields than the relation is known to have. The surplus is
            // logged and dropped, and the row still goes in with the fields bound so far.
            if (k >= fieldMap.size()) {
              log.ExportError(RecordPlace(counters, physicalPage, pageIndex, relation, destinationText) + " Detected " +
                              std::to_string(fieldCount) + " fields for record (include deleted). Current readable is " +
                              std::to_string(k + 1) + ", but maximum addressed is " + std::to_string(fieldMap.size()));
              break;
            }
            const int parameter = fieldMap[k];
            if (parameter >= 0) {
              // A field that could not be bound goes in as NULL; otherwise the parameter would
              // keep the previous record's value.
              if (!record->BindField(j, parameter, sink)) insert.SetNull(parameter);
              if (record->Field(j)->Descriptor().GetType() == kDTypeArray) {
                const auto* array = dynamic_cast<const TArrayDataField*>(record->Field(j));
                // Only arrays that held a value are noted, so a field that was NULL in the source
                // is not reported as a loss.
                if (array != nullptr && array->HadValue()) arrayParameters.push_back(parameter);
              }
            }
            ++k;
          }
          // A record with fewer fields than the map leaves nothing of the record before it.
          for (; k < fieldMap.size(); ++k)
            if (fieldMap[k] >= 0) insert.SetNull(fieldMap[k]);
          insert.Execute();
          ++counters.added;
          // Done after the insert, so a row the server refused does not add to the array warnings.
          for (const int parameter : arrayParameters) ++mapped[static_cast<std::size_t>(parameter)].arrayValues;
          if (const std::uint64_t unreadable = record->UnreadableCount(); unreadable > 0) {
            // Counted only for rows that went in, since the percentage is taken of the inserted
            // records.
            counters.nulled += static_cast<std::int64_t>(unreadable);
            ++counters.recordsNulled;
          }
          // With a group of 500 this commits after rows 500, 1000 and so on. The count has just
          // grown here, so refused records in between do not commit the same group twice.
          if (counters.added % commitGroup == 0) {
            commit();
            // The next rows need an active transaction; the prepared INSERT is used on without
            // being prepared again.
            transaction.Start();
          }
        } catch (const std::exception& e) {
          // Without the connection (or the transaction) no later record can go in: the relation ends.
          if (ConnectionLost(e) || !transaction.IsActive()) {
            fatal = std::current_exception();
            // The server ends the work of a connection that is gone; nothing more is sent on it.
            if (ConnectionLost(e)) transaction.Abandon();
            RollBackCount(counters, committed, destinationText, e.what());
          }
          else
            log.ExportError(RecordPlace(counters, physicalPage, pageIndex, relation, destinationText) +
                            ServerStatusLine(e) + e.what());
        }
        // Goes to the outer handler, past the remaining pages.
        if (fatal) std::rethrow_exception(fatal);
        try {
          ok = extractor.Next();
        } catch (const std::exception& e) {
          log.ExportError("Error finding next valid records on phisical page:" + std::to_string(physicalPage) +
                          " (sequnce #" + std::to_string(pageIndex) + ");" + " Source: " + relation.name +
                          " RelID: " + std::to_string(relation.relationId) + kCrLf + " Destination: " + destinationText +
                          kCrLf + e.what());
          // Ends this page only; the walk goes on with the next one.
          ok = false;
        }
      }
    }
    // Commits the last, incomplete group. A failure goes to the handler below with the count
    // already set back.
    if (transaction.IsActive()) commit();
    // The rows added before the stop have just been committed and stay in the target, though the
    // result is -1 and no summary is logged.
    if (stopped) return -1;
    result = static_cast<int>(static_cast<std::uint32_t>(counters.added));
  } catch (const std::exception& e) {
    // The guard's destructor has run before this handler is entered, so the count already includes
    // its commit or the loss of it.
    result = counters.added > 0 ? static_cast<int>(static_cast<std::uint32_t>(counters.added)) : -1;
    log.ExportError(relation.name + " RelID=" + std::to_string(relation.relationId) + ": " + kCrLf + e.what());
    // An end before the first record (no table, no column to fill): the rows it would have read.
    if (counters.tried == 0 && !terminated && relation.fieldsCount >= 1 && relation.pageCount > 0) {
      const std::int64_t readable = CountReadableRecords(*source.highest, relation.relationId, source.recordKindFilter,
                                                         relation.pageCount, terminated);
      if (readable > 0) {
        // Makes the summary and the outcome show these records as skipped; with 40 readable ones
        // and none added, all 40 are.
        counters.tried = readable;
        log.ExportError(std::to_string(readable) + " readable record(s) of " + relation.name + " (RelID=" +
                        std::to_string(relation.relationId) + ") were not exported.");
      }
    }
  }
  // The third value is the skipped records, so tried always equals added plus skipped.
  if (outcome != nullptr) *outcome = {counters.tried, counters.added, counters.tried - counters.added};
  for (const TMappedField& field : mapped)
    if (field.arrayValues > 0)
      log.ExportWarning("Destination table " + destinationText + "; Field " + field.name + " is an array: " +
                        std::to_string(field.arrayValues) + " value(s) exported as NULL");
  // Taken from a steady clock, so a change of the system time does not distort the duration.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const std::string summary = SummaryText(destinationText, relation, counters, elapsed);
  log.ExportInfo(summary);
  host.SetStatusText(summary);
  return result;
}

}  // namespace tolvenik
