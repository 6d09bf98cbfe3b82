// One relation's rows into a table of a live target, against the private Firebird 3 server, from
// synthetic source files: rows of older formats landing by name in a table of the newest columns,
// Cyrillic text of a WIN1251 source on a UTF8 connection, dates at the ends of the range and before
// the day-number origin, exact 18-digit numerics; then the column matching, the start page, the
// commit groups (seen from a second attachment while the export runs), a stop, and the summary
// and status texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "uTableExport.h"

namespace tolvenik {
namespace {

using test::RowImage;
using test::SourceRelation;
using test::SynthSource;
using test::WithoutDuration;
using Lines = std::vector<std::string>;

class TableExportServer : public test::ExportServerFixture {
protected:
  // Exports the relation into the table of its own name with the engine's structure of the source.
  int Export(SynthSource& source, const TExportRelation& relation, int startPage = 1, const std::string& commit = "",
             bool quoteNames = false) {
    THighestDBStructure& highest = source.Open();
    log.Clear();
    host.statusTexts.clear();
    host.resets = 0;
    return ExportTableData(data_, {&highest, kRecordKindNormal}, relation, relation.name, stop_, startPage, quoteNames,
                           commit);
  }

  static std::string Start(const std::string& table, int relationId, int page) {
    return "ExportInfo: Start extracting data to " + table + " from RelID=" + std::to_string(relationId) +
           " from page " + std::to_string(page) + " (sequence number)";
  }
  static std::string Summary(const std::string& table, int relationId, int added, int skipped = 0) {
    const int tried = added + skipped;
    std::string text = "Into table " + table + " (from RelID:" + std::to_string(relationId) + ") " +
                       std::to_string(added) + " records has been added in <t>; ";
    if (tried != 0)
      text += std::to_string(skipped) + " (" + std::to_string((skipped * 100 + tried / 2) / tried) + "%) skipped; ";
    if (added != 0) text += "0 fields was set to NULL (in 0% of inserted records)";
    return text;
  }
  // The status bar said where it saves, then the summary the log has; between them only the
  // progress lines that a slow run may show every half second.
  void ExpectStatus(const std::string& table) {
    ASSERT_GE(host.statusTexts.size(), 2u);
    EXPECT_EQ(host.statusTexts.front(), "Saving to " + table);
    EXPECT_EQ(host.statusTexts.back(), log.Texts("ExportInfo").back());
    for (std::size_t i = 1; i + 1 < host.statusTexts.size(); ++i)
      EXPECT_EQ(host.statusTexts[i].rfind("Relation " + table + " (", 0), 0u) << host.statusTexts[i];
  }

  std::atomic<bool> stop_{false};
};

// --- rows of the source ---------------------------------------------------------------------------

// Format 1: A INTEGER at 4, B VARCHAR(10) at 8. Format 2 drops B and adds C SMALLINT at 8. Rows of
// both formats go into a target table of the newest columns, given in another order: by name.
TEST_F(TableExportServer, RowsOfEveryFormatLandByNameInTheNewestColumns) {
  constexpr uint16_t kRel = 130;
  SynthSource source({{kRel, "T", {{"A", 0}, {"C", 2}}}});
  source.Format(
      kRel, 1,
      {{.type = test::kDLong, .length = 4, .offset = 4}, {.type = test::kDVarying, .length = 12, .offset = 8}});
  source.Format(kRel, 2,
                {{.type = test::kDLong, .length = 4, .offset = 4},
                 {.type = 0},
                 {.type = test::kDShort, .length = 2, .offset = 8}});
  const uint32_t page = source.DataPage(kRel, 0);
  source.Row(page, RowImage(20).Int(4, 1, 4).Varying(8, "one"), 1);
  source.Row(page, RowImage(10).Int(4, 2, 4).Int(8, 20, 2), 2);
  source.Row(page, RowImage(20).Int(4, 3, 4).Varying(8, "three"), 1);
  source.Row(page, RowImage(10).Int(4, 4, 4).Null(2), 2);
  const std::string path = Target("formats", {"create table T (C smallint, A integer)"});

  EXPECT_EQ(Export(source, {"T", kRel, 2, 1}), 4);
  EXPECT_EQ(Rows(path, "select A, C from T order by A"), (Lines{"1|<null>", "2|20", "3|<null>", "4|<null>"}));
  EXPECT_EQ(ExportLines(), (Lines{Start("T", kRel, 1), "ExportInfo: " + Summary("T", kRel, 4)}));
  ExpectStatus("T");
  EXPECT_TRUE(EngineErrors().empty()) << EngineErrors().front();
}

// WIN1251 text in CHAR, VARCHAR and a text blob, on a UTF8 connection, into WIN1251 and into UTF8
// columns: the read-back text is the Cyrillic it was, also where the cp1251 bytes happen to be valid
// UTF-8 ("Рё" is D0 B8, which UTF-8 reads as "и").
TEST_F(TableExportServer, Win1251TextArrivesAsTheSameCyrillic) {
  constexpr uint16_t kRel = 131;
  struct Text {
    const char* tag;
    std::string cp1251;
    std::string utf8;
  };
  const std::vector<Text> texts = {
      {"a privet", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"b rjo", "\xD0\xB8", "Рё"},
      {"c mixed", "\xB8\xEB\xEA\xE0 1", "ёлка 1"},
  };
  // TAG VARCHAR(8) at 4, CH CHAR(10) at 14, VC VARCHAR(10) at 24, BL BLOB SUB_TYPE 1 at 36.
  SynthSource source({{kRel, "TX", {{"TAG", 0}, {"CH", 1}, {"VC", 2}, {"BL", 3}}}});
  source.Format(
      kRel, 1,
      {{.type = test::kDVarying, .length = 10, .offset = 4},
       {.type = test::kDText, .length = 10, .subType = test::kWin1251, .offset = 14},
       {.type = test::kDVarying, .length = 12, .subType = test::kWin1251, .offset = 24},
       {.type = test::kDBlob, .scale = static_cast<int8_t>(test::kWin1251), .length = 8, .subType = 1, .offset = 36}});
  const uint32_t page = source.DataPage(kRel, 0);
  for (const Text& t : texts) {
    const uint32_t blob = source.Blob(page, t.cp1251);
    source.Row(
        page,
        RowImage(44).Varying(4, t.tag).Char(14, t.cp1251, 10).Varying(24, t.cp1251).Int(36, kRel, 4).Int(40, blob, 4));
  }
  for (const char* charset : {"WIN1251", "UTF8"}) {
    SCOPED_TRACE(charset);
    const std::string set = std::string(" character set ") + charset;
    const std::string path = Target("text", {"create table TX (TAG varchar(8), CH char(10)" + set + ", VC varchar(10)" +
                                             set + ", BL blob sub_type 1" + set + ")"});
    EXPECT_EQ(Export(source, {"TX", kRel, 4, 1}), static_cast<int>(texts.size()));
    Lines expected;
    for (const Text& t : texts) expected.push_back(std::string(t.tag) + "|" + t.utf8 + "|" + t.utf8 + "|" + t.utf8);
    EXPECT_EQ(Rows(path, "select TAG, CH, VC, BL from TX order by TAG"), expected);
    EXPECT_TRUE(log.Texts("ExportError").empty()) << log.Texts("ExportError").front();
    EXPECT_TRUE(EngineErrors().empty()) << EngineErrors().front();
    data_.Disconnect();
  }
}

// Dates at the top of the range and before 1899-12-30 (the origin of the engine's day numbers) and
// NUMERIC(18,4) at its extremes arrive exact, on dialect 3.
TEST_F(TableExportServer, DatesAndScaledNumbersArriveExact) {
  constexpr uint16_t kRel = 132;
  struct Value {
    const char* tag;
    std::int32_t day;       // days since 1858-11-17
    std::uint32_t time;     // 1/10000 s of the day
    std::int64_t mantissa;  // NUMERIC(18,4)
    const char* date;
    const char* timestamp;
    const char* numeric;
  };
  const std::vector<Value> values = {
      {"a last", 2973483, 863999999, INT64_MAX, "9999-12-31", "9999-12-31 23:59:59.9999", "922337203685477.5807"},
      {"b first", -678575, 0, INT64_MIN, "0001-01-01", "0001-01-01 00:00:00.0000", "-922337203685477.5808"},
      {"c mjd", 0, 1, 1, "1858-11-17", "1858-11-17 00:00:00.0001", "0.0001"},
      {"d before", 15017, 216000000, -1, "1899-12-29", "1899-12-29 06:00:00.0000", "-0.0001"},
      {"e origin", 15018, 0, 0, "1899-12-30", "1899-12-30 00:00:00.0000", "0.0000"},
  };
  // TAG VARCHAR(8) at 4, D DATE at 14, TS TIMESTAMP at 18, N NUMERIC(18,4) at 26.
  SynthSource source({{kRel, "DT", {{"TAG", 0}, {"D", 1}, {"TS", 2}, {"N", 3}}}});
  source.Format(kRel, 1,
                {{.type = test::kDVarying, .length = 10, .offset = 4},
                 {.type = test::kDDate, .length = 4, .offset = 14},
                 {.type = test::kDTimestamp, .length = 8, .offset = 18},
                 {.type = test::kDInt64, .scale = -4, .length = 8, .offset = 26}});
  const uint32_t page = source.DataPage(kRel, 0);
  for (const Value& v : values)
    source.Row(
        page,
        RowImage(34).Varying(4, v.tag).Int(14, v.day, 4).Int(18, v.day, 4).Int(22, v.time, 4).Int(26, v.mantissa, 8));
  const std::string path = Target("dates", {"create table DT (TAG varchar(8), D date, TS timestamp, N numeric(18,4))"});

  EXPECT_EQ(Export(source, {"DT", kRel, 4, 1}), static_cast<int>(values.size()));
  Lines expected;
  for (const Value& v : values)
    expected.push_back(std::string(v.tag) + "|" + v.date + "|" + v.timestamp + "|" + v.numeric);
  EXPECT_EQ(Rows(path,
                 "select TAG, cast(D as varchar(10)), cast(TS as varchar(24)), cast(N as varchar(24)) from DT "
                 "order by TAG"),
            expected);
  EXPECT_TRUE(log.Texts("ExportError").empty()) << log.Texts("ExportError").front();
  EXPECT_TRUE(EngineErrors().empty()) << EngineErrors().front();
}

// --- the edges of one relation's export ------------------------------------------------------------

// Relation T (140): A INTEGER at 4, B VARCHAR(10) at 8, C SMALLINT at 20; rowsPerPage rows on each of
// `pages` data pages, A counting from 1, B "r<A>", C = 10 * A.
constexpr uint16_t kEdgeRel = 140;

std::unique_ptr<SynthSource> EdgeSource(int pages, int rowsPerPage) {
  auto made =
      std::make_unique<SynthSource>(std::vector<SourceRelation>{{kEdgeRel, "T", {{"A", 0}, {"B", 1}, {"C", 2}}}});
  SynthSource& source = *made;
  source.Format(kEdgeRel, 1,
                {{.type = test::kDLong, .length = 4, .offset = 4},
                 {.type = test::kDVarying, .length = 12, .offset = 8},
                 {.type = test::kDShort, .length = 2, .offset = 20}});
  int a = 0;
  for (int p = 0; p < pages; ++p) {
    const uint32_t page = source.DataPage(kEdgeRel, static_cast<uint32_t>(p));
    for (int r = 0; r < rowsPerPage; ++r, ++a)
      source.Row(page, RowImage(22).Int(4, a + 1, 4).Varying(8, "r" + std::to_string(a + 1)).Int(20, 10 * (a + 1), 2));
  }
  return made;
}

// The source columns against target tables of other shapes: a computed column is left out with a
// warning, a missing or miscased one with an error, and without any column to fill nothing goes in
// and the records that could not go in are named.
TEST_F(TableExportServer, SourceColumnsAreMatchedWithTheTargetsByExactName) {
  const std::string notFound = "ExportError: Destination table T; Field B not found! Will be skipped...";
  struct Case {
    const char* what;
    std::string table;
    Lines between;  // the lines between the start line and the summary
    int result;
    std::string select;
    Lines rows;
  };
  const std::vector<Case> cases = {
      {"computed",
       "create table T (A integer, B computed by (A * 2), C smallint)",
       {"ExportWarning: Destination table T; Field B is calculated! Will be skipped..."},
       6,
       "select A, B, C from T order by A",
       {"1|2|10", "2|4|20", "3|6|30", "4|8|40", "5|10|50", "6|12|60"}},
      {"missing",
       "create table T (C smallint, A integer)",
       {"ExportError: The source table (T) has 3 field(s)\r\nbut the destination table (T) has 2 field(s)\r\nNot all "
        "fields will be inserted!",
        notFound},
       6,
       "select A, C from T order by A",
       {"1|10", "2|20", "3|30", "4|40", "5|50", "6|60"}},
      {"miscased",
       "create table T (A integer, \"b\" varchar(10), C smallint)",
       {notFound},
       6,
       "select A, \"b\", C from T order by A",
       {"1|<null>|10", "2|<null>|20", "3|<null>|30", "4|<null>|40", "5|<null>|50", "6|<null>|60"}},
      {"no column",
       "create table T (X integer, Y integer, Z integer)",
       {"ExportError: Destination table T; Field A not found! Will be skipped...", notFound,
        "ExportError: Destination table T; Field C not found! Will be skipped...",
        "ExportError: T RelID=140: \r\nThe source table (T) has no available fields to insert in updatable destination "
        "fields!\r\nExport for this table is unavailable!",
        "ExportError: 6 readable record(s) of T (RelID=140) were not exported."},
       -1,
       "select count(*) from T",
       {"0"}},
  };
  const auto edge = EdgeSource(3, 2);
  SynthSource& source = *edge;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Target("columns", {c.table});
    EXPECT_EQ(Export(source, {"T", kEdgeRel, 3, 3}), c.result);
    EXPECT_EQ(Rows(path, c.select), c.rows);
    Lines expected{Start("T", kEdgeRel, 1)};
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    // Without a column to fill, the relation's six readable records count as skipped.
    expected.push_back("ExportInfo: " + Summary("T", kEdgeRel, c.result < 0 ? 0 : c.result, c.result < 0 ? 6 : 0));
    EXPECT_EQ(ExportLines(), expected);
    ExpectStatus("T");
    EXPECT_TRUE(EngineErrors().empty()) << EngineErrors().front();
    data_.Disconnect();
  }
}

// Damaged metadata that names two fields alike: the column takes the first of them, the second is
// left out with an error, and the rows still go in (a column named twice in the INSERT would lose
// the whole relation).
TEST_F(TableExportServer, TwoFieldsOfOneNameFillTheColumnOnce) {
  auto made = std::make_unique<SynthSource>(std::vector<SourceRelation>{{kEdgeRel, "T", {{"A", 0}, {"A", 1}, {"C", 2}}}});
  SynthSource& source = *made;
  source.Format(kEdgeRel, 1,
                {{.type = test::kDLong, .length = 4, .offset = 4},
                 {.type = test::kDVarying, .length = 12, .offset = 8},
                 {.type = test::kDShort, .length = 2, .offset = 20}});
  const uint32_t page = source.DataPage(kEdgeRel, 0);
  for (int a = 1; a <= 3; ++a)
    source.Row(page, RowImage(22).Int(4, a, 4).Varying(8, "r" + std::to_string(a)).Int(20, 10 * a, 2));
  const std::string path = Target("twice", {"create table T (A integer, C smallint)"});
  EXPECT_EQ(Export(source, {"T", kEdgeRel, 3, 1}), 3);
  EXPECT_EQ(Rows(path, "select A, C from T order by A"), (Lines{"1|10", "2|20", "3|30"}));
  EXPECT_EQ(ExportLines(),
            (Lines{Start("T", kEdgeRel, 1),
                   "ExportError: The source table (T) has 3 field(s)\r\nbut the destination table (T) has 2 field(s)\r\n"
                   "Not all fields will be inserted!",
                   "ExportError: Destination table T; Field A has the name of an earlier field! Will be skipped...",
                   "ExportInfo: " + Summary("T", kEdgeRel, 3)}));
}

// The start page counts from 1 among the relation's data pages; one out of range is the first.
TEST_F(TableExportServer, TheStartPageChoosesTheFirstDataPageExported) {
  struct Case {
    int startPage;
    int firstPage;
  };
  const auto edge = EdgeSource(3, 2);
  SynthSource& source = *edge;
  for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{4, 1}, Case{2, 2}, Case{3, 3}}) {
    SCOPED_TRACE(c.startPage);
    const std::string path = Target("start", {"create table T (A integer, B varchar(10), C smallint)"});
    const int rows = 2 * (3 - c.firstPage + 1);
    EXPECT_EQ(Export(source, {"T", kEdgeRel, 3, 3}, c.startPage), rows);
    EXPECT_EQ(Rows(path, "select min(A), count(*) from T"),
              Lines{std::to_string(2 * c.firstPage - 1) + "|" + std::to_string(rows)});
    EXPECT_EQ(ExportLines(), (Lines{Start("T", kEdgeRel, c.firstPage), "ExportInfo: " + Summary("T", kEdgeRel, rows)}));
    ExpectStatus("T");
    data_.Disconnect();
  }
}

// Two pages of ten rows; the target refuses A = 10 and A = 17. At each refusal a second attachment
// counts the rows the export has committed so far: a commit every group of rows added, the default
// group (1000) for a text that is not a whole number above 0. At the end every other row is there.
TEST_F(TableExportServer, RowsAreCommittedEveryCommitGroup) {
  struct Case {
    const char* group;
    Lines committedAtRefusals;
  };
  const std::vector<Case> cases = {
      {"", {"0", "0"}}, {"0", {"0", "0"}}, {"abc", {"0", "0"}}, {"7", {"7", "14"}}, {"1", {"9", "15"}},
  };
  const auto edge = EdgeSource(2, 10);
  SynthSource& source = *edge;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const std::string path =
        Target("commit", {"create table T (A integer check (A <> 10 and A <> 17), B varchar(10), C smallint)"});
    Lines committed;
    log.onExportError = [&](const std::string&) { committed.push_back(std::to_string(Count(path, "T"))); };
    EXPECT_EQ(Export(source, {"T", kEdgeRel, 3, 2}, 1, c.group), 18);
    log.onExportError = nullptr;
    EXPECT_EQ(committed, c.committedAtRefusals);
    EXPECT_EQ(Count(path, "T"), 18);
    const Lines errors = log.Texts("ExportError");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Error on export of record #10 on phisical page:", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" (sequnce #1); Source: T RelID: 140\r\n Destination: T\r\n"), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("CHECK"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1].rfind("Error on export of record #17 on phisical page:", 0), 0u) << errors[1];
    EXPECT_NE(errors[1].find(" (sequnce #2); "), std::string::npos) << errors[1];
    EXPECT_EQ(WithoutDuration(log.Texts("ExportInfo").back()), Summary("T", kEdgeRel, 18, 2));
    ExpectStatus("T");
    data_.Disconnect();
  }
}

// A stop asked for during the first page ends the export before the second: the rows so far are
// committed, the result is -1 and no summary is written or shown.
TEST_F(TableExportServer, AStopAfterTheFirstPageKeepsTheRowsSoFar) {
  const auto edge = EdgeSource(2, 10);
  SynthSource& source = *edge;
  const std::string path =
      Target("stop", {"create table T (A integer check (A <> 10 and A <> 17), B varchar(10), C smallint)"});
  log.onExportError = [&](const std::string&) { stop_ = true; };
  EXPECT_EQ(Export(source, {"T", kEdgeRel, 3, 2}, 1, "1000"), -1);
  log.onExportError = nullptr;
  EXPECT_EQ(Rows(path, "select min(A), max(A), count(*) from T"), Lines{"1|9|9"});
  const Lines lines = ExportLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Start("T", kEdgeRel, 1));
  EXPECT_EQ(lines[1].rfind("ExportError: Error on export of record #10 ", 0), 0u) << lines[1];
  ASSERT_FALSE(host.statusTexts.empty());
  EXPECT_EQ(host.statusTexts.front(), "Saving to T");
  for (const std::string& status : host.statusTexts)
    EXPECT_EQ(status.rfind("Into table", 0), std::string::npos) << status;
  EXPECT_EQ(host.resets, 1);

  // Once stopped, a further export does nothing at all.
  EXPECT_EQ(Export(source, {"T", kEdgeRel, 3, 2}), -1);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(Count(path, "T"), 9);
}

// Quoted, the destination is written in double quotes in the statement and in every text; a name
// that needs the quotes is refused while quoting is off.
TEST_F(TableExportServer, QuotedNamesReachTablesThatNeedThem) {
  const auto edge = EdgeSource(1, 2);
  SynthSource& source = *edge;
  const std::string path = Target("quoted", {"create table \"t x\" (A integer, B varchar(10), C smallint)"});
  THighestDBStructure& highest = source.Open();
  log.Clear();
  EXPECT_EQ(ExportTableData(data_, {&highest, kRecordKindNormal}, {"T", kEdgeRel, 3, 1}, "t x", stop_, 1, false, ""),
            -1);
  EXPECT_EQ(ExportLines(), Lines{"ExportError: The table name t x: the name can only be written in double quotes; "
                                 "switch on \"Quote Names\". Export for this table is unavailable!"});
  log.Clear();
  host.statusTexts.clear();
  EXPECT_EQ(ExportTableData(data_, {&highest, kRecordKindNormal}, {"T", kEdgeRel, 3, 1}, "t x", stop_, 1, true, ""), 2);
  EXPECT_EQ(ExportLines(), (Lines{Start("\"t x\"", kEdgeRel, 1), "ExportInfo: " + Summary("\"t x\"", kEdgeRel, 2)}));
  ExpectStatus("\"t x\"");
  EXPECT_EQ(Count(path, "\"t x\""), 2);
}

}  // namespace
}  // namespace tolvenik
