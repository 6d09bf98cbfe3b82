// Generators, the index and constraint DDL and the metadata folder on small databases written by
// the test: generator pages and their RDB$PAGES entries, the lists built from the system relations,
// metadata.xml with names no XML writer may pass through unchanged, and the refusals and failures
// of the extraction.
//
// The record images are written here from the on-disk layouts of a Firebird 2.5 database (the
// builder's default ODS), offsets from the first byte of the record's data:
//   RDB$PAGES (18)              4 page number, 8 relation id, 12 page sequence, 16 page type
//   RDB$DATABASE (80)           49 character set name
//   RDB$FIELDS (318)            4 name, 120 length, 122 scale, 124 type, 126 sub-type
//   RDB$INDEX_SEGMENTS (68)     4 index name, 35 field name, 66 position
//   RDB$INDICES (144)           4 name, 35 relation, 66 id, 68 unique, 80 segments, 82 inactive,
//                               84 type, 86 foreign key, 118 system flag
//   RDB$RELATION_FIELDS (410)   4 field name, 35 relation name, 66 source, 290 position, 306 field id
//   RDB$RELATIONS (450)         32 relation id, 42 name
//   RDB$GENERATORS (48)         4 name, 36 id, 38 system flag
//   RDB$RELATION_CONSTRAINTS (114)  4 name, 35 type CHAR(11), 46 relation, 83 index name
//   RDB$REF_CONSTRAINTS (95)    4 name, 35 unique constraint, 66 match CHAR(7), 73 update CHAR(11),
//                               84 delete CHAR(11)
// Names are CHAR(31), padded with blanks.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "system/uMetadataXml.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;

namespace {

constexpr size_t kName = 31;

// Builds the data of one record. The size is fixed at the start and what is not set stays zero, so
// a test names only the columns it needs. The setters return the image so that calls can be
// chained. Reading bytes at the end of a chain copies the vector, which is needed because the
// temporary image is gone after the statement.
struct Image {
  explicit Image(size_t size) : bytes(size, 0) {}
  Image& Text(size_t offset, const std::string& text, size_t width = kName) {
    std::string padded = text;
    // resize pads a short text with blanks and also cuts one longer than the width, so a text
    // cannot run into the next column. The offset plus the width must still lie within the image,
    // as the copy does not check it.
    padded.resize(width, ' ');
    std::copy(padded.begin(), padded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
  Image& I16(size_t offset, int16_t v) {
    WriteLe<int16_t>(MutableByteSpan(bytes), offset, v);
    return *this;
  }
  Image& I32(size_t offset, int32_t v) {
    WriteLe<int32_t>(MutableByteSpan(bytes), offset, v);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// The relation id is always 0, and type 9 is the value the tests use for the pages made by
// AddGeneratorPage.
std::vector<uint8_t> PagesRecord(int32_t pageNo, int32_t sequence, int16_t type = 9) {
  return Image(18).I32(4, pageNo).I16(8, 0).I32(12, sequence).I16(16, type).bytes;
}
// A generator with a system flag other than zero is expected to be missing from the extracted
// lists.
std::vector<uint8_t> GeneratorRecord(const std::string& name, int16_t id, int16_t systemFlag = 0) {
  return Image(48).Text(4, name).I16(36, id).I16(38, systemFlag).bytes;
}
std::vector<uint8_t> RelationRecord(int16_t id, const std::string& name) {
  return Image(450).I16(32, id).Text(42, name).bytes;
}
std::vector<uint8_t> FieldRecord(const std::string& name, int16_t type, int16_t length, int16_t scale = 0,
                                 int16_t subType = 0) {
  return Image(318).Text(4, name).I16(120, length).I16(122, scale).I16(124, type).I16(126, subType).bytes;
}
// The relation is the first argument, although the record itself starts with the field name.
std::vector<uint8_t> RelationFieldRecord(const std::string& relation, const std::string& field,
                                         const std::string& source, int16_t position, int16_t id) {
  return Image(410).Text(4, field).Text(35, relation).Text(66, source).I16(290, position).I16(306, id).bytes;
}
std::vector<uint8_t> DatabaseRecord(const std::string& charset) { return Image(80).Text(49, charset).bytes; }
// The index id, the segment count and the foreign key name stay zero, so a test cannot rely on
// them to tie an index to its columns or constraint.
std::vector<uint8_t> IndexRecord(const std::string& name, const std::string& relation, int16_t unique, int16_t inactive,
                                 int16_t type, int16_t systemFlag = 0) {
  return Image(144)
      .Text(4, name)
      .Text(35, relation)
      .I16(68, unique)
      .I16(82, inactive)
      .I16(84, type)
      .I16(118, systemFlag)
      .bytes;
}
std::vector<uint8_t> SegmentRecord(const std::string& index, const std::string& field, int16_t position) {
  return Image(68).Text(4, index).Text(35, field).I16(66, position).bytes;
}
// The type column is only 11 wide, not 31 like the names: it starts at 35 and the relation follows
// at 46.
std::vector<uint8_t> ConstraintRecord(const std::string& name, const std::string& type, const std::string& relation,
                                      const std::string& index) {
  return Image(114).Text(4, name).Text(35, type, 11).Text(46, relation).Text(83, index).bytes;
}
// The match rule is always FULL. The short columns join without gaps: 66 + 7 = 73, 73 + 11 = 84,
// and 84 + 11 = 95 is the end of the record.
std::vector<uint8_t> RefConstraintRecord(const std::string& name, const std::string& unique, const std::string& update,
                                         const std::string& del) {
  return Image(95).Text(4, name).Text(35, unique).Text(66, "FULL", 7).Text(73, update, 11).Text(84, del, 11).bytes;
}

// One data page of a system relation holding the records.
void AddRelation(SynthDb& db, uint16_t relation, const std::vector<std::vector<uint8_t>>& records) {
  // The records share one page of sequence 0, in the order given, so they have to fit on it. Tests
  // that check sorting pass them out of order on purpose.
  const uint32_t page = db.AddDataPage(relation, 0);
  for (const auto& r : records) db.AddRecord(page, {.data = r});
}

std::string ReadText(const std::filesystem::path& path) {
  const auto bytes = ReadWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

// Every character of the UTF-8 text, and every numeric character reference in it, is a character
// that XML 1.0 allows.
::testing::AssertionResult IsXml10Text(const std::string& text) {
  // Left out are the control characters other than tab, LF and CR, the surrogates, and U+FFFE and
  // U+FFFF.
  const auto allowed = [](char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
  };
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte tells the length, and each following byte adds six bits. For E2 82 AC the
    // length is 3 and the value grows from 0x2 over 0x82 to 0x20AC, the euro sign.
    const size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    char32_t c = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    if (!allowed(c)) return ::testing::AssertionFailure() << "character " << static_cast<uint32_t>(c) << " at " << i;
    i += n;
  }
  // A reference such as &#x1F; is plain ASCII and passes the loop above, yet stands for a
  // forbidden character, so its number is decoded and checked too. stoul stops by itself at the
  // semicolon.
  for (size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
    const bool hex = at + 2 < text.size() && text[at + 2] == 'x';
    const char32_t c = static_cast<char32_t>(std::stoul(text.substr(at + (hex ? 3 : 2)), nullptr, hex ? 16 : 10));
    if (!allowed(c)) return ::testing::AssertionFailure() << "reference to character " << static_cast<uint32_t>(c);
  }
  return ::testing::AssertionSuccess();
}

// Opens a way to the inherited external_ member, so that the refusals can be tested without
// loading a real metadata file.
class StructureWithExternalMetadata : public THighestDBStructure {
public:
  using THighestDBStructure::THighestDBStructure;
  void AttachExternalMetadata() { external_ = std::make_unique<TExtMetadata>(this, GetODSPair()); }
};

class MetadataFilesTest : public EngineFixture {
protected:
  StructureWithExternalMetadata& Open(const SynthDb& db) {
    // The structure holds a plain pointer to the lowest one, so it has to go first. Dropping both
    // here lets a test open several databases in turn, but a reference from an earlier call is
    // dangling afterwards.
    structure_.reset();
    lowest_.reset();
    lowest_ = OpenSynth(db, dir_);
    structure_ = std::make_unique<StructureWithExternalMetadata>(lowest_.get());
    // Drops what the opening logged, so that tests can count the errors of their own calls.
    log.Clear();
    return *structure_;
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // structure goes before the file it points to, and the file before its folder.
  TempDir dir_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<StructureWithExternalMetadata> structure_;
  TStopFlag stop_{false};
};

using Values = std::vector<std::pair<std::string, int64_t>>;
Values AsPairs(const std::vector<TGeneratorValue>& rows) {
  // Keeps the order of the rows, so that comparing the pairs also checks the sorting.
  Values out;
  for (const auto& r : rows) out.emplace_back(r.name, r.value);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Generators

TEST(GeneratorsPerPage, FollowsTheValueWidth) {
  // The figures fit (page size - 32) / value width: (8192 - 32) / 8 = 1020 and (1024 - 32) / 4 =
  // 248. Page sizes of 32 and 0 must give 0; a plain unsigned subtraction would wrap for 0.
  struct Case {
    uint32_t pageSize;
    bool values32;
    uint32_t perPage;
  };
  for (const Case& c : {Case{8192, false, 1020}, Case{8192, true, 2040}, Case{1024, false, 124}, Case{1024, true, 248},
                        Case{4096, false, 508}, Case{32, false, 0}, Case{0, true, 0}})
    EXPECT_EQ(THighestDBStructure::GeneratorsPerPage(c.pageSize, c.values32), c.perPage)
        << c.pageSize << (c.values32 ? " 32-bit" : " 64-bit");
}

TEST_F(MetadataFilesTest, Generator1019IsTheLastOfTheFirstPageAnd1020TheFirstOfTheNext) {
  SynthDb db(SynthOptions{.pageSize = 8192});
  // The first page holds ids 0 to 1019. Id 1020 falls on sequence 1 at index 0, because 1020 /
  // 1020 = 1 with no remainder.
  std::vector<int64_t> first(1020, 0), second(1, 0);
  first[1019] = 0x1122334455667788;
  second[0] = -7;
  const uint32_t p0 = db.AddGeneratorPage(first);
  const uint32_t p1 = db.AddGeneratorPage(second);
  // Sequence 1 is listed before sequence 0, so a page must be found by its sequence number and not
  // by its place in RDB$PAGES.
  AddRelation(db, 0, {PagesRecord(static_cast<int32_t>(p1), 1), PagesRecord(static_cast<int32_t>(p0), 0)});
  AddRelation(db, 20,
              {GeneratorRecord("G1020", 1020), GeneratorRecord("SYSTEM", 1, 1), GeneratorRecord("G1019", 1019)});
  auto& s = Open(db);

  std::vector<TGeneratorValue> rows;
  EXPECT_EQ(s.FillGenerators(rows), 2);
  // The rows come in the order of the ids although the records were written the other way round,
  // and the one with the system flag is left out.
  EXPECT_EQ(AsPairs(rows), (Values{{"G1019", 0x1122334455667788}, {"G1020", -7}}));
  EXPECT_TRUE(log.Has("Info", "Found 2 readable generators"));
  EXPECT_EQ(log.Count("Error"), 0u);
}

TEST_F(MetadataFilesTest, ThirtyTwoBitGeneratorsAreSignExtendedAndPackedFourBytesApart) {
  // 1 KiB pages hold 248 values of 4 bytes: id 300 is value 52 of the page of sequence 1. Had the
  // values been counted 8 bytes apart, id 300 would have been looked up on sequence 2.
  SynthDb db(SynthOptions{.pageSize = 1024});
  std::vector<int64_t> seq0(248, 0), seq1(248, 0), seq2(248, 0);
  seq0[10] = 0x7FFFFFFF;
  // Read without its sign, this value would come out as 4294967291.
  seq1[52] = -5;
  // A trap for the wrong width: at 124 values a page, id 300 is also index 52 but of sequence 2,
  // since 300 = 2 * 124 + 52, and the result would be 999.
  seq2[52] = 999;
  const uint32_t p0 = db.AddGeneratorPage(seq0, false);
  const uint32_t p1 = db.AddGeneratorPage(seq1, false);
  const uint32_t p2 = db.AddGeneratorPage(seq2, false);
  AddRelation(db, 0,
              {PagesRecord(static_cast<int32_t>(p0), 0), PagesRecord(static_cast<int32_t>(p1), 1),
               PagesRecord(static_cast<int32_t>(p2), 2)});
  AddRelation(db, 20, {GeneratorRecord("G300", 300), GeneratorRecord("G10", 10)});
  // The database has the builder's default ODS, for which values are read as 64-bit, so only this
  // option brings the 32-bit reading.
  host.use32BitGenerators = true;
  auto& s = Open(db);

  std::vector<TGeneratorValue> rows;
  EXPECT_EQ(s.FillGenerators(rows), 2);
  EXPECT_EQ(AsPairs(rows), (Values{{"G10", 0x7FFFFFFF}, {"G300", -5}}));
}

// The limit is 10, compared without a sign. Taken as a signed 16-bit number, 0x800B would be
// negative and would wrongly fall below 10.
TEST(GeneratorWidth, BelowOds10ValuesAre32Bit) {
  const struct {
    uint16_t storedMajor;
    bool values32;
  } cases[] = {{0, true},       {8, true},       {9, true},  {10, false},     {11, false},
               {13, false},     {15, false},     {16, false}, {0x800B, false}, {0x800D, false},
               {0xFFFF, false}};
  for (const auto& c : cases) EXPECT_EQ(UsesGenerators32(c.storedMajor), c.values32) << c.storedMajor;
}

TEST_F(MetadataFilesTest, GeneratorWidthFollowsTheStoredOdsMajorAndTheOptionOnlyForces32Bit) {
  // 1 KiB pages hold 248 values of 4 bytes or 124 of 8 bytes. Three generators lie on the pages of
  // sequence 0, 1 and 2 (the last on the last index of its page); every other value on the pages
  // is a number of its own, so that a value read at a wrong width, page or index shows. An ODS 9
  // file is no known pair: the open asks for one, and the pair chosen for the record layouts does
  // not change the width the file keeps.
  struct Case {
    const char* what;
    uint16_t major;
    uint16_t minor;
    // Set only for a file whose pair is unknown and is therefore asked for. For a known pair it
    // stays empty, and an unexpected dialog would end as cancelled.
    std::optional<std::string> chosenOds;
    bool option;
    bool values32;
  };
  const Case cases[] = {
      {"ODS 8.0", 8, 0, std::nullopt, false, true},
      {"ODS 8.0, option on", 8, 0, std::nullopt, true, true},
      {"ODS 9.1 opened as ODS 8.2", 9, 1, "Interbase 4.2 (ODS 8.2)", false, true},
      {"ODS 9.1 opened as ODS 10.0", 9, 1, "FB 1.0/IB 6.0 (ODS 10.0)", false, true},
      {"ODS 10.0", 10, 0, std::nullopt, false, false},
      {"ODS 0x800B (Firebird 2.5)", 0x800B, 2, std::nullopt, false, false},
      {"ODS 0x800B (Firebird 2.5), option on", 0x800B, 2, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynthDb db(SynthOptions{.pageSize = 1024, .odsMajor = c.major, .odsMinor = c.minor, .stampChecksum = c.major != 8});
    const uint32_t perPage = c.values32 ? 248 : 124;
    // With 248 values a page the ids are 7, 348 and 743, which is index 7 of sequence 0, index 100
    // of sequence 1 and index 247 of sequence 2. With 124 values they are 7, 224 and 371, the last
    // one being index 123 of sequence 2.
    const int32_t ids[3] = {7, static_cast<int32_t>(perPage) + 100, static_cast<int32_t>(3 * perPage - 1)};
    // The values sit at the edges of their width: the lowest and highest 32-bit numbers, and 2^40
    // for 64-bit pages, which would be cut off if only four bytes were read.
    const int64_t values[3] = {INT32_MIN, -5, c.values32 ? int64_t{INT32_MAX} : int64_t{1} << 40};
    std::vector<std::vector<int64_t>> pages(3, std::vector<int64_t>(perPage));
    // An index stays below 248, so the fillers of the three pages run from 1000, 2000 and 3000
    // without overlapping, and a wrong value tells which page and index it came from.
    for (uint32_t seq = 0; seq < 3; ++seq)
      for (uint32_t i = 0; i < perPage; ++i) pages[seq][i] = 1000 * (seq + 1) + i;
    for (int k = 0; k < 3; ++k) pages[ids[k] / perPage][ids[k] % perPage] = values[k];
    std::vector<std::vector<uint8_t>> pageRecords;
    for (uint32_t seq = 0; seq < 3; ++seq)
      pageRecords.push_back(PagesRecord(static_cast<int32_t>(db.AddGeneratorPage(pages[seq], !c.values32)),
                                        static_cast<int32_t>(seq)));
    AddRelation(db, 0, pageRecords);
    AddRelation(db, 20,
                {GeneratorRecord("G_THIRD", static_cast<int16_t>(ids[2])), GeneratorRecord("SYSTEM", 1, 1),
                 GeneratorRecord("G_FIRST", static_cast<int16_t>(ids[0])),
                 GeneratorRecord("G_SECOND", static_cast<int16_t>(ids[1]))});
    if (c.chosenOds) ui.odsAnswers.push_back(*c.chosenOds);
    // Set before the open, as a host option would be in a real run; with the option off the width
    // has to come from the file alone.
    host.use32BitGenerators = c.option;
    auto& s = Open(db);

    EXPECT_EQ(s.ReadsGeneratorsAs32Bit(), c.values32);
    std::vector<TGeneratorValue> rows;
    EXPECT_EQ(s.FillGenerators(rows), 3);
    EXPECT_EQ(AsPairs(rows), (Values{{"G_FIRST", values[0]}, {"G_SECOND", values[1]}, {"G_THIRD", values[2]}}));
    EXPECT_EQ(log.Count("Error"), 0u);
    EXPECT_TRUE(ui.odsAnswers.empty()) << "the pair was asked for exactly when the file's is unknown";
  }
}

TEST_F(MetadataFilesTest, GeneratorWithoutItsPageSequenceIsLoggedOnceAndTheScriptGoesOn) {
  // 4 KiB pages hold 508 values: id 600 needs sequence 1, which RDB$PAGES does not list; id 700
  // (also sequence 1) is logged on its own.
  SynthDb db;
  // Sequence 0 holds ids 0 to 507. Ids 600 and 700 both give 1 when divided by 508, and that
  // sequence is not listed.
  std::vector<int64_t> values(508, 0);
  values[5] = 77;
  AddRelation(db, 0, {PagesRecord(static_cast<int32_t>(db.AddGeneratorPage(values)), 0)});
  AddRelation(db, 20,
              {GeneratorRecord("G5", 5), GeneratorRecord("G600", 600), GeneratorRecord("G700", 700),
               GeneratorRecord("G\"Q", 6)});
  auto& s = Open(db);

  // The folder "sub" does not exist yet, so the extraction has to create it.
  const auto file = dir_ / "sub" / "generators.sql";
  // The result counts the statements written, so the two generators without a page are not in it.
  EXPECT_EQ(s.ExtractGeneratorsScript(file, stop_, true), 2);
  // A quote inside a quoted name is doubled, so G"Q becomes "G""Q". The run with quoting off below
  // writes the name as it stands.
  EXPECT_EQ(ReadText(file), "SET GENERATOR \"G5\" TO 77;\r\nSET GENERATOR \"G\"\"Q\" TO 0;\r\n");
  const std::string missing =
      "There are damaged records found in the RDB$PAGES! Not found the page for generator with id=";
  // Compared before the second extraction, so the list holds the errors of one run only: one for
  // each generator whose page is missing.
  EXPECT_EQ(log.Texts("Error"), (std::vector<std::string>{missing + "600", missing + "700"}));

  EXPECT_EQ(s.ExtractGeneratorsScript(dir_ / "plain.sql", stop_, false), 2);
  EXPECT_EQ(ReadText(dir_ / "plain.sql"), "SET GENERATOR G5 TO 77;\r\nSET GENERATOR G\"Q TO 0;\r\n");

  // With the flag already set the result is 0 and no file is created, not even an empty one.
  stop_ = true;
  EXPECT_EQ(s.ExtractGeneratorsScript(dir_ / "stopped.sql", stop_, true), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stopped.sql"));
}

TEST_F(MetadataFilesTest, GeneratorOnAPageThatIsNoGeneratorPageIsReadAnyway) {
  SynthDb db;
  const uint32_t data = db.AddDataPage(200, 0);
  // RDB$PAGES names a data page as generator page 0. The wrong page type is only logged and the
  // row is still delivered; its value is not checked, as it is whatever bytes lie at that place.
  AddRelation(db, 0, {PagesRecord(static_cast<int32_t>(data), 0)});
  AddRelation(db, 20, {GeneratorRecord("G1", 1)});
  auto& s = Open(db);

  std::vector<TGeneratorValue> rows;
  EXPECT_EQ(s.FillGenerators(rows), 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "G1");
  EXPECT_TRUE(log.Has("Error", "Generator with id=1 referenses on page #" + std::to_string(data) +
                                   " but this page is not a generator page! Value will got anyway!"));
}

// ---------------------------------------------------------------------------------------------
// Database record, index and constraint DDL, relation DDL

TEST_F(MetadataFilesTest, SecondDatabaseRecordGivesTheCharacterSet) {
  SynthDb db;
  // With two records the later one wins: UTF8 is expected and not WIN1252, along with a single
  // error.
  AddRelation(db, 1, {DatabaseRecord("WIN1252"), DatabaseRecord("UTF8")});
  auto& s = Open(db);
  std::string charset;
  s.GetDefaultCharset(charset);
  EXPECT_EQ(charset, "UTF8");
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Found more then 1 records in RDB$DATABASE!"});

  SynthDb empty;
  // This replaces the structures behind s, which must not be used from here on.
  auto& e = Open(empty);
  // charset still holds UTF8 from the first database, so NONE shows that the call overwrites the
  // old content when there is no record.
  e.GetDefaultCharset(charset);
  EXPECT_EQ(charset, "NONE");
  EXPECT_TRUE(log.Has("Error", "Found no records in RDB$DATABASE!"));
}

TEST_F(MetadataFilesTest, IndicesAndConstraintsDDL) {
  SynthDb db;
  // Besides indices that belong to constraints, the list has the ones to be left out: one without
  // segments, one on a system relation, one with the system flag and one with a blank name.
  // IDX_DESC is unique, inactive and descending at once.
  AddRelation(db, 4,
              {IndexRecord("RDB$PRIMARY1", "T\"Q", 1, 0, 0), IndexRecord("PK_NAMED_IDX", "MASTER", 1, 0, 0),
               IndexRecord("RDB$FOREIGN2", "T\"Q", 0, 0, 0), IndexRecord("IDX_DESC", "T\"Q", 1, 1, 1),
               IndexRecord("IDX_LOST", "T\"Q", 0, 0, 0), IndexRecord("rdb$index_9", "RDB$PAGES", 0, 0, 0),
               IndexRecord("SYS_FLAGGED", "MASTER", 0, 0, 0, 1), IndexRecord("", "MASTER", 0, 0, 0)});
  // The segments of IDX_DESC are written with position 1 before position 0, and the DDL must still
  // name the columns in the order A"1, B. The segment of "idx_desc" must not be added to them.
  AddRelation(db, 3,
              {SegmentRecord("RDB$PRIMARY1", "ID", 0), SegmentRecord("IDX_DESC", "B", 1),
               SegmentRecord("IDX_DESC", "A\"1", 0), SegmentRecord("PK_NAMED_IDX", "K", 0),
               SegmentRecord("RDB$FOREIGN2", "MASTER_K", 0), SegmentRecord("rdb$index_9", "X", 0),
               SegmentRecord("SYS_FLAGGED", "K", 0), SegmentRecord("idx_desc", "NOT_MINE", 2)});
  // The INTEG_ names count as generated, so their statements carry no CONSTRAINT clause, while
  // PK_MASTER keeps its name. The NOT NULL constraint has no index and gives no line.
  AddRelation(db, 22,
              {ConstraintRecord("INTEG_5", "PRIMARY KEY", "T\"Q", "RDB$PRIMARY1"),
               ConstraintRecord("PK_MASTER", "PRIMARY KEY", "MASTER", "PK_NAMED_IDX"),
               ConstraintRecord("INTEG_7", "FOREIGN KEY", "T\"Q", "RDB$FOREIGN2"),
               ConstraintRecord("INTEG_8", "NOT NULL", "T\"Q", "")});
  // The referenced side is found step by step: INTEG_7 names PK_MASTER, that constraint names the
  // relation MASTER and the index PK_NAMED_IDX, and the index has the column K. RESTRICT is not
  // written out, CASCADE is.
  AddRelation(db, 23, {RefConstraintRecord("INTEG_7", "PK_MASTER", "RESTRICT", "CASCADE")});
  auto& s = Open(db);

  std::vector<std::string> quoted, plain;
  s.ExtractIndicesDDL(quoted, true);
  // A group without members keeps its heading and the blank line after it, as the unique
  // constraints show. An inactive index takes two statements, one to create it and one to switch
  // it off.
  EXPECT_EQ(
      quoted,
      (std::vector<std::string>{
          "/* Primary Keys */",
          "ALTER TABLE \"T\"\"Q\" ADD PRIMARY KEY (\"ID\");",
          "ALTER TABLE \"MASTER\" ADD CONSTRAINT \"PK_MASTER\" PRIMARY KEY (\"K\");",
          "",
          "/* Unique Constraints */",
          "",
          "/* Foreign Keys */",
          "ALTER TABLE \"T\"\"Q\" ADD FOREIGN KEY (\"MASTER_K\") REFERENCES \"MASTER\" (\"K\") ON DELETE CASCADE;",
          "",
          "/* Indices */",
          "CREATE UNIQUE DESCENDING INDEX \"IDX_DESC\" ON \"T\"\"Q\" (\"A\"\"1\", \"B\");",
          "ALTER INDEX \"IDX_DESC\" INACTIVE;",
      }));
  EXPECT_TRUE(log.Has("Error", "Not found the columns of index \"IDX_LOST\"! The index is skipped."));
  EXPECT_TRUE(log.Has("Error", "Error while reading RDB$INDICES: Field 'RDB$INDEX_NAME' must have a value"));

  s.ExtractIndicesDDL(plain, false);
  // Quoting does not change the number of lines, so the foreign key is at 7 and the index at 10 as
  // in the list above.
  EXPECT_EQ(plain[7], "ALTER TABLE T\"Q ADD FOREIGN KEY (MASTER_K) REFERENCES MASTER (K) ON DELETE CASCADE;");
  EXPECT_EQ(plain[10], "CREATE UNIQUE DESCENDING INDEX IDX_DESC ON T\"Q (A\"1, B);");

  // Index names are matched exactly: "idx_desc" holds a segment of its own.
  std::string columns;
  s.GetIndexSegmentsText("idx_desc", false, columns);
  EXPECT_EQ(columns, "NOT_MINE");
  // The text is emptied for an unknown index; it still held NOT_MINE from the call before.
  s.GetIndexSegmentsText("NO_SUCH", true, columns);
  EXPECT_EQ(columns, "");
}

TEST(IntegConstraintName, IsINTEGAndAnInteger) {
  // The prefix is matched in either case, and the rest must be a whole 32-bit integer: a minus
  // sign is accepted, while a blank, a trailing letter, an empty rest or 99999999999, which is too
  // large, is not.
  const std::map<std::string, bool> cases = {
      {"INTEG_12", true},   {"integ_7", true},         {"Integ_-3", true},  {"INTEG_", false},
      {"INTEG_12A", false}, {"XINTEG_1", false},       {"INTEG_ 1", false}, {"INTEG_99999999999", false},
      {"PK_EMP", false},    {"INTEG_2147483647", true}};
  for (const auto& [name, generated] : cases)
    EXPECT_EQ(THighestDBStructure::IsIntegConstraintName(name), generated) << name;
}

// Up to major 8 user relations start at 31, from 9 on at 128. 0x800B has to count as a large
// number; with a sign it would be negative and give 31.
TEST(MinUserRelationId, ByStoredOdsMajorAsUnsigned) {
  EXPECT_EQ(MinUserRelationId(8), 31);
  EXPECT_EQ(MinUserRelationId(7), 31);
  EXPECT_EQ(MinUserRelationId(9), 128);
  EXPECT_EQ(MinUserRelationId(0x800B), 128);
  EXPECT_EQ(MinUserRelationId(15), 128);
}

TEST_F(MetadataFilesTest, RelationDDLPlaceholders) {
  // The database has no records at all, so the placeholders can only come from the id and the type
  // passed in.
  SynthDb db;
  auto& s = Open(db);
  struct Case {
    int32_t relationId;
    int type;
    const char* ddl;
  };
  // Id 127 lies below the first user relation 128 and gives the system text whatever the type,
  // even for type 4, which means a temporary table at id 200.
  for (const Case& c : {Case{200, 1, kViewDDLPlaceholder}, Case{200, 2, kExternalTableDDLPlaceholder},
                        Case{200, 3, kSystemTableDDLPlaceholder}, Case{127, 0, kSystemTableDDLPlaceholder},
                        Case{127, 4, kSystemTableDDLPlaceholder}, Case{200, 4, kTemporaryTableDDLPlaceholder},
                        Case{200, 5, kTemporaryTableDDLPlaceholder}}) {
    // Starts with some text to show that the result is replaced and not appended to.
    std::string ddl = "old";
    s.ExtractSQLForRelation(c.relationId, "R", ddl, kRecordKindNormal, true, c.type);
    EXPECT_EQ(ddl, c.ddl) << c.relationId << " type " << c.type;
  }
}

// ---------------------------------------------------------------------------------------------
// The metadata folder

TEST(XmlTextRule, EveryByteRoundTripsAndForeignCharactersAreMarked) {
  // Includes the bytes to which Windows-1252 gives no character, such as 0x81; these must survive
  // the round trip too.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string encoded = EncodeXmlText(all);
  EXPECT_TRUE(IsXml10Text(encoded));
  bool lossless = true;
  EXPECT_EQ(DecodeXmlText(encoded, &lossless), all);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(EncodeXmlText("A\x80\xE9"), "A\xE2\x82\xAC\xC3\xA9");                  // euro sign, e acute
  // Control characters are moved to U+E000 plus their value, since XML 1.0 has no way to write
  // most of them. The length is passed because the text starts with a zero byte, which would
  // otherwise end it.
  EXPECT_EQ(EncodeXmlText(std::string("\0\x1F", 2)), "\xEE\x80\x80\xEE\x80\x9F");  // U+E000, U+E01F
  // Decoding goes on past a character that has no byte: it puts a question mark there and reports
  // the loss through the flag.
  EXPECT_EQ(DecodeXmlText("\xD0\x96x", &lossless), "?x");                          // a Cyrillic letter has no byte
  EXPECT_FALSE(lossless);
}

TEST_F(MetadataFilesTest, NamesThatAreNoPlainTextRoundTripThroughMetadataXml) {
  // Each name is difficult in its own way: quotes, markup, control characters, tabs and line
  // breaks that a parser would turn into blanks in an attribute, bytes outside ASCII, an embedded
  // zero, and text that looks like an entity. The third literal is split because D and E are hex
  // digits and would be taken into the escape before them. The name with the zero needs its length
  // given.
  const std::vector<std::string> relations = {"Q\"UOTE'S",
                                              "<A&B>",
                                              "C\x01"
                                              "D\x1F"
                                              "E",
                                              "TAB\tCR\rLF\nX",
                                              "caf\xE9 \x80\x81\x8D\x9D\xFF",
                                              std::string("Z\0Z", 3),
                                              "]]>&amp;"};
  SynthDb db;
  std::vector<std::vector<uint8_t>> rel, rf, gens;
  // Each relation gets an id from 128 up, one field and one generator. The generator's id is its
  // index in the list, so its value below is 1000 plus that index.
  for (size_t i = 0; i < relations.size(); ++i) {
    rel.push_back(RelationRecord(static_cast<int16_t>(128 + i), relations[i]));
    rf.push_back(RelationFieldRecord(relations[i], "F" + relations[i], "DOM", 0, 0));
    gens.push_back(GeneratorRecord("G" + relations[i], static_cast<int16_t>(i)));
  }
  // Gives the first relation a second field. Decoding must return the two bytes C3 A9 as they were
  // stored and not the single byte E9.
  rf.push_back(RelationFieldRecord(relations[0], "caf\xC3\xA9", "DOM", 1, 1));  // a UTF-8 name
  AddRelation(db, 6, rel);
  AddRelation(db, 5, rf);
  AddRelation(db, 2, {FieldRecord("DOM", 37, 20)});
  AddRelation(db, 20, gens);
  std::vector<int64_t> values(relations.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = 1000 + static_cast<int64_t>(i);
  AddRelation(db, 0, {PagesRecord(static_cast<int32_t>(db.AddGeneratorPage(values)), 0)});
  auto& s = Open(db);

  const auto folder = dir_ / "meta";
  EXPECT_TRUE(s.ExtractAllMetadata(folder, stop_));

  const std::string xml = ReadText(folder / "metadata.xml");
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  // Checked on the raw text before parsing, as the parser might let a forbidden character pass.
  EXPECT_TRUE(IsXml10Text(xml));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  const pugi::xml_node root = doc.child("metadata");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.attribute("Ver").value(), "1.4");
  EXPECT_EQ(DecodeXmlText(root.attribute("Path").value()), lowest_->GetFirstFileName());
  EXPECT_EQ(root.attribute("PageSize").as_int(), 4096);
  EXPECT_EQ(root.attribute("ODSMajor").as_int(), 0x800B);
  EXPECT_EQ(root.attribute("ODSMinor").as_int(), 2);
  EXPECT_FALSE(root.attribute("CharSet"));

  // Collects the node names in document order together with the decoded names of each kind.
  std::vector<std::string> order, relNames, fieldNames, genNames;
  for (const pugi::xml_node n : root.children()) {
    order.push_back(n.name());
    // Reset for each node, so that a loss is reported at the node where it happens.
    bool lossless = true;
    if (order.back() == "rel") relNames.push_back(DecodeXmlText(n.attribute("RName").value(), &lossless));
    if (order.back() == "fld") fieldNames.push_back(DecodeXmlText(n.attribute("FName").value(), &lossless));
    if (order.back() == "gen") genNames.push_back(DecodeXmlText(n.attribute("RName").value(), &lossless));
    EXPECT_TRUE(lossless);
  }
  // The seven relations come first, then eight fields, one for each relation and the extra UTF-8
  // one, then the seven generators.
  std::vector<std::string> expectedOrder(relations.size(), "rel");
  expectedOrder.insert(expectedOrder.end(), relations.size() + 1, "fld");
  expectedOrder.insert(expectedOrder.end(), relations.size(), "gen");
  EXPECT_EQ(order, expectedOrder);
  EXPECT_EQ(relNames, relations);
  // Fields and generators are compared as sets, which leaves their order open, while the relations
  // above must keep theirs.
  std::set<std::string> expectedFields = {"caf\xC3\xA9"}, expectedGens;
  for (const auto& r : relations) {
    expectedFields.insert("F" + r);
    expectedGens.insert("G" + r);
  }
  EXPECT_EQ(std::set<std::string>(fieldNames.begin(), fieldNames.end()), expectedFields);
  EXPECT_EQ(std::set<std::string>(genNames.begin(), genNames.end()), expectedGens);
  // The first field belongs to the first relation, and its type and length come from the domain
  // DOM that it names as its source.
  const pugi::xml_node fld = root.child("fld");
  EXPECT_EQ(fld.attribute("RelID").as_int(), 128);
  EXPECT_EQ(fld.attribute("Type").as_int(), 37);
  EXPECT_EQ(fld.attribute("Len").as_int(), 20);
  EXPECT_TRUE(fld.attribute("Pos") && fld.attribute("Scale") && fld.attribute("SType") && fld.attribute("No"));
  const auto warnings = log.Texts("Warning");
  // Exactly one name may be taken for UTF-8. The E9 in the other "caf" name is followed by a blank
  // and so is not valid UTF-8.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "UTF8 name detected. Will be stored as UTF8!"), 1);

  EXPECT_EQ(ReadText(folder / "database.txt"), lowest_->GetFirstFileName());
  const std::string script = ReadText(folder / "generators.sql");
  EXPECT_NE(script.find("SET GENERATOR \"GQ\"\"UOTE'S\" TO 1000;\r\n"), std::string::npos) << script;
  // The folder is expected even though there was no blob to put into it.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "RDBFORMATS"));
  EXPECT_TRUE(log.Has("Info", "Extracted 0 blobs of rdb$formats"));
  EXPECT_TRUE(log.Has("Info", "Extracted " + std::to_string(relations.size()) + " non system generator(s)"));
  EXPECT_TRUE(log.Has("DebugInfo", "Saving XML file for metadata:\"" + (folder / "metadata.xml").string() + "\""));
}

TEST_F(MetadataFilesTest, ExtractionIsRefusedWhileExternalMetadataIsLoaded) {
  SynthDb db;
  auto& s = Open(db);
  // Attached after the open, so only the extraction calls below meet the external metadata.
  s.AttachExternalMetadata();
  const auto folder = dir_ / "refused";
  EXPECT_FALSE(s.ExtractAllMetadata(folder, stop_));
  // Refuses on its own account with a text of its own, so it is called directly and not only
  // through the full extraction.
  EXPECT_EQ(s.ExtractRDBFormats(folder / "RDBFORMATS", stop_), 0);
  EXPECT_FALSE(std::filesystem::exists(folder));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Can't extract source metadata while external metadata are included!");
  EXPECT_EQ(ui.messages[1].text, "Can't extract rdb$formats while external metadata are included!");
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.caption, ApplicationTitle());
    EXPECT_EQ(m.icon, MessageIcon::Error);
  }
}

TEST_F(MetadataFilesTest, StopFlagSetBeforehandWritesNothing) {
  SynthDb db;
  auto& s = Open(db);
  stop_ = true;
  EXPECT_FALSE(s.ExtractAllMetadata(dir_ / "stopped", stop_));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stopped"));
  // A stop is the user's wish and not a failure, so no message box may appear.
  EXPECT_TRUE(ui.messages.empty());
}

namespace {
// "Terminate" pressed while the extraction runs: the host sets the stop flag at its first report.
class StoppingHost final : public RecordingHost {
public:
  // Keeps a reference to the caller's flag, so the flag has to outlive the host.
  explicit StoppingHost(TStopFlag& stop) : stop_(stop) {}
  // Each kind of report sets the flag, so the test does not depend on which one the extraction
  // makes first.
  void ResetProgress() override { Stop(); }
  void ProcessMessages() override { Stop(); }
  void SetProgress(double, double, double) override { Stop(); }
  void SetStatusText(const std::string&) override { Stop(); }
  // Tells whether the extraction called the host at all; without it the test could not tell a stop
  // from a run that failed for another reason.
  bool stopped = false;

private:
  void Stop() {
    stopped = true;
    stop_ = true;
  }
  TStopFlag& stop_;
};
}  // namespace

TEST_F(MetadataFilesTest, StopSetWhileTheExtractionRunsReturnsFalse) {
  SynthDb db;
  AddRelation(db, 6, {RelationRecord(128, "FIRST"), RelationRecord(129, "SECOND")});
  AddRelation(db, 5, {RelationFieldRecord("FIRST", "A", "DOM", 0, 0)});
  AddRelation(db, 2, {FieldRecord("DOM", 8, 4)});
  // Opened before the host is exchanged, so that a report made during the open cannot set the flag
  // too early.
  auto& s = Open(db);
  StoppingHost stopping(stop_);
  // Replaces only the host; the log and the dialogs remain those of the fixture, so the check for
  // messages still works.
  ScopedEngineServices services(&log, &stopping, &ui);
  EXPECT_FALSE(s.ExtractAllMetadata(dir_ / "meta", stop_));
  EXPECT_TRUE(stopping.stopped) << "the extraction never reported to its host";
  // The script would be written later in the run, so its absence shows that the flag was obeyed.
  // What is left of metadata.xml is not checked.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "meta" / "generators.sql")) << "the stopped run ends before the script";
  EXPECT_TRUE(ui.messages.empty());
}

namespace {
class FailingHost : public RecordingHost {
public:
  // The exception comes out of a callback in the middle of the extraction and not from reading the
  // database.
  void ResetProgress() override { throw std::runtime_error("the host failed"); }
};
}  // namespace

// The exception has to reach the caller, but the file must already be well-formed XML with its
// root and both relations. This holds only while the relations are written before the host is
// first asked to reset the progress and the file is completed on the way out.
TEST_F(MetadataFilesTest, FailureWhileFieldsAreWrittenStillLeavesRootAndRelations) {
  SynthDb db;
  AddRelation(db, 6, {RelationRecord(128, "FIRST"), RelationRecord(129, "SECOND")});
  AddRelation(db, 5, {RelationFieldRecord("FIRST", "A", "DOM", 0, 0)});
  AddRelation(db, 2, {FieldRecord("DOM", 8, 4)});
  auto& s = Open(db);
  FailingHost failing;
  ScopedEngineServices services(&log, &failing, &ui);

  const auto folder = dir_ / "meta";
  EXPECT_THROW(s.ExtractAllMetadata(folder, stop_), std::runtime_error);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((folder / "metadata.xml").c_str()));
  std::vector<std::string> names;
  for (const pugi::xml_node n : doc.child("metadata").children()) names.push_back(n.attribute("RName").value());
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "SECOND"}));
  // No field may be there, since the failure came before the first one was written.
  EXPECT_FALSE(doc.child("metadata").child("fld"));
  EXPECT_FALSE(std::filesystem::exists(folder / "generators.sql"));

  // The list cut short is not kept: a later build starts again.
  ScopedEngineServices sound(&log, &host, &ui);
  // The fixture's own host is in force again here, so the list can be built to its end: the one
  // field A of FIRST. An empty list would mean that the broken attempt had been kept.
  EXPECT_EQ(s.GetRelationFieldsList().size(), 1u);
}
