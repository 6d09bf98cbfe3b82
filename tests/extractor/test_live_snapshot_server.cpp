// The live-database metadata snapshot against the private Firebird 3 server: the employee database
// built by the sample script, generator names and values of both dialects and a generator the user
// may not read, catalogue rows without ids, a folder used before, a failure of the whole, and the
// time-stamped folders the snapshots go to. What the folder holds is checked against the server's
// catalogue read separately, and the engine's external metadata load reads it back.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TestDatabase.h"
#include "TestServer.h"
#include "TestSqlReplay.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "system/uMetadataXml.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uFileSigner.h"
#include "uHighestDBStructure.h"
#include "uMDExtractor.h"
#include "uTargetConnection.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using fbclient::TFbStatement;
using fbclient::TFbTransaction;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder (files and sub-folders, not recursive).
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What one snapshot run left: the path Extract gave, the boxes, the seal calls, the error raised.
struct SnapshotRun {
  std::string path;
  std::vector<std::string> boxes;
  std::vector<std::string> sealed;
  std::optional<std::string> error;
};

class LiveSnapshotServer : public test::EngineFixture, protected test::TargetDatabases {
protected:
  void SetUp() override { TOLVENIK_REQUIRE_SERVER(server_); }

  void TearDown() override {
    connection_.Disconnect();
    if (server_) DropCreated();
  }

  // Logs in to the database as the owner (or as the plain user), by default in the client dialect 3
  // that the log-in dialog proposes.
  void Connect(const std::string& path, bool plainUser = false, int clientDialect = 3) {
    TTargetParams params = TargetParams(path, clientDialect);
    params.charset = "NONE";
    if (plainUser) {
      params.user = server_->user2;
      params.password = server_->password2;
    }
    connection_.Connect(params);
  }

  // Takes a snapshot through the connection into the folder, in a read-only transaction of its own
  // unless one is given; the seal is the real one, recorded.
  SnapshotRun Snapshot(const fs::path& folder, bool defaultBox = false, TFbTransaction* given = nullptr) {
    SnapshotRun run;
    std::optional<TFbTransaction> own;
    if (given == nullptr) own.emplace(connection_.Attachment(), ReadOnlyTransactionParams());
    TFbTransaction& transaction = given != nullptr ? *given : *own;
    TDBMDExtractor extractor(folder.string(), connection_.Params().database, SnapshotSourceOf(connection_, transaction));
    if (!defaultBox) extractor.SetErrorBox([&](const std::string& text) { run.boxes.push_back(text); });
    extractor.SetSealer([&](const std::string& sealed) {
      run.sealed.push_back(sealed);
      SealSnapshotFolder(sealed);
    });
    try {
      extractor.Extract(run.path);
    } catch (const std::exception& e) {
      run.error = e.what();
    }
    // A finished snapshot commits its transaction; after a failure the caller ends it.
    if (!run.error) {
      EXPECT_FALSE(transaction.IsActive());
    }
    return run;
  }

  std::string MakeEmployee() { return MakeEmployeeDatabase("snapshot_employee"); }

  // Every row of a query's integer and text columns, read on an attachment of the owner's own.
  std::vector<std::vector<std::string>> Rows(const std::string& path, const std::string& sql) {
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Attach(Client(path));
    TFbTransaction transaction(db);
    TFbStatement query(transaction, sql);
    query.Execute();
    std::vector<std::vector<std::string>> rows;
    while (query.Fetch()) {
      std::vector<std::string> row;
      for (int i = 0; i < query.ColumnCount(); ++i) {
        const short type = query.Column(i).type;
        if (query.IsNull(i)) row.push_back("NULL");
        else if (type == SQL_TEXT || type == SQL_VARYING) row.push_back(TrimTrailingBlanks(query.GetText(i)));
        else if (type == SQL_BLOB) row.push_back(query.GetBlob(i));
        else row.push_back(std::to_string(query.GetInt64(i)));
      }
      rows.push_back(row);
    }
    transaction.Commit();
    return rows;
  }

  TTargetConnection connection_;
};

// The employee database: every file of the folder, each against the server's own catalogue.
TEST_F(LiveSnapshotServer, TheEmployeeDatabaseGivesAFolderTheEngineLoads) {
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  const std::string path = MakeEmployee();
  if (HasFailure()) return;
  Connect(path);
  const test::TempDir dir;
  const fs::path folder = dir / "snapshot";
  const SnapshotRun run = Snapshot(folder);
  ASSERT_FALSE(run.error) << *run.error;
  EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
  EXPECT_EQ(run.sealed, std::vector<std::string>{folder.string() + "/"});
  EXPECT_EQ(run.path, (folder / "metadata.xml").string());
  EXPECT_EQ(Entries(folder), (std::set<std::string>{"database.txt", "RDBFORMATS", "metadata.xml", "generators.sql",
                                                    "hash.xml", "metadata.prt"}));
  EXPECT_TRUE(SnapshotSealHolds(folder.string()));
  EXPECT_EQ(ReadText(folder / "database.txt"), connection_.Params().database);

  // One descriptor file per format with a descriptor, holding its bytes.
  std::set<std::string> descriptors;
  for (const auto& row : Rows(path, "select RDB$RELATION_ID, RDB$FORMAT, RDB$DESCRIPTOR from RDB$FORMATS")) {
    if (row[2] == "NULL" || row[2].empty()) continue;
    const std::string name = row[0] + "-" + row[1] + ".blob";
    descriptors.insert(name);
    EXPECT_EQ(ReadText(folder / "RDBFORMATS" / name), row[2]) << name;
  }
  EXPECT_FALSE(descriptors.empty());
  EXPECT_EQ(Entries(folder / "RDBFORMATS"), descriptors);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((folder / "metadata.xml").c_str()));
  const pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "metadata");
  EXPECT_STREQ(root.attribute("Ver").value(), "1.4");
  EXPECT_EQ(DecodeXmlText(root.attribute("Path").value()), connection_.Params().database);
  EXPECT_STREQ(root.attribute("CharSet").value(), "NONE");
  EXPECT_STREQ(root.attribute("SQLDialect").value(), "3");
  EXPECT_EQ(root.attribute("PageSize").as_int(), connection_.Attachment().Info().page_size);

  // The ten tables as relations, the view not; ids as the server holds them.
  std::map<std::string, std::string> ids;  // relation id -> name, tables and views
  for (const auto& row : Rows(path, "select RDB$RELATION_ID, RDB$RELATION_NAME from RDB$RELATIONS"))
    ids[row[0]] = row[1];
  std::set<std::string> tables;
  for (const auto& [name, table] : test::sql::EmployeeScript().Tables()) tables.insert(name);
  ASSERT_EQ(tables.size(), 10u);
  std::set<std::string> rels;
  for (const pugi::xml_node rel : root.children("rel")) {
    const std::string name = DecodeXmlText(rel.attribute("RName").value());
    rels.insert(name);
    EXPECT_EQ(ids[rel.attribute("RelID").value()], name);
  }
  EXPECT_EQ(rels, tables);

  // Every field of the tables and of the view, in relation and field id order, with the type of its
  // source in RDB$FIELDS.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> expected;
  for (const auto& row : Rows(path,
                              "select rf.RDB$RELATION_NAME, rf.RDB$FIELD_NAME, rf.RDB$FIELD_ID, rf.RDB$FIELD_POSITION, "
                              "(select f.RDB$FIELD_TYPE from RDB$FIELDS f where f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE), "
                              "(select f.RDB$FIELD_LENGTH from RDB$FIELDS f where f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE), "
                              "(select coalesce(f.RDB$FIELD_SCALE, 0) from RDB$FIELDS f "
                              " where f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE), "
                              "(select coalesce(f.RDB$FIELD_SUB_TYPE, 0) from RDB$FIELDS f "
                              " where f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE) "
                              "from RDB$RELATION_FIELDS rf where rf.RDB$RELATION_NAME not starting with 'RDB$' "
                              "and rf.RDB$RELATION_NAME not starting with 'MON$' "
                              "and rf.RDB$RELATION_NAME not starting with 'SEC$'"))
    expected[{row[0], row[1]}] = {row[2], row[3], row[4], row[5], row[6], row[7]};
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> written;
  std::vector<std::pair<int, int>> order;
  for (const pugi::xml_node fld : root.children("fld")) {
    written[{ids[fld.attribute("RelID").value()], DecodeXmlText(fld.attribute("FName").value())}] = {
        fld.attribute("No").value(),   fld.attribute("Pos").value(),   fld.attribute("Type").value(),
        fld.attribute("Len").value(), fld.attribute("Scale").value(), fld.attribute("SType").value()};
    order.emplace_back(fld.attribute("RelID").as_int(), fld.attribute("No").as_int());
  }
  EXPECT_EQ(written, expected);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_TRUE(written.count({"PHONE_LIST", "PHONE_EXT"}));
  // The salary domain, NUMERIC(10,2): a 64-bit integer at scale -2, sub-type NUMERIC.
  const std::vector<std::string>& salary = written.at({"EMPLOYEE", "SALARY"});
  EXPECT_EQ(std::vector<std::string>(salary.begin() + 2, salary.end()), (std::vector<std::string>{"16", "8", "-2", "1"}));

  // Both generators, with the values the server gives.
  std::vector<std::string> gens;
  for (const pugi::xml_node gen : root.children("gen")) gens.push_back(DecodeXmlText(gen.attribute("RName").value()));
  EXPECT_EQ(gens, (std::vector<std::string>{"EMP_NO_GEN", "CUST_NO_GEN"}));
  const std::string script = "SET GENERATOR \"EMP_NO_GEN\" TO " +
                             std::to_string(*Figure(path, "select GEN_ID(EMP_NO_GEN, 0) from RDB$DATABASE")) + ";\r\n" +
                             "SET GENERATOR \"CUST_NO_GEN\" TO " +
                             std::to_string(*Figure(path, "select GEN_ID(CUST_NO_GEN, 0) from RDB$DATABASE")) + ";\r\n";
  EXPECT_EQ(ReadText(folder / "generators.sql"), script);
  EXPECT_EQ(script, "SET GENERATOR \"EMP_NO_GEN\" TO 145;\r\nSET GENERATOR \"CUST_NO_GEN\" TO 1015;\r\n");

  // The engine takes the folder as the external metadata of the file of the same generation.
  const fs::path copy = dir.CopyTestFile("fb25-4k-employee.fdb");
  auto lowest = test::OpenLowest({copy.string()});
  THighestDBStructure highest(lowest.get());
  ASSERT_TRUE(highest.LoadExternalMetadata(folder.string(), true));
  ASSERT_NE(highest.GetExternalMetadata(), nullptr);
  std::set<std::string> loaded;
  for (const auto& [id, relation] : highest.GetExternalMetadata()->Relations()) loaded.insert(relation.name);
  EXPECT_EQ(loaded, tables);
  EXPECT_EQ(highest.GetExternalMetadata()->GetCharset(), "NONE");
  EXPECT_EQ(highest.GetExternalMetadata()->Fields().size(), expected.size());
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
}

// Generator names as each dialect writes them, with their values.
struct DialectCase {
  const char* name;
  int dialect;
  std::vector<std::string> statements;
  std::string script;
};

class LiveSnapshotDialectServer : public LiveSnapshotServer, public ::testing::WithParamInterface<DialectCase> {};

TEST_P(LiveSnapshotDialectServer, GeneratorNamesAreWrittenForTheDialect) {
  const DialectCase& c = GetParam();
  const std::string path = MakeDatabase(std::string("snapshot_") + c.name, c.dialect, "NONE");
  RunStatements(path, c.statements, c.dialect);
  Connect(path);
  EXPECT_EQ(connection_.Dialect(), c.dialect);
  const test::TempDir dir;
  const SnapshotRun run = Snapshot(dir.Path());
  ASSERT_FALSE(run.error) << *run.error;
  EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
  EXPECT_EQ(ReadText(dir / "generators.sql"), c.script);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((dir / "metadata.xml").c_str()));
  EXPECT_EQ(doc.document_element().attribute("SQLDialect").as_int(), c.dialect);
  EXPECT_EQ(doc.document_element().select_nodes("rel").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, LiveSnapshotDialectServer,
    ::testing::Values(
        DialectCase{"Dialect3",
                    3,
                    {"CREATE TABLE T (A INTEGER)", "CREATE SEQUENCE \"Quote\"\"d gen\"",
                     "ALTER SEQUENCE \"Quote\"\"d gen\" RESTART WITH 42", "CREATE SEQUENCE PLAIN_GEN",
                     "ALTER SEQUENCE PLAIN_GEN RESTART WITH 5000000000"},
                    "SET GENERATOR \"Quote\"\"d gen\" TO 42;\r\nSET GENERATOR \"PLAIN_GEN\" TO 5000000000;\r\n"},
        DialectCase{"Dialect1",
                    1,
                    {"CREATE TABLE T (A INTEGER)", "CREATE GENERATOR G_ONE", "SET GENERATOR G_ONE TO 7",
                     "CREATE GENERATOR G_TWO", "SET GENERATOR G_TWO TO -3"},
                    "SET GENERATOR G_ONE TO 7;\r\nSET GENERATOR G_TWO TO -3;\r\n"},
        // Beyond 32 bits: dialect 1 can neither set nor read such a value, the snapshot still
        // writes it whole.
        DialectCase{"Dialect1Beyond32Bits",
                    1,
                    {"CREATE TABLE T (A DOUBLE PRECISION)", "INSERT INTO T VALUES (0)", "CREATE GENERATOR G_BIG",
                     "UPDATE T SET A = GEN_ID(G_BIG, 2000000000)", "UPDATE T SET A = GEN_ID(G_BIG, 2000000000)",
                     "UPDATE T SET A = GEN_ID(G_BIG, 2000000000)"},
                    "SET GENERATOR G_BIG TO 6000000000;\r\n"}),
    [](const ::testing::TestParamInfo<DialectCase>& info) { return std::string(info.param.name); });

// A generator the user may not read: one box through the engine's message box, the other lines
// written, and the snapshot still sealed.
TEST_F(LiveSnapshotServer, AGeneratorTheUserMayNotReadIsReportedOnceAndSkipped) {
  const std::string path = MakeDatabase("snapshot_refused", 3, "NONE");
  RunStatements(path, {"CREATE TABLE T (A INTEGER)", "CREATE SEQUENCE FIRST_GEN", "ALTER SEQUENCE FIRST_GEN RESTART WITH 3",
                       "CREATE SEQUENCE HIDDEN_GEN", "ALTER SEQUENCE HIDDEN_GEN RESTART WITH 4",
                       "CREATE SEQUENCE LAST_GEN", "ALTER SEQUENCE LAST_GEN RESTART WITH 5",
                       "GRANT USAGE ON SEQUENCE FIRST_GEN TO " + server_->user2,
                       "GRANT USAGE ON SEQUENCE LAST_GEN TO " + server_->user2});
  Connect(path, true);
  const test::TempDir dir;
  const SnapshotRun run = Snapshot(dir.Path(), true);
  ASSERT_FALSE(run.error) << *run.error;
  EXPECT_EQ(ReadText(dir / "generators.sql"), "SET GENERATOR \"FIRST_GEN\" TO 3;\r\nSET GENERATOR \"LAST_GEN\" TO 5;\r\n");
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& text = ui.messages[0].text;
  const std::string head = "ERROR!\r\n" + connection_.Params().database + ": Can't get a value of generator \"HIDDEN_GEN\"\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_NE(text.find("\r\nTFbError:"), std::string::npos) << text;
  EXPECT_NE(text.find("HIDDEN_GEN"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\r\nTrying to skip!")) << text;
  EXPECT_EQ(ui.messages[0].caption, "");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(run.sealed.size(), 1u);
  EXPECT_TRUE(SnapshotSealHolds(dir.Path().string()));
  // The list of generators is the catalogue's, the refused one included.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((dir / "metadata.xml").c_str()));
  EXPECT_EQ(doc.document_element().select_nodes("gen").size(), 3u);
}

// A connection in client dialect 1 to a dialect-3 database: a generator name that dialect 1 cannot
// write bare is one box and no line of the script; the others are written bare.
TEST_F(LiveSnapshotServer, AGeneratorNameDialectOneCannotWriteIsReportedOnceAndLeftOut) {
  const std::string path = MakeDatabase("snapshot_client_dialect1", 3, "NONE");
  RunStatements(path, {"CREATE TABLE T (A INTEGER)", "CREATE SEQUENCE \"lower gen\"",
                       "ALTER SEQUENCE \"lower gen\" RESTART WITH 8", "CREATE SEQUENCE UPPER_GEN",
                       "ALTER SEQUENCE UPPER_GEN RESTART WITH 9"});
  Connect(path, false, 1);
  ASSERT_EQ(connection_.Dialect(), 1);
  const test::TempDir dir;
  const SnapshotRun run = Snapshot(dir.Path());
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_EQ(run.boxes.size(), 1u);
  const std::string head = "ERROR!\r\n" + connection_.Params().database + ": Can't get a value of generator lower gen\r\n";
  EXPECT_EQ(run.boxes[0].substr(0, head.size()), head) << run.boxes[0];
  EXPECT_NE(run.boxes[0].find("cannot be written in SQL dialect 1"), std::string::npos) << run.boxes[0];
  EXPECT_EQ(ReadText(dir / "generators.sql"), "SET GENERATOR UPPER_GEN TO 9;\r\n");
  EXPECT_EQ(run.sealed.size(), 1u);
}

// Catalogue rows without a relation or field id (the server gives the ids of a transaction's own
// new tables and fields only at its commit) are reported and skipped, not written with a made-up 0.
TEST_F(LiveSnapshotServer, CatalogueRowsWithoutIdsAreReportedAndSkipped) {
  const std::string path = MakeDatabase("snapshot_no_ids", 3, "NONE");
  RunStatements(path, {"CREATE TABLE T (A INTEGER)"});
  Connect(path);
  TFbTransaction pending(connection_.Attachment());
  for (const char* sql : {"CREATE TABLE PENDING (P INTEGER)", "ALTER TABLE T ADD B INTEGER"}) {
    TFbStatement statement(pending, sql);
    statement.Execute();
  }
  const test::TempDir dir;
  const SnapshotRun run = Snapshot(dir.Path(), false, &pending);
  ASSERT_FALSE(run.error) << *run.error;
  // Which query each box comes from, and which id was missing.
  std::multiset<std::pair<std::string, std::string>> reported;
  for (const std::string& box : run.boxes) {
    const std::string query = box.find("rdb$relation metadata!") != std::string::npos    ? "relations"
                              : box.find("relation-fields metadata!") != std::string::npos ? "fields"
                                                                                            : box;
    const std::string id = box.find("RDB$RELATION_ID is NULL") != std::string::npos ? "relation"
                           : box.find("RDB$FIELD_ID is NULL") != std::string::npos  ? "field"
                                                                                     : box;
    reported.emplace(query, id);
  }
  EXPECT_EQ(reported, (std::multiset<std::pair<std::string, std::string>>{
                          {"relations", "relation"}, {"fields", "relation"}, {"fields", "field"}}));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((dir / "metadata.xml").c_str()));
  std::vector<std::string> rels, flds;
  for (const pugi::xml_node rel : doc.document_element().children("rel")) rels.push_back(rel.attribute("RName").value());
  for (const pugi::xml_node fld : doc.document_element().children("fld")) flds.push_back(fld.attribute("FName").value());
  EXPECT_EQ(rels, std::vector<std::string>{"T"});
  EXPECT_EQ(flds, std::vector<std::string>{"A"});
  EXPECT_EQ(run.sealed.size(), 1u);
}

// A folder used before: the regular files of RDBFORMATS/ go, so no stale descriptor is sealed;
// links and sub-folders there stay, and nothing is written through a link: a descriptor whose name
// a link stands at is a failing row.
TEST_F(LiveSnapshotServer, AFolderUsedBeforeKeepsNoStaleDescriptor) {
  const std::string path = MakeDatabase("snapshot_reused", 3, "NONE");
  RunStatements(path, {"CREATE TABLE T (A INTEGER)"});
  std::set<std::string> descriptors;
  for (const auto& row : Rows(path, "select RDB$RELATION_ID, RDB$FORMAT, RDB$DESCRIPTOR from RDB$FORMATS"))
    if (row[2] != "NULL" && !row[2].empty()) descriptors.insert(row[0] + "-" + row[1] + ".blob");
  ASSERT_FALSE(descriptors.empty());
  const std::string linkedName = *descriptors.begin();
  Connect(path);
  const test::TempDir dir;
  std::ofstream(dir / "outside.blob", std::ios::binary) << "kept";
  const fs::path folder = dir / "snapshot";
  const fs::path formats = folder / "RDBFORMATS";
  fs::create_directories(formats / "sub");
  std::ofstream(formats / "999-1.blob", std::ios::binary) << "stale";
  fs::create_symlink(dir / "outside.blob", formats / linkedName);
  const SnapshotRun run = Snapshot(folder);
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_NE(run.boxes[0].find("Can't store part of the rdb$format metadata!"), std::string::npos) << run.boxes[0];
  EXPECT_NE(run.boxes[0].find(linkedName + "\" is a link"), std::string::npos) << run.boxes[0];
  descriptors.insert("sub");
  EXPECT_EQ(Entries(formats), descriptors);
  EXPECT_TRUE(fs::is_symlink(formats / linkedName));
  EXPECT_EQ(ReadText(dir / "outside.blob"), "kept");
  EXPECT_TRUE(SnapshotSealHolds(folder.string()));

  // RDBFORMATS itself a link: a failure of the whole, and the folder it points at is untouched.
  const fs::path linked = dir / "linked";
  fs::create_directories(linked);
  fs::create_directories(dir / "elsewhere");
  std::ofstream(dir / "elsewhere" / "1-1.blob", std::ios::binary) << "other";
  fs::create_directory_symlink(dir / "elsewhere", linked / "RDBFORMATS");
  const SnapshotRun refused = Snapshot(linked);
  ASSERT_TRUE(refused.error);
  EXPECT_NE(refused.error->find("is a link"), std::string::npos) << *refused.error;
  EXPECT_EQ(Entries(dir / "elsewhere"), std::set<std::string>{"1-1.blob"});
  EXPECT_EQ(ReadText(dir / "elsewhere" / "1-1.blob"), "other");
  EXPECT_TRUE(refused.sealed.empty());
}

// A failure of the whole raises the snapshot's text and leaves the folder unsealed; metadata.xml is
// saved when the failure came after it was begun.
TEST_F(LiveSnapshotServer, AFailureOfTheWholeRaisesAndLeavesNoSeal) {
  const std::string path = MakeDatabase("snapshot_failure", 3, "NONE");
  RunStatements(path, {"CREATE TABLE T (A INTEGER)", "CREATE SEQUENCE G"});
  Connect(path);
  const std::string head = connection_.Params().database + ": TDBMDExtractor.Extract failed:\r\n";

  // generators.sql cannot be created: a folder of that name stands in the way. The seal the folder
  // had before goes.
  const test::TempDir dir;
  fs::create_directories(dir / "generators.sql");
  SealSnapshotFolder(dir.Path().string());
  ASSERT_TRUE(SnapshotSealHolds(dir.Path().string()));
  const SnapshotRun late = Snapshot(dir.Path());
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error->substr(0, head.size()), head) << *late.error;
  EXPECT_NE(late.error->find("generators.sql"), std::string::npos) << *late.error;
  EXPECT_EQ(late.path, (dir / "metadata.xml").string());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((dir / "metadata.xml").c_str()));
  EXPECT_EQ(doc.document_element().select_nodes("rel").size(), 1u);
  EXPECT_EQ(doc.document_element().select_nodes("gen").size(), 1u);
  EXPECT_TRUE(late.sealed.empty());
  EXPECT_FALSE(fs::exists(dir / "hash.xml"));
  EXPECT_FALSE(fs::exists(dir / "metadata.prt"));
  EXPECT_FALSE(SnapshotSealHolds(dir.Path().string()));

  // A transaction that has ended: the first query fails, before metadata.xml is begun.
  const test::TempDir early;
  TFbTransaction ended(connection_.Attachment(), ReadOnlyTransactionParams());
  ended.Commit();
  TDBMDExtractor extractor(early.Path().string(), connection_.Params().database, SnapshotSourceOf(connection_, ended));
  bool sealed = false;
  extractor.SetSealer([&](const std::string&) { sealed = true; });
  std::string written = "stale";
  try {
    extractor.Extract(written);
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, head.size()), head) << e.what();
  }
  EXPECT_EQ(written, "");
  EXPECT_FALSE(sealed);
  EXPECT_EQ(ReadText(early / "database.txt"), connection_.Params().database);
  EXPECT_FALSE(fs::exists(early / "metadata.xml"));
  EXPECT_FALSE(fs::exists(early / "hash.xml"));

  // An exception that is not a standard one (here the sealer's) is wrapped the same way.
  const test::TempDir odd;
  TFbTransaction live(connection_.Attachment(), ReadOnlyTransactionParams());
  TDBMDExtractor unknown(odd.Path().string(), connection_.Params().database, SnapshotSourceOf(connection_, live));
  unknown.SetSealer([](const std::string&) { throw 42; });
  try {
    unknown.Extract(written);
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    const std::string unknownHead = head + "unknown exception\r\n";
    EXPECT_EQ(std::string(e.what()).substr(0, unknownHead.size()), unknownHead) << e.what();
  }

  // No folder: nothing is written anywhere, neither in the working folder nor at the root.
  const fs::path here = fs::current_path();
  const std::set<std::string> hereBefore = Entries(here), rootBefore = Entries("/");
  TDBMDExtractor nowhere("", connection_.Params().database, SnapshotSourceOf(connection_, ended));
  written = "stale";
  EXPECT_THROW(nowhere.Extract(written), std::runtime_error);
  EXPECT_EQ(written, "");
  EXPECT_EQ(Entries(here), hereBefore);
  EXPECT_EQ(Entries("/"), rootBefore);
}

// No file of a snapshot holds a password, neither the owner's nor the plain user's.
TEST_F(LiveSnapshotServer, NoFileHoldsThePassword) {
  const std::string path = MakeDatabase("snapshot_password", 3, "NONE");
  RunStatements(path, {"CREATE TABLE T (A INTEGER, B VARCHAR(10))", "CREATE SEQUENCE G",
                       "GRANT USAGE ON SEQUENCE G TO " + server_->user2});
  for (const bool plainUser : {false, true}) {
    Connect(path, plainUser);
    const test::TempDir dir;
    const SnapshotRun run = Snapshot(dir.Path());
    ASSERT_FALSE(run.error) << *run.error;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string bytes = ReadText(entry.path());
      EXPECT_EQ(bytes.find(server_->password), std::string::npos) << entry.path();
      EXPECT_EQ(bytes.find(server_->password2), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 4u);
  }
}

TEST(SnapshotFolder, IsNamedByTheLocalTimeToTheMillisecond) {
  EXPECT_EQ(SnapshotFolderName({2026, 12, 18, 1, 2, 3, 45}), "2026.12.18_01h02m03s045ms");
  EXPECT_EQ(SnapshotFolderName({987, 1, 2, 23, 59, 60, 999}), "0987.01.02_23h59m60s999ms");
}

TEST(SnapshotFolder, CallsInOneSecondGiveFoldersOfTheirOwn) {
  const test::TempDir dir;
  std::set<std::string> made;
  for (int i = 0; i < 5; ++i) {
    const std::string folder = MakeSnapshotFolder(dir.Path().string());
    ASSERT_TRUE(folder.ends_with("/")) << folder;
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), dir.Path());
    EXPECT_TRUE(std::regex_match(fs::path(folder).parent_path().filename().string(),
                                 std::regex(R"(\d{4}\.\d\d\.\d\d_\d\dh\d\dm\d\ds\d{3}ms(_\d+)?)")))
        << folder;
    made.insert(folder);
  }
  EXPECT_EQ(made.size(), 5u);
  EXPECT_EQ(Entries(dir.Path()).size(), 5u);
}

// A name that anything stands at already (a folder, a file, a link) is never taken: the next suffix is.
TEST(SnapshotFolder, ATakenNameGoesToTheNextSuffix) {
  const TSystemTime time{2026, 12, 18, 1, 2, 3, 45};
  const std::string name = "2026.12.18_01h02m03s045ms";
  struct TakenCase {
    const char* what;
    std::vector<std::string> taken;  // names made as below before the call
    bool asFile;
    std::string expected;
  };
  const std::vector<TakenCase> cases{
      {"free", {}, false, name},
      {"folder", {name}, false, name + "_2"},
      {"file", {name}, true, name + "_2"},
      {"two files", {name, name + "_2"}, true, name + "_3"},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    for (const std::string& taken : c.taken) {
      if (c.asFile) std::ofstream(dir / taken, std::ios::binary) << "taken";
      else fs::create_directory(dir / taken);
    }
    const std::string folder = MakeSnapshotFolder(dir.Path().string(), time);
    EXPECT_EQ(folder, (dir / c.expected).string() + "/");
    EXPECT_TRUE(fs::is_directory(folder));
    // What stood there is left as it was.
    for (const std::string& taken : c.taken) {
      if (c.asFile) EXPECT_EQ(ReadText(dir / taken), "taken") << taken;
      else EXPECT_TRUE(fs::is_empty(dir / taken)) << taken;
    }
  }
  // A link whose target is missing stands at the name too.
  const test::TempDir dir;
  fs::create_symlink(dir / "missing", dir / name);
  EXPECT_EQ(MakeSnapshotFolder(dir.Path().string(), time), (dir / (name + "_2")).string() + "/");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace tolvenik::extractor
