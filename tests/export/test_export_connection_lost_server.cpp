// The connection to the target goes away while a relation is exported (the server ends the
// attachment): the relation ends at once, the rows the server rolled back do not count, and the
// log says so; nothing hangs and the export of the next relation is not tried on the dead line.
#include <gtest/gtest.h>

#include <functional>

#include "TestDatabase.h"
#include "TestServer.h"
#include "TestTargetDatabases.h"
#include "uData.h"
#include "uHighestDBStructure.h"
#include "uTableExport.h"

namespace tolvenik {
namespace {

using fbclient::TFbAttachment;
using fbclient::TFbStatement;
using fbclient::TFbTransaction;

// A host whose message pump runs the test's step (the export pumps once it has run 500 ms).
class PumpingHost final : public test::RecordingHost {
public:
  void ProcessMessages() override {
    if (pump) pump();
  }
  std::function<void()> pump;
};

class ExportConnectionLostServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override { TOLVENIK_REQUIRE_SERVER(server_); }
  void TearDown() override {
    data_.Disconnect();
    if (server_) DropCreated();
  }

  test::RecordingLog log_;
  PumpingHost host_;
  test::ScriptedUi ui_;
  ScopedEngineServices services_{&log_, &host_, &ui_};
  TdmData data_;
};

TEST_F(ExportConnectionLostServer, TheRelationEndsAndItsUncommittedRowsDoNotCount) {
  TOLVENIK_REQUIRE_TESTDATA("ibxe-1k-employee.ib");
  const test::TempDir dir;
  auto lowest = test::OpenLowest({dir.CopyTestFile("ibxe-1k-employee.ib").string()});
  THighestDBStructure highest(lowest.get());
  (void)highest.GetRelationFieldsList();  // names the columns of the DDL
  int32_t relationId = -1;
  for (const auto* record : highest.GetRelationsHelper().Records())
    if (record->GetRelationName() == "SALARY_HISTORY") relationId = record->GetRelationID();
  ASSERT_GE(relationId, 0);
  TTableExtractor& table = highest.GetTableExtractor(relationId, kRecordKindNormal);
  const auto pages = static_cast<int64_t>(table.DataPageCount());
  ASSERT_GE(pages, 2) << "the relation must span pages for the pump to run between them";
  const TExportRelation relation{"SALARY_HISTORY", relationId,
                                 static_cast<int32_t>(table.NewestFormat()->StorableFieldCount()), pages};
  std::string ddl;
  highest.ExtractSQLForRelation(relationId, relation.name, ddl, kRecordKindNormal, true, 0);

  const std::string path = MakeDatabase("lost", 3, "NONE");
  RunStatements(path, {ddl, "create generator G_FIRST",
                       // The first row waits 700 ms, so that the export pumps messages at the next page.
                       "create trigger T_WAIT for SALARY_HISTORY before insert as "
                       "declare started timestamp; begin "
                       "if (gen_id(G_FIRST, 1) = 1) then begin "
                       "started = cast('now' as timestamp); "
                       "while (datediff(millisecond from started to cast('now' as timestamp)) < 700) do started = started; "
                       "end end"});
  data_.ExportDataBase().Connect(TargetParams(path));

  bool killed = false;
  host_.pump = [&] {
    if (killed) return;
    killed = true;
    // The server ends every other attachment of the database: the export's.
    TFbAttachment admin = TFbAttachment::Attach(Client(path));
    TFbTransaction transaction(admin);
    TFbStatement kill(transaction, "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    kill.Execute();
    transaction.Commit();
  };

  const TStopFlag stop{false};
  const int rows = ExportTableData(data_, {&highest, kRecordKindNormal}, relation, relation.name, stop, 1, true, "1000");

  ASSERT_TRUE(killed) << "the pump never ran";
  EXPECT_EQ(rows, -1) << "no row was committed before the connection went";
  EXPECT_TRUE(log_.HasContaining("ExportError", "were not committed")) << "the lost rows are named";
  EXPECT_TRUE(log_.HasContaining("ExportError", "SALARY_HISTORY RelID=" + std::to_string(relationId) + ": "))
      << "the relation's end is logged with its name";
  EXPECT_TRUE(log_.HasContaining("ExportInfo", "(from RelID:" + std::to_string(relationId) + ") 0 records has been added"))
      << "the summary counts only committed rows";
  // One error per record would mean the loop went on over the dead connection.
  EXPECT_EQ(log_.Count("ExportError"), 2u);
}

}  // namespace
}  // namespace tolvenik
