// The export of all relations between the switching off and on again of the target's integrity
// objects, and the copy of generator values, against the private Firebird 3 server. The source is a
// synthetic file whose rows violate the target's NOT NULL, CHECK, UNIQUE, FOREIGN KEY, unique index,
// domain and trigger; each integrity mode is run on a fresh target with the constraint store, and
// the log lines, the store's statuses and the rows left per table tell what happened.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "uExportAll.h"
#include "uExportOptions.h"

namespace tolvenik {
namespace {

using test::RowImage;
using test::SourceRelation;
using test::SynthSource;
using Lines = std::vector<std::string>;
using O = TExportOption;

// The target: one table per kind of integrity object, each of TAG and A.
const std::vector<std::string> kTargetSchema = {
    "create table M (TAG varchar(8), A integer not null, constraint PK_M primary key (A))",
    "create table D (TAG varchar(8), A integer, constraint FK_D foreign key (A) references M (A))",
    "create table NN (TAG varchar(8), A integer not null)",
    "create table CK (TAG varchar(8), A integer, constraint CK_POS check (A > 0))",
    "create table UQ (TAG varchar(8), A integer, constraint UQ_A unique (A))",
    "create table UI (TAG varchar(8), A integer)",
    "create unique index UI_A on UI (A)",
    "create domain DNN as integer not null",
    "create table DM (TAG varchar(8), A DNN)",
    "create table TR (TAG varchar(8), A integer)",
    "create trigger TR_BI for TR before insert as begin new.A = 1; end",
};

// The source rows: per table a valid row and one that violates the table's object (NULL: no A).
struct SourceTable {
  const char* name;
  std::vector<std::pair<const char*, std::optional<std::int32_t>>> rows;
};
const std::vector<SourceTable> kSourceTables = {
    {"M", {{"m1", 1}, {"m2", 2}}},
    {"D", {{"d ok", 1}, {"d orphan", 9}}},
    {"NN", {{"nn ok", 1}, {"nn null", std::nullopt}}},
    {"CK", {{"ck ok", 1}, {"ck neg", -1}}},
    {"UQ", {{"uq a", 3}, {"uq b", 3}}},
    {"UI", {{"ui a", 5}, {"ui b", 5}}},
    {"DM", {{"dm ok", 1}, {"dm null", std::nullopt}}},
    {"TR", {{"tr", 7}}},
};
constexpr uint16_t kFirstRelation = 130;

class ExportBracketServer : public test::ExportServerFixture {
protected:
  void SetUp() override {
    ExportServerFixture::SetUp();
    if (IsSkipped()) return;
    std::vector<SourceRelation> relations;
    for (std::size_t i = 0; i < kSourceTables.size(); ++i)
      relations.push_back({static_cast<uint16_t>(kFirstRelation + i), kSourceTables[i].name, {{"TAG", 0}, {"A", 1}}});
    source_ = std::make_unique<SynthSource>(relations);
    // TAG VARCHAR(8) at 4, A INTEGER at 14.
    for (std::size_t i = 0; i < kSourceTables.size(); ++i) {
      const auto id = static_cast<uint16_t>(kFirstRelation + i);
      source_->Format(
          id, 1,
          {{.type = test::kDVarying, .length = 10, .offset = 4}, {.type = test::kDLong, .length = 4, .offset = 14}});
      const uint32_t page = source_->DataPage(id, 0);
      for (const auto& [tag, a] : kSourceTables[i].rows) {
        RowImage row(18);
        row.Varying(4, tag);
        if (a)
          row.Int(14, *a, 4);
        else
          row.Null(1);
        source_->Row(page, row);
      }
      relationList_.push_back({kSourceTables[i].name, id, 2, 1});
    }
  }

  // A fresh target with the store, the data module logged in to it.
  std::string LogInToTarget() {
    log.Clear();
    const std::string path = MakeDatabase("bracket", 3, "UTF8");
    RunStatements(path, kTargetSchema);
    const TTargetParams params = TargetParams(path);
    bool quote = false;
    EXPECT_TRUE(data_.LoginToDatabase(
        [params](TTargetConnection& connection, const TTargetRequest&) { connection.Connect(params); }, 3, "UTF8",
        quote, true, 0, {}));
    EXPECT_TRUE(log.Texts("ExportError").empty()) << log.Texts("ExportError").front();
    log.Clear();
    return path;
  }

  int ExportAll(int mode, TExportOptions& options, const TOptionsDialog& dialog = {},
                const TExportAllHooks& hooks = {}) {
    THighestDBStructure& highest = source_->Open();
    log.Clear();
    return ExportAllTables(data_, {&highest, kRecordKindNormal}, relationList_, mode, options, dialog, stop_, false, "",
                           hooks);
  }

  // "KIND NAME STATUS" of every store row of the integrity objects, in kind and name order.
  Lines Store(const std::string& path) {
    return Rows(path,
                "select trim(RDB$CONSTRAINT_TYPE) || ' ' || trim(RDB$CONSTRAINT_NAME) || ' ' || STATUS from "
                "VANTORELL$SC$001 where RDB$CONSTRAINT_NAME not starting with 'RDB$' and RDB$CONSTRAINT_NAME not "
                "starting with 'INTEG_' and RDB$CONSTRAINT_NAME not starting with 'VANTORELL$' order by 1");
  }

  // "TABLE: A A ..." of every target table, in table order (the values tell the valid rows from the
  // violating ones).
  Lines TableRows(const std::string& path) {
    Lines out;
    for (const SourceTable& table : kSourceTables) {
      std::string line = std::string(table.name) + ":";
      for (const std::string& row : Rows(path, std::string("select A from ") + table.name + " order by A"))
        line += " " + row;
      out.push_back(line);
    }
    return out;
  }

  // The export's log lines in order, each as "Level: its first line", record places without their
  // page numbers and summaries without their durations.
  [[nodiscard]] Lines Heads() const {
    static const std::regex page("phisical page:[0-9]+");
    Lines out;
    for (const std::string& line : ExportLines())
      out.push_back(std::regex_replace(line.substr(0, line.find("\r\n")), page, "phisical page:<n>"));
    return out;
  }

  std::unique_ptr<SynthSource> source_;
  std::vector<TExportRelation> relationList_;
  std::atomic<bool> stop_{false};
};

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int RelationId(const std::string& table) {
  for (std::size_t i = 0; i < kSourceTables.size(); ++i)
    if (table == kSourceTables[i].name) return kFirstRelation + static_cast<int>(i);
  return -1;
}

// The lines of one relation: its rows added, and when one was refused, the refusal of record #2.
Lines Relation(const std::string& table, int added, int refused = 0) {
  const std::string id = std::to_string(RelationId(table));
  Lines lines{"ExportInfo: Start extracting data to " + table + " from RelID=" + id + " from page 1 (sequence number)"};
  if (refused > 0)
    lines.push_back("ExportError: Error on export of record #2 on phisical page:<n> (sequnce #1); Source: " + table +
                    " RelID: " + id);
  const int tried = added + refused;
  lines.push_back("ExportInfo: Into table " + table + " (from RelID:" + id + ") " + std::to_string(added) +
                  " records has been added in <t>; " + std::to_string(refused) + " (" +
                  std::to_string((refused * 100 + tried / 2) / tried) +
                  "%) skipped; 0 fields was set to NULL (in 0% of inserted records)");
  lines.push_back("ExportInfo: Extracted " + table);
  return lines;
}

// A kind switched off: the bracket's line, then the store's.
Lines Off(const std::string& line, const std::string& kind, const std::string& name) {
  return {"ExportInfo: " + line, "ExportInfo: Deactivating all constraints of \"" + kind + "\"",
          "ExportInfo: Deactivating constraint \"" + name + "\" of \"" + kind + "\""};
}

// A kind switched on (the bracket's line optional), the server's refusal when it fails.
Lines On(const std::string& line, const std::string& kind, const std::string& name, bool refused = false) {
  Lines lines;
  if (!line.empty()) lines.push_back("ExportInfo: " + line);
  lines.push_back("ExportInfo: Activating all constraints of \"" + kind + "\"");
  lines.push_back("ExportInfo: Activating constraint \"" + name + "\" of \"" + kind + "\"");
  if (refused) lines.push_back("ExportError: Can't activate constraint \"" + name + "\" of \"" + kind + "\"");
  return lines;
}

// The violating row of the object deleted.
Lines Deleted(const std::string& line, const std::string& kind, const std::string& name) {
  return {"ExportWarning: " + line,
          "ExportWarning: Deleting all inconsistent items for constraints of \"" + kind + "\"",
          "ExportWarning: Marked for deletion 1 rows of inconsistent items for constraint \"" + name + "\" of \"" +
              kind + "\"",
          "ExportWarning: Deleted and commited 1 inconsistent items for constraints of \"" + kind + "\""};
}

const Lines kAllOff = Off("Deactivate triggers", "TRIGGER", "TR_BI") +
                      Off("Deactivate domain constraints", "DOMAIN", "DNN") +
                      Off("Deactivate not null constraints", "NOT NULL", "NN:A") +
                      Off("Deactivate check constraints", "CHECK", "CK_POS") +
                      Off("Deactivate FK", "FOREIGN KEY", "FK_D") + Off("Deactivate indices", "INDEX", "UI_A");
// Every relation with only its unique constraint (which no preset switches off) refusing a row.
const Lines kAllRowsButUnique = Relation("M", 2) + Relation("D", 2) + Relation("NN", 2) + Relation("CK", 2) +
                                Relation("UQ", 1, 1) + Relation("UI", 2) + Relation("DM", 2) + Relation("TR", 1);
const std::string kDone = "ExportInfo: Successfully exported data (fully or partial) for 8 table(s)";
const Lines kFkIndex = {"ExportInfo: Create temporary indexes for Foreign Keys",
                        "ExportInfo: Creating index for FK \"FK_D\""};
const Lines kAllStoreRowsOn = {"CHECK CK_POS 0",  "DOMAIN DNN 0",    "FOREIGN KEY FK_D 0", "INDEX UI_A 0",
                               "NOT NULL NN:A 0", "TRIGGER TR_BI 0", "UNIQUE UQ_A 0"};
const Lines kEmptyTables = {"M:", "D:", "NN:", "CK:", "UQ:", "UI:", "DM:", "TR:"};

struct ModeCase {
  const char* what;
  int mode;
  std::optional<TExportOptions> chosen;  // Manual: what the dialog returns
  Lines lines;
  Lines store;
  Lines rows;
};

TExportOptions Chosen() {
  TExportOptions options;
  for (O o :
       {O::DisableTriggers, O::DisableNotNullCheckBE, O::DisableCustomChecksBE, O::ActivateChecks, O::DeleteChecks})
    options[o] = true;
  return options;
}

// Each mode on a fresh target: the lines of the bracket and of every relation in order, the store's
// statuses and the rows left. The presets leave unique constraints on, so the duplicate of UQ is
// refused at insert; the server adds a CHECK over rows that violate it without a word, so only the
// count that follows finds them.
TEST_F(ExportBracketServer, EachModeSwitchesLoadsAndRestoresAsItsOptionsSay) {
  const std::vector<ModeCase> cases = {
      {"More restored data",
       kIntegrityMoreData,
       std::nullopt,
       kAllOff + kAllRowsButUnique + On("Activate indices", "INDEX", "UI_A", true) +
           On("Activate not null constraints", "NOT NULL", "NN:A", true) +
           On("Activate check constraints", "CHECK", "CK_POS") +
           On("Activate FK constraints", "FOREIGN KEY", "FK_D", true) + kFkIndex +
           On("Activate domain constraints", "DOMAIN", "DNN", true) + On("Activate triggers", "TRIGGER", "TR_BI") +
           Lines{kDone},
       {"CHECK CK_POS 0", "DOMAIN DNN 2", "FOREIGN KEY FK_D 2", "INDEX UI_A 2", "NOT NULL NN:A 2", "TRIGGER TR_BI 0",
        "UNIQUE UQ_A 0"},
       {"M: 1 2", "D: 1 9", "NN: <null> 1", "CK: -1 1", "UQ: 3", "UI: 5 5", "DM: <null> 1", "TR: 7"}},
      {"More data integrity",
       kIntegrityMoreIntegrity,
       std::nullopt,
       kAllOff + kAllRowsButUnique + On("Activate indices", "INDEX", "UI_A", true) +
           Deleted("Delete inconsistent records for unique indices", "INDEX", "UI_A") + On("", "INDEX", "UI_A") +
           On("Activate not null constraints", "NOT NULL", "NN:A", true) +
           Deleted("Delete inconsistent records for not null constraints", "NOT NULL", "NN:A") +
           On("", "NOT NULL", "NN:A") + On("Activate check constraints", "CHECK", "CK_POS") +
           Deleted("Delete inconsistent records for check constraints", "CHECK", "CK_POS") +
           On("Activate FK constraints", "FOREIGN KEY", "FK_D", true) + kFkIndex +
           On("Activate domain constraints", "DOMAIN", "DNN", true) +
           Deleted("Delete inconsistent records for domain constraints", "DOMAIN", "DNN") + On("", "DOMAIN", "DNN") +
           On("Activate triggers", "TRIGGER", "TR_BI") + Lines{kDone},
       {"CHECK CK_POS 0", "DOMAIN DNN 0", "FOREIGN KEY FK_D 2", "INDEX UI_A 0", "NOT NULL NN:A 0", "TRIGGER TR_BI 0",
        "UNIQUE UQ_A 0"},
       {"M: 1 2", "D: 1 9", "NN: 1", "CK: 1", "UQ: 3", "UI: 5", "DM: 1", "TR: 7"}},
      {"Not Manage",
       kIntegrityNotManage,
       std::nullopt,
       Relation("M", 2) + Relation("D", 1, 1) + Relation("NN", 1, 1) + Relation("CK", 1, 1) + Relation("UQ", 1, 1) +
           Relation("UI", 1, 1) + Relation("DM", 1, 1) + Relation("TR", 1) + Lines{kDone},
       kAllStoreRowsOn,
       {"M: 1 2", "D: 1", "NN: 1", "CK: 1", "UQ: 3", "UI: 5", "DM: 1", "TR: 1"}},
      {"Manual",
       kIntegrityManual,
       Chosen(),
       Off("Deactivate triggers", "TRIGGER", "TR_BI") + Off("Deactivate not null constraints", "NOT NULL", "NN:A") +
           Off("Deactivate check constraints", "CHECK", "CK_POS") + Relation("M", 2) + Relation("D", 1, 1) +
           Relation("NN", 2) + Relation("CK", 2) + Relation("UQ", 1, 1) + Relation("UI", 1, 1) + Relation("DM", 1, 1) +
           Relation("TR", 1) + On("Activate check constraints", "CHECK", "CK_POS") +
           Deleted("Delete inconsistent records for check constraints", "CHECK", "CK_POS") + Lines{kDone},
       {"CHECK CK_POS 0", "DOMAIN DNN 0", "FOREIGN KEY FK_D 0", "INDEX UI_A 0", "NOT NULL NN:A 2", "TRIGGER TR_BI 2",
        "UNIQUE UQ_A 0"},
       {"M: 1 2", "D: 1", "NN: <null> 1", "CK: 1", "UQ: 3", "UI: 5", "DM: 1", "TR: 7"}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = LogInToTarget();
    ASSERT_EQ(Store(path), kAllStoreRowsOn);
    TExportOptions options;
    int dialogs = 0;
    const TOptionsDialog dialog = [&](TExportOptions& chosen) {
      ++dialogs;
      chosen = *c.chosen;
      return true;
    };
    EXPECT_EQ(ExportAll(c.mode, options, c.chosen ? dialog : TOptionsDialog{}), 8);
    EXPECT_EQ(dialogs, c.chosen ? 1 : 0);
    if (c.chosen) {
      EXPECT_EQ(options, *c.chosen) << "the dialog's choice is kept";
    }
    EXPECT_EQ(Heads(), c.lines);
    EXPECT_EQ(Store(path), c.store);
    EXPECT_EQ(TableRows(path), c.rows);
    EXPECT_EQ(host.statusTexts.back(), "8 tables has been processed.");
    EXPECT_TRUE(EngineErrors().empty()) << EngineErrors().front();
    data_.Disconnect();
  }
}

// The manual options dialog cancelled: SilentAbort, and nothing is switched or exported.
TEST_F(ExportBracketServer, ACancelledOptionsDialogSwitchesAndExportsNothing) {
  const std::string path = LogInToTarget();
  TExportOptions options;
  SetPresetMoreIntegrity(options);
  const TExportOptions before = options;
  EXPECT_THROW(ExportAll(kIntegrityManual, options,
                         [](TExportOptions& chosen) {
                           chosen.values.fill(true);
                           return false;
                         }),
               SilentAbort);
  EXPECT_EQ(options, before);
  EXPECT_TRUE(log.lines.empty()) << log.lines.front().text;
  EXPECT_EQ(Store(path), kAllStoreRowsOn);
  EXPECT_EQ(TableRows(path), kEmptyTables);
}

// A stop during the first relation: the loop ends after it, everything switched off comes back on
// (nothing violates it, only M has rows), and no closing lines are written.
TEST_F(ExportBracketServer, AStopAfterTheFirstRelationStillReactivates) {
  const std::string path = LogInToTarget();
  TExportOptions options;
  Lines hooks;
  TExportAllHooks calls;
  calls.begin = [&] { hooks.push_back("begin"); };
  calls.relation = [&](const std::string& name) { hooks.push_back("relation " + name); };
  calls.progress = [&](int percent) {
    hooks.push_back("progress " + std::to_string(percent));
    stop_ = true;
  };
  calls.end = [&] { hooks.push_back("end"); };
  EXPECT_EQ(ExportAll(kIntegrityMoreData, options, {}, calls), 1);
  EXPECT_EQ(hooks, (Lines{"begin", "relation M", "progress 12", "end"})) << "1 of 8 is 12.5%, halves to even";
  EXPECT_EQ(Heads(), kAllOff + Relation("M", 2) + On("Activate indices", "INDEX", "UI_A") +
                         On("Activate not null constraints", "NOT NULL", "NN:A") +
                         On("Activate check constraints", "CHECK", "CK_POS") +
                         On("Activate FK constraints", "FOREIGN KEY", "FK_D") +
                         On("Activate domain constraints", "DOMAIN", "DNN") +
                         On("Activate triggers", "TRIGGER", "TR_BI"));
  EXPECT_EQ(Store(path), kAllStoreRowsOn);
  Lines rows = kEmptyTables;
  rows[0] = "M: 1 2";
  EXPECT_EQ(TableRows(path), rows);
  EXPECT_NE(host.statusTexts.back(), "8 tables has been processed.");
  EXPECT_TRUE(EngineErrors().empty()) << EngineErrors().front();
}

// --- generators ------------------------------------------------------------------------------------

class GeneratorsServer : public test::ExportServerFixture {};

// Values beyond 32 bits on dialect-1 and dialect-3 targets; a generator the target lacks is made
// first; a name that needs quotes is skipped while quoting is off, and set with it on. A dialect-1
// database has no quoted names: there plain names are written as they stand, quoting or not, and a
// name that needs quotes is skipped.
TEST_F(GeneratorsServer, ValuesArriveExactAndMissingGeneratorsAreMade) {
  const std::vector<TGeneratorToSet> generators = {
      {"G_OLD", 2147483648LL}, {"G_MAX", INT64_MAX}, {"G_NEG", -5}, {"G_NEW", 77}, {"g low", 12}};
  const std::string values = "select gen_id(G_OLD, 0), gen_id(G_MAX, 0), gen_id(G_NEG, 0) from RDB$DATABASE";
  const std::string made = "select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME in ('G_NEW', 'g low')";
  struct Case {
    int dialect;
    bool quote;
    Lines values;
    Lines made;
    std::size_t refused;  // generators logged as not updated
  };
  const Case cases[] = {
      {1, false, {"2147483648|9223372036854775807|-5"}, {"1"}, 1},
      {3, false, {"2147483648|9223372036854775807|-5"}, {"1"}, 1},
      {3, true, {"2147483648|9223372036854775807|-5"}, {"2"}, 0},
      {1, true, {"2147483648|9223372036854775807|-5"}, {"1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dialect " + std::to_string(c.dialect) + (c.quote ? ", quoted" : ""));
    const std::string path =
        Target("generators", {"create generator G_OLD", "create generator G_MAX", "create generator G_NEG"}, c.dialect);
    log.Clear();
    UpdateGeneratorsInTarget(data_, generators, c.quote, nullptr);
    data_.Disconnect();
    EXPECT_EQ(Rows(path, values), c.values);
    EXPECT_EQ(Rows(path, made), c.made);
    if (c.made == Lines{"1"} || c.made == Lines{"2"}) {
      EXPECT_EQ(Rows(path, "select gen_id(G_NEW, 0) from RDB$DATABASE"), Lines{"77"});
    }
    if (c.made == Lines{"2"}) {
      EXPECT_EQ(Rows(path, "select gen_id(\"g low\", 0) from RDB$DATABASE"), Lines{"12"});
    }
    const Lines errors = log.Texts("ExportError");
    EXPECT_EQ(log.lines.size(), errors.size()) << "only the refusals are logged";
    ASSERT_EQ(errors.size(), c.refused);
    if (c.refused == 1) {
      EXPECT_EQ(errors[0], c.dialect == 1 ? std::string("Can't update generator ") + (c.quote ? "\"g low\"" : "g low") +
                                                " to value 12: the name cannot be written in SQL dialect 1"
                                          : "Can't update generator g low to value 12: the name can only be written in "
                                            "double quotes; switch on \"Quote Names\"");
    }
  }
}

}  // namespace
}  // namespace tolvenik
