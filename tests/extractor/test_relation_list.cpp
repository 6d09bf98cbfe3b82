// The relation list of the main window: which relations it lists and with what, in which orders it
// shows them, its texts; and the list of the three sample employee databases against the script
// that builds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestDatabase.h"
#include "TestSqlReplay.h"
#include "TestSupport.h"
#include "uHighestDBStructure.h"
#include "uRelationList.h"

namespace tolvenik::extractor {
namespace {

using test::EngineFixture;
using Source = IRelationListSource;

constexpr uint16_t kOds8 = 8;
constexpr uint16_t kOds10 = 10;
constexpr uint16_t kOdsFb2 = 32779;  // Firebird 2.x stores 0x800B

// A source of plain tables that records what the fill asks of it.
class TableSource final : public IRelationListSource {
public:
  // Decides, through MinUserRelationId, the lowest relation id a fill lists when system relations
  // are not asked for.
  uint16_t odsMajor = kOdsFb2;
  bool external = false;
  std::vector<TNamedRelation> externalRelations;
  std::vector<TRelationRecord> records;
  std::vector<TDataPageCount> dataPages;
  uint64_t totalPages = 0;
  // An id missing here answers nullopt, a relation without formats; an id missing from
  // formatCounts answers an empty text.
  std::map<int32_t, size_t> newestFieldCounts;
  std::map<int32_t, std::string> formatCounts;
  // Ids whose RelationDDL call throws, to show how the fill deals with a relation that has no
  // usable DDL.
  std::set<int32_t> failingDDL;

  struct DDLCall {
    int32_t relationId;
    std::string name;
    int filter;
    bool quote;
    int relationType;
  };
  std::vector<DDLCall> ddlCalls;
  std::vector<std::string> calls;  // "formats", "link", "ddl", in the order they came

  // The namespace is needed: the member function of the same name hides the free one. Calling the
  // real function lets the cases test the actual limits for each ODS.
  int32_t MinUserRelationId() override { return tolvenik::MinUserRelationId(odsMajor); }
  bool HasExternalMetadata() override { return external; }
  std::vector<TNamedRelation> ExternalRelations() override { return externalRelations; }
  std::vector<TRelationRecord> RelationRecords() override { return records; }
  std::vector<TDataPageCount> DataPageCounts() override { return dataPages; }
  uint64_t TotalPages() override { return totalPages; }
  std::optional<size_t> NewestFormatFieldCount(int32_t id) override {
    calls.push_back("formats");
    const auto it = newestFieldCounts.find(id);
    return it == newestFieldCounts.end() ? std::nullopt : std::optional<size_t>(it->second);
  }
  // Not noted in calls, so "formats" there stands for NewestFormatFieldCount alone, one entry for
  // each call.
  std::string FormatCountText(int32_t id) override {
    const auto it = formatCounts.find(id);
    return it == formatCounts.end() ? std::string() : it->second;
  }
  void LinkRelationFields() override { calls.push_back("link"); }
  std::string RelationDDL(int32_t id, const std::string& name, int filter, bool quote, int type) override {
    // Both records are made before the possible throw, so a failing relation still appears among
    // the calls.
    calls.push_back("ddl");
    ddlCalls.push_back({id, name, filter, quote, type});
    if (failingDDL.count(id)) throw std::runtime_error("no format for " + name);
    return "create table " + name;
  }
};

// The rows in the list's current order, without their DDL index.
std::vector<TRelationListRow> RowsOf(const TRelationList& list) {
  std::vector<TRelationListRow> rows;
  for (size_t i = 0; i < list.Count(); ++i) {
    rows.push_back(list.Row(i));
    // Blanked to -1 because the expected rows in FillCases() carry -1 there; the DDL indexes have
    // tests of their own.
    rows.back().ddl = -1;
  }
  return rows;
}

}  // namespace

// Rows print as their columns, so that a failed comparison shows them.
void PrintTo(const TRelationListRow& r, std::ostream* os) {
  *os << "{" << r.relationId << ", \"" << r.name << "\", fields " << r.fieldsCount << ", pages " << r.pageCount
      << ", formats \"" << r.formats << "\", ddl " << r.ddl << ", type ";
  // A missing type prints as NULL, which keeps it apart from -1, the type of a relation known only
  // by its data pages.
  if (r.relType)
    *os << *r.relType;
  else
    *os << "NULL";
  *os << "}";
}

namespace {

// ---------------------------------------------------------------------------------------------
// Which relations are listed, and with what

struct FillCase {
  // The cases name only the members they need. Designated initializers must follow the order of
  // declaration, so moving a member here means reordering the cases as well.
  const char* name;
  uint16_t odsMajor = kOdsFb2;
  bool showAll = false;
  bool external = false;
  std::vector<Source::TNamedRelation> externalRelations{};
  std::vector<Source::TRelationRecord> records{};
  std::vector<Source::TDataPageCount> dataPages{};
  std::map<int32_t, size_t> newestFieldCounts{};
  std::map<int32_t, std::string> formatCounts{};
  std::vector<TRelationListRow> rows{};  // in relation-id order, DDL index left out
  std::vector<std::string> errors{};
  // Counts the pages of listed relations only: in Ods8ListsFrom31 the 4 pages of relation 30 are
  // left out and the total is 5.
  uint64_t dataPageTotal = 0;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

// The exact Error line expected for a repeated id. The first record stays in the list, and the
// fill goes on with the next one.
std::string Duplicate(int id) {
  return "Duplicate records found for Relation ID=" + std::to_string(id) + " in RDB$Relation!";
}

// Without showAll, ids below the ODS limit are dropped, and so are the views and the type 4
// relation. Data pages can bring a dropped view back, but only as an unknown relation: 150 returns
// as "unknown_name_150" with type -1. In that case the total of 9 is 2 + 7, the pages of 150 and
// 153; the 9 pages of relation 6 are not in it, as 6 lies below 128.
const std::vector<FillCase>& FillCases() {
  // The formats text puts the format count before the record's own format: 3 and 2 give "3/2",
  // equal values give just "2", no count leaves the record's format, and no record leaves "3/".
  // The column holds 10 characters, so "32766/32767" becomes "32766/3276". With external metadata
  // the file's own records are ignored (131 is not listed), formats stay empty and the type is 0;
  // relations found only by data pages still join with type -1.
  static const std::vector<FillCase> cases = {
      {.name = "SecondRecordOfAnIdIsLoggedAndDropped",
       .records = {{130, "FIRST", 0, 1}, {130, "SECOND", 0, 2}, {131, "OTHER", 0, 1}},
       .rows = {{130, "FIRST", 0, 0, "1", -1, 0}, {131, "OTHER", 0, 0, "1", -1, 0}},
       .errors = {Duplicate(130)}},
      {.name = "EmptyNameIsUnknown",
       .records = {{140, "", 0, 3}},
       .rows = {{140, "unknown_name_140", 0, 0, "3", -1, 0}}},
      {.name = "Ods8ListsFrom31",
       .odsMajor = kOds8,
       .records = {{30, "R30", 0, 1}, {31, "R31", 0, 1}, {127, "R127", 0, 1}, {128, "R128", 0, 1}},
       .dataPages = {{30, 4}, {31, 5}},
       .rows = {{31, "R31", 0, 5, "1", -1, 0}, {127, "R127", 0, 0, "1", -1, 0}, {128, "R128", 0, 0, "1", -1, 0}},
       .dataPageTotal = 5},
      {.name = "Ods10ListsFrom128",
       .odsMajor = kOds10,
       .records = {{30, "R30", 0, 1}, {31, "R31", 0, 1}, {127, "R127", 0, 1}, {128, "R128", 0, 1}},
       .dataPages = {{31, 5}, {128, 2}},
       .rows = {{128, "R128", 0, 2, "1", -1, 0}},
       .dataPageTotal = 2},
      {.name = "Firebird2ListsFrom128",
       .odsMajor = kOdsFb2,
       .records = {{31, "R31", 0, 1}, {127, "R127", 0, 1}, {128, "R128", 0, 1}},
       .rows = {{128, "R128", 0, 0, "1", -1, 0}}},
      {.name = "ShowAllListsSystemRelationsAndViews",
       .showAll = true,
       .records = {{6, "RDB$RELATIONS", 0, 1}, {150, "V", 1, 1}, {151, "EXT", 2, 1}},
       .dataPages = {{6, 3}, {1, 1}},
       .rows = {{1, "unknown_name_1", 0, 1, "", -1, -1},
                {6, "RDB$RELATIONS", 0, 3, "1", -1, 0},
                {150, "V", 0, 0, "1", -1, 1},
                {151, "EXT", 0, 0, "1", -1, 2}},
       .dataPageTotal = 4},
      {.name = "ViewOnlyBackThroughItsDataPages",
       .records = {{150, "V_WITH_PAGES", 1, 1}, {151, "V_WITHOUT", 1, 1}, {152, "GTT", 4, 1}, {153, "T", 0, 1}},
       .dataPages = {{150, 2}, {153, 7}, {6, 9}},
       .rows = {{150, "unknown_name_150", 0, 2, "", -1, -1}, {153, "T", 0, 7, "1", -1, 0}},
       .dataPageTotal = 9},
      {.name = "FormatCountBeforeTheRecordsFormat",
       .records = {{130, "CHANGED", 0, 2}, {131, "SAME", 0, 2}, {132, "NO_FORMATS", 0, 1}},
       .dataPages = {{133, 1}},
       .newestFieldCounts = {{130, 5}, {131, 4}, {133, 2}},
       .formatCounts = {{130, "3"}, {131, "2"}, {133, "3"}},
       .rows = {{130, "CHANGED", 5, 0, "3/2", -1, 0},
                {131, "SAME", 4, 0, "2", -1, 0},
                {132, "NO_FORMATS", 0, 0, "1", -1, 0},
                {133, "unknown_name_133", 2, 1, "3/", -1, -1}},
       .dataPageTotal = 1},
      {.name = "FormatTextCutToItsColumn",
       .records = {{130, "T", 0, 32767}},
       .formatCounts = {{130, "32766"}},
       .rows = {{130, "T", 0, 0, "32766/3276", -1, 0}}},
      {.name = "ExternalMetadataListsItsRelations",
       .external = true,
       .externalRelations = {{6, "RDB$RELATIONS"}, {129, ""}, {130, "T"}, {130, "T_AGAIN"}},
       .records = {{131, "FROM_THE_FILE", 0, 1}},
       .dataPages = {{130, 4}, {132, 1}},
       .newestFieldCounts = {{130, 6}},
       .rows = {{129, "unknown_name_129", 0, 0, "", -1, 0},
                {130, "T", 6, 4, "", -1, 0},
                {132, "unknown_name_132", 0, 1, "", -1, -1}},
       .errors = {Duplicate(130)},
       .dataPageTotal = 5},
      {.name = "ExternalMetadataWithShowAll",
       .showAll = true,
       .external = true,
       .externalRelations = {{6, "RDB$RELATIONS"}, {130, "T"}},
       .rows = {{6, "RDB$RELATIONS", 0, 0, "", -1, 0}, {130, "T", 0, 0, "", -1, 0}}},
  };
  return cases;
}

// EngineFixture brings the recording log and host; the parameter interface is added beside it
// because the fixture is already a test class.
class RelationListFill : public EngineFixture, public ::testing::WithParamInterface<FillCase> {};

TEST_P(RelationListFill, ListsTheAdmittedRelations) {
  const FillCase& c = GetParam();
  TableSource source;
  source.odsMajor = c.odsMajor;
  source.external = c.external;
  source.externalRelations = c.externalRelations;
  source.records = c.records;
  source.dataPages = c.dataPages;
  source.newestFieldCounts = c.newestFieldCounts;
  source.formatCounts = c.formatCounts;
  TRelationList list;
  const TRelationListSummary summary = FillRelationList(source, {.showAll = c.showAll}, list);

  // Checked first because RowsOf reads the rows in the list's current order, and the expected rows
  // are written in relation-id order.
  EXPECT_EQ(list.Order(), TRelationListOrder::RelationID);
  EXPECT_EQ(RowsOf(list), c.rows);
  EXPECT_EQ(log.Texts("Error"), c.errors);
  EXPECT_EQ(summary.relationCount, c.rows.size());
  EXPECT_EQ(summary.dataPages, c.dataPageTotal);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelationListFill, ::testing::ValuesIn(FillCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// DDL, progress, status texts and log lines

class RelationListFillSteps : public EngineFixture {
protected:
  void SetUp() override {
    // Given with 131 before 130, so that id order in the results has to come from the list.
    // Relation 132 has data pages but no record, which makes three rows on 3 + 2 = 5 data pages.
    source.records = {{131, "B", 0, 1}, {130, "A", 0, 1}};
    source.dataPages = {{130, 3}, {132, 2}};
    source.totalPages = 40;
  }
  TableSource source;
  TRelationList list;
};

TEST_F(RelationListFillSteps, EveryRowGetsItsDDLTextInIdOrder) {
  // The failing relation is the middle one, so the test also shows that the fill carries on: 132
  // must still get its text.
  source.failingDDL = {131};
  const TRelationListOptions options{.showAll = false, .quoteNames = true, .recordKindFilter = kRecordKindNormal};
  (void)FillRelationList(source, options, list);

  ASSERT_EQ(list.Count(), 3u);
  // Three rows but four texts: entry 0 is an empty placeholder, and the rows' DDL indexes start at
  // 1.
  ASSERT_EQ(list.DdlTexts().size(), 4u);
  EXPECT_EQ(list.DdlTexts()[0], "");
  // The same text is used twice: it stands in the row in place of the DDL, and it is the one Error
  // line in the log.
  const std::string failed = "Can't create DDL for RelID:131\r\nno format for B";
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {130, "create table A"}, {131, failed}, {132, "create table unknown_name_132"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const TRelationListRow& row = list.Row(i);
    SCOPED_TRACE(row.relationId);
    EXPECT_EQ(row.relationId, expected[i].first);
    EXPECT_EQ(row.ddl, static_cast<int32_t>(i + 1));
    ASSERT_NE(list.DdlText(row), nullptr);
    EXPECT_EQ(*list.DdlText(row), expected[i].second);
  }
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{failed});

  // Three calls although one of them threw: a failed relation is tried once and not repeated.
  ASSERT_EQ(source.ddlCalls.size(), 3u);
  for (const auto& call : source.ddlCalls) {
    EXPECT_EQ(call.filter, kRecordKindNormal);
    EXPECT_TRUE(call.quote);
  }
  EXPECT_EQ(source.ddlCalls[0].relationType, 0);
  EXPECT_EQ(source.ddlCalls[2].relationType, -1);  // known only by its data pages
}

TEST_F(RelationListFillSteps, FieldsAreLinkedAfterTheFormatsAndBeforeTheDDL) {
  (void)FillRelationList(source, {}, list);
  // Three rows give three format lookups, then one link for the whole list, then three DDL calls.
  // The DDL step comes last because the fields must be linked to the formats by then.
  const std::vector<std::string> expected = {"formats", "formats", "formats", "link", "ddl", "ddl", "ddl"};
  EXPECT_EQ(source.calls, expected);
}

TEST_F(RelationListFillSteps, StatusTextsAndSummaryLine) {
  const TRelationListSummary summary = FillRelationList(source, {}, list);
  // The five step texts come in the order of the work, the DDL step adds one text for each
  // relation, and the final empty text clears the status line.
  const std::vector<std::string> expected = {"Build RDB$Relations list...",
                                             "Build relation list by datapages...",
                                             "Build RDB$Formats list...",
                                             "Link RelationFields and Formats...",
                                             "Create DDL for relations...",
                                             "Create DDL for relation ID: 130",
                                             "Create DDL for relation ID: 131",
                                             "Create DDL for relation ID: 132",
                                             ""};
  EXPECT_EQ(host.statusTexts, expected);
  EXPECT_EQ(log.Texts("Info"), std::vector<std::string>{"Found 3 relations on 5 datapages"});
  EXPECT_EQ(summary.totalPages, 40u);
  // As many resets as there are step texts, five; the lines for single relations do not restart
  // the progress.
  EXPECT_EQ(host.resets, 5);
  EXPECT_EQ(host.lastProgress, 3);  // the DDL step reports every row
}

TEST_F(RelationListFillSteps, ExternalMetadataStatusTexts) {
  source.external = true;
  source.externalRelations = {{130, "A"}};
  (void)FillRelationList(source, {}, list);
  // Stops the test before the indexing below could read past the end. The text at index 1 is not
  // checked here.
  ASSERT_GE(host.statusTexts.size(), 3u);
  EXPECT_EQ(host.statusTexts[0], "Read RDB$Relations list...");
  EXPECT_EQ(host.statusTexts[2], "Rebuild RDB$Formats list...");
}

TEST_F(RelationListFillSteps, AFillStartsOverInRelationIdOrder) {
  (void)FillRelationList(source, {}, list);
  // The first fill is left in another order and with three rows, so that the second one has
  // something to undo.
  list.SetOrder(TRelationListOrder::Name);
  source.records = {{140, "ONLY", 0, 1}};
  source.dataPages = {};
  (void)FillRelationList(source, {}, list);
  EXPECT_EQ(list.Order(), TRelationListOrder::RelationID);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Row(0).relationId, 140);
  // The empty entry 0 and the text of the single row; the texts of the first fill must be gone.
  EXPECT_EQ(list.DdlTexts().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The store

struct OrderCase {
  // Also names the test instance and the failure output, through OrderIndexName.
  TRelationListOrder order;
  std::vector<int32_t> ids;  // the relation ids in that order
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << OrderIndexName(c.order); }

class RelationListOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RelationListOrders, ViewsTheRowsInTheOrder) {
  TRelationList list;
  // Added out of id order; ties are kept in id order.
  list.Add({140, "BETA", 3, 10, "2", 2, 0});
  // The values follow the row's fields: id, name, field count, page count, formats, DDL index and
  // type. This row has no type at all, while 135 below has the type -1, so the two can be told
  // apart in the type order.
  list.Add({130, "ALPHA", 7, 10, "10/3", 3, std::nullopt});
  list.Add({150, "Alpha", 1, 50, "", 1, 1});
  list.Add({135, "GAMMA", 3, 0, "3/", -1, -1});
  const OrderCase& c = GetParam();
  list.SetOrder(c.order);
  std::vector<int32_t> ids;
  for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list.Row(i).relationId);
  EXPECT_EQ(ids, c.ids);

  // The overload that takes an index name must accept the name of each order and lead to the same
  // order as the enum did.
  ASSERT_TRUE(list.SetOrder(std::string(OrderIndexName(c.order))));
  EXPECT_EQ(list.Order(), c.order);
}

// Field counts ascend, and 135 and 140 with 3 fields each stay in id order. Page counts descend
// (50, 10, 10, 0), yet the tie of 130 and 140 still goes by ascending id. In the type order the
// missing type comes first, then -1, 0 and 1. Formats descend as text and not as numbers: "3/",
// "2", "10/3" and the empty one last, so 2 stands before 10.
INSTANTIATE_TEST_SUITE_P(
    Orders, RelationListOrders,
    ::testing::Values(OrderCase{TRelationListOrder::RelationID, {130, 135, 140, 150}},
                      OrderCase{TRelationListOrder::Name, {130, 150, 140, 135}},
                      OrderCase{TRelationListOrder::FieldsCount, {150, 135, 140, 130}},
                      OrderCase{TRelationListOrder::PageCount, {150, 130, 140, 135}},
                      OrderCase{TRelationListOrder::DDL, {135, 150, 140, 130}},
                      OrderCase{TRelationListOrder::RelType, {130, 135, 140, 150}},
                      OrderCase{TRelationListOrder::Formats, {135, 140, 130, 150}}),
    [](const auto& info) { return std::string(OrderIndexName(info.param.order)); });

TEST(RelationListStore, IndexNamesAndUnknownOnes) {
  const std::vector<std::string> names = {"idxRelationID", "idxName",    "idxFieldsCount", "idxPageCount",
                                          "idxDDL",        "idxRelType", "idxFormats"};
  std::vector<std::string> given;
  // Collects the names in the order of kRelationListOrders, so the comparison pins the spelling as
  // well as the sequence.
  for (const TRelationListOrder order : kRelationListOrders) given.push_back(OrderIndexName(order));
  EXPECT_EQ(given, names);

  TRelationList list;
  list.SetOrder(TRelationListOrder::PageCount);
  // An unknown name is refused and leaves the current order as it was, whereas Clear() goes back
  // to relation-id order.
  EXPECT_FALSE(list.SetOrder(std::string("idxOwner")));
  EXPECT_EQ(list.Order(), TRelationListOrder::PageCount);
  list.Clear();
  EXPECT_EQ(list.Order(), TRelationListOrder::RelationID);
}

TEST(RelationListStore, FindUpdateAndColumnSizes) {
  TRelationList list;
  // Both texts are longer than their columns: the name is cut to kRelationNameSize, and the 11
  // characters of the formats to 10.
  list.Add({130, std::string(300, 'N'), 0, 0, "12345678901", -1, 0});
  // Relation ids are unique in the store. A second row with the same id throws and does not
  // replace the first, as the name checked below shows.
  EXPECT_THROW(list.Add({130, "AGAIN", 0, 0, "", -1, 0}), std::invalid_argument);
  ASSERT_NE(list.Find(130), nullptr);
  EXPECT_EQ(list.Find(130)->name.size(), kRelationNameSize);
  EXPECT_EQ(list.Find(130)->formats, "1234567890");
  EXPECT_EQ(list.Find(131), nullptr);
  // A DDL index of -1 means that no text was assigned, and the lookup answers null rather than an
  // empty text.
  EXPECT_EQ(list.DdlText(*list.Find(130)), nullptr);

  list.SetOrder(TRelationListOrder::PageCount);
  // Added while the page order is in force: with 1 page against 0 it must go before 130 at once,
  // without another SetOrder.
  list.Add({131, "SMALL", 0, 1, "", -1, 0});
  EXPECT_EQ(list.Row(0).relationId, 131);
  // Changing the column the list is ordered by moves the row: with 9 pages 130 overtakes 131. The
  // change goes through Update() so that the order can follow it.
  EXPECT_TRUE(list.Update(130, [](TRelationListRow& row) { row.pageCount = 9; }));
  EXPECT_EQ(list.Row(0).relationId, 130);
  EXPECT_FALSE(list.Update(132, [](TRelationListRow&) {}));
  // Two rows are in the list, so 2 is the first index past the end; it throws, while an unknown id
  // in Update() only gives false.
  EXPECT_THROW((void)list.Row(2), std::out_of_range);
}

struct TypeTextCase {
  std::optional<int32_t> type;
  const char* text;
};
void PrintTo(const TypeTextCase& c, std::ostream* os) {
  if (c.type)
    *os << *c.type;
  else
    *os << "NULL";
}

class RelationTypeTexts : public ::testing::TestWithParam<TypeTextCase> {};
// A missing type gives an empty text; a value outside 0 to 5, such as 6 or -1, gives "Unknown".
TEST_P(RelationTypeTexts, NameTheType) { EXPECT_EQ(RelationTypeText(GetParam().type), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(Types, RelationTypeTexts,
                         ::testing::Values(TypeTextCase{0, "Persistent"}, TypeTextCase{1, "View"},
                                           TypeTextCase{2, "External"}, TypeTextCase{3, "Virtual"},
                                           TypeTextCase{4, "GLOBAL TEMPORARY PRESERVE"},
                                           TypeTextCase{5, "GLOBAL TEMPORARY DELETE"}, TypeTextCase{6, "Unknown"},
                                           TypeTextCase{-1, "Unknown"}, TypeTextCase{std::nullopt, ""}),
                         [](const auto& info) {
                           // Named by position and not by value, because the minus sign of -1 is
                           // not allowed in a test name. The case for -1 is therefore Type7.
                           return info.param.type ? "Type" + std::to_string(info.index) : std::string("Null");
                         });

struct StatusCase {
  const char* name;
  // Initialized in the order relation count, data pages, total pages: {12, 37, 300} means 37 data
  // pages out of 300, or 12.3%, shown as 12%.
  TRelationListSummary summary;
  const char* dataPanel;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class RelationListStatusBar : public ::testing::TestWithParam<StatusCase> {};
TEST_P(RelationListStatusBar, PanelsAndHint) {
  const StatusCase& c = GetParam();
  const TRelationListStatusTexts texts = RelationListStatusTexts(c.summary);
  const std::string n = std::to_string(c.summary.relationCount);
  // The hint repeats the text of the data panel, percentage included. With no pages at all both
  // show a bare "0", as there is no total to divide by. The Large case has page counts beyond 32
  // bits.
  EXPECT_EQ(texts.panels, (std::array<std::string, 4>{"Relations:", n, "Non empty DP:", c.dataPanel}));
  EXPECT_EQ(texts.hint, "Relations: " + n + "\r\nPages in database: " + std::to_string(c.summary.totalPages) +
                            "\r\nData pages: " + c.dataPanel);
}
INSTANTIATE_TEST_SUITE_P(Cases, RelationListStatusBar,
                         ::testing::Values(StatusCase{"RoundsDown", {12, 37, 300}, "37 (12%)"},
                                           StatusCase{"RoundsUp", {3, 2, 3}, "2 (67%)"},
                                           StatusCase{"AllPages", {1, 8, 8}, "8 (100%)"},
                                           StatusCase{"NoPages", {0, 0, 0}, "0"},
                                           StatusCase{"Large", {900, 5000000000ull, 10000000000ull},
                                                      "5000000000 (50%)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The sample employee databases

class EmployeeRelationList : public EngineFixture, public ::testing::WithParamInterface<std::string> {};
class EmployeeRelationListExternal : public EngineFixture {};

TEST_P(EmployeeRelationList, ListsTheScriptsTables) {
  TOLVENIK_REQUIRE_TESTDATA(GetParam());
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  const test::sql::Database& script = test::sql::EmployeeScript();
  const auto lowest = test::OpenLowest({(test::TestDataDir() / GetParam()).string()});
  for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the file was opened: " << text;
  // The structure gets a plain pointer to the opened file, so lowest must be declared first and
  // outlive it.
  THighestDBStructure structure(lowest.get());
  TRelationList list;
  const TRelationListSummary summary =
      FillRelationList(structure, {.showAll = false, .quoteNames = true, .recordKindFilter = kRecordKindNormal},
                       list);
  for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the list was filled: " << text;

  // The pointers lead into list, so it must not be changed or refilled while the map is in use.
  std::map<std::string, const TRelationListRow*> byName;
  for (size_t i = 0; i < list.Count(); ++i) byName[list.Row(i).name] = &list.Row(i);
  std::set<std::string> tables;
  for (const auto& [name, table] : script.Tables()) tables.insert(name);
  std::set<std::string> listedTables;
  for (const auto& [name, row] : byName)
    if (row->relType == 0) listedTables.insert(name);
  // The InterBase sample holds a table more than the script builds.
  EXPECT_TRUE(std::includes(listedTables.begin(), listedTables.end(), tables.begin(), tables.end()))
      << testing::PrintToString(listedTables);

  const TDatapagesLists& dataPages = lowest->GetDatapagesLists();
  uint64_t pageTotal = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TRelationListRow& row = list.Row(i);
    SCOPED_TRACE(row.name);
    const auto* pages = dataPages.FindByRelation(row.relationId);
    // A relation without an entry in the census has no data pages, and its row must then show 0.
    EXPECT_EQ(row.pageCount, pages ? static_cast<int64_t>(pages->size()) : 0);
    pageTotal += static_cast<uint64_t>(row.pageCount);
  }
  EXPECT_EQ(summary.dataPages, pageTotal);
  EXPECT_EQ(summary.totalPages, lowest->GetStoredPageTotal());

  for (const auto& [name, table] : script.Tables()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(byName.count(name));
    const TRelationListRow& row = *byName.at(name);
    EXPECT_EQ(row.fieldsCount, static_cast<int32_t>(table.columns.size()));
    const std::string* ddl = list.DdlText(row);
    ASSERT_NE(ddl, nullptr);
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the whole text.
    EXPECT_EQ(ddl->rfind("create table \"" + name + "\" (", 0), 0u) << *ddl;
    for (const test::sql::Column& column : table.columns)
      EXPECT_NE(ddl->find("\"" + column.name + "\" "), std::string::npos) << column.name << " in " << *ddl;
  }
}

// With the metadata saved from the file loaded in place of its system relations, the tables are
// listed as from RDB$RELATIONS, without format numbers.
TEST_F(EmployeeRelationListExternal, ListsTheTablesOfTheLoadedMetadata) {
  const std::string name = "fb25-4k-employee.fdb";
  TOLVENIK_REQUIRE_TESTDATA(name);
  const auto lowest = test::OpenLowest({(test::TestDataDir() / name).string()});
  THighestDBStructure structure(lowest.get());
  // Filled before the metadata is loaded, because from then on the structure takes its relations
  // from the loaded copy and this reference could no longer be made.
  TRelationList fromFile;
  (void)FillRelationList(structure, {.quoteNames = true, .recordKindFilter = kRecordKindNormal}, fromFile);
  const test::TempDir dir;
  TStopFlag stop{false};
  structure.ExtractAllMetadata(dir / "meta", stop);
  for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "before the metadata was loaded: " << text;
  // Cleared together with the status texts, so that the checks below see only what comes after
  // this point; front() would otherwise return the first text of the earlier fill.
  log.Clear();
  host.statusTexts.clear();
  ASSERT_TRUE(structure.LoadExternalMetadata((dir / "meta").string(), true));

  TRelationList fromMetadata;
  (void)FillRelationList(structure, {.quoteNames = true, .recordKindFilter = kRecordKindNormal}, fromMetadata);
  for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the list was filled: " << text;
  EXPECT_EQ(host.statusTexts.front(), "Read RDB$Relations list...");

  size_t tables = 0;
  for (size_t i = 0; i < fromFile.Count(); ++i) {
    // A copy, because two of its fields are adjusted before the comparison.
    TRelationListRow expected = fromFile.Row(i);
    if (expected.relType != 0) continue;
    ++tables;
    SCOPED_TRACE(expected.name);
    const TRelationListRow* got = fromMetadata.Find(expected.relationId);
    ASSERT_NE(got, nullptr);
    // Loaded metadata gives no format numbers. The DDL index is taken over from the other list
    // because it is only a position, and the two lists may hold different numbers of rows; the
    // texts themselves are compared below.
    expected.formats.clear();
    expected.ddl = got->ddl;
    EXPECT_EQ(*got, expected);
    ASSERT_NE(fromMetadata.DdlText(*got), nullptr);
    // Reads the row from the list again: the copy's DDL index now belongs to the other list.
    EXPECT_EQ(*fromMetadata.DdlText(*got), *fromFile.DdlText(fromFile.Row(i)));
  }
  // Makes sure that the loop compared something and did not skip every row.
  EXPECT_GE(tables, 10u);
  for (size_t i = 0; i < fromMetadata.Count(); ++i) EXPECT_EQ(fromMetadata.Row(i).formats, "");
}

INSTANTIATE_TEST_SUITE_P(Files, EmployeeRelationList,
                         ::testing::Values("fb21-4k-employee.fdb", "fb25-4k-employee.fdb", "ibxe-1k-employee.ib"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so
                           // "fb21-4k-employee.fdb" becomes "fb21_4k_employee_fdb".
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Every real file whose version the engine knows, all relations shown: every relation with data
// pages is listed once with the census's count, every row has its DDL text, and only a file known
// to be damaged logs an Error line.
class RealFileRelationList : public EngineFixture, public ::testing::WithParamInterface<test::RealFile> {};

TEST_P(RealFileRelationList, ListsEveryRelationWithDataPages) {
  const test::RealFile& file = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(file.name);
  const auto lowest = test::OpenLowest({(test::TestDataDir() / file.name).string()});
  if (!file.damaged) {
    for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the file was opened: " << text;
  }
  // Messages from the opening were dealt with above; without this they would be reported again as
  // errors of the fill.
  log.Clear();
  THighestDBStructure structure(lowest.get());
  TRelationList list;
  const TRelationListSummary summary =
      FillRelationList(structure, {.showAll = true, .recordKindFilter = kRecordKindNormal}, list);
  // Unnamed relations: the pages of dropped tables, which the census still finds (their formats
  // may or may not remain). What their DDL logs is allowed.
  std::set<int32_t> unnamed;
  for (size_t i = 0; i < list.Count(); ++i)
    if (list.Row(i).name == "unknown_name_" + std::to_string(list.Row(i).relationId))
      unnamed.insert(list.Row(i).relationId);
  const auto ofUnnamed = [&](const std::string& text) {
    for (const int32_t id : unnamed) {
      const std::string part = "relation " + std::to_string(id);
      for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        // The digit check keeps "relation 13" from matching inside "relation 130". The cast is
        // needed because std::isdigit is undefined for negative char values.
        const size_t end = at + part.size();
        if (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) return true;
      }
    }
    return false;
  };
  if (!file.damaged) {
    for (const std::string& text : log.Texts("Error"))
      if (!ofUnnamed(text)) ADD_FAILURE() << "while the list was filled: " << text;
  }

  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  uint64_t censusPages = 0;
  for (size_t i = 0; i < lists.Count(); ++i) {
    // Filled in by GetByIndex with the relation the page list belongs to.
    int32_t relationId = -1;
    const auto* pages = lists.GetByIndex(i, relationId);
    ASSERT_NE(pages, nullptr);
    censusPages += pages->size();
    const TRelationListRow* row = list.Find(relationId);
    ASSERT_NE(row, nullptr) << relationId;
    EXPECT_EQ(row->pageCount, static_cast<int64_t>(pages->size())) << relationId;
  }
  // With all relations shown nothing is filtered out, so the summary must equal the sum over the
  // whole census.
  EXPECT_EQ(summary.dataPages, censusPages);
  EXPECT_EQ(summary.relationCount, list.Count());
  ASSERT_EQ(list.DdlTexts().size(), list.Count() + 1);
  for (size_t i = 0; i < list.Count(); ++i) {
    const TRelationListRow& row = list.Row(i);
    if (i > 0) {
      // Strictly less, not just sorted: this also proves that no relation is listed twice.
      EXPECT_LT(list.Row(i - 1).relationId, row.relationId);
    }
    EXPECT_EQ(row.ddl, static_cast<int32_t>(i + 1));
    ASSERT_NE(list.DdlText(row), nullptr);
    // A dropped table may have no formats left to build a text from, so only named relations must
    // have a DDL that is not empty.
    if (!unnamed.count(row.relationId)) {
      EXPECT_FALSE(list.DdlText(row)->empty()) << row.relationId;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealFileRelationList, ::testing::ValuesIn(test::KnownPairRealFiles()),
                         test::RealFileParamName);

}  // namespace
}  // namespace tolvenik::extractor
