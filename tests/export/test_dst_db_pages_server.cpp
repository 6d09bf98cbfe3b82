// The pages of the "Destination database" tab against the private Firebird 3 server: the store's
// rows of a small schema after a log-in (which rescans), some switching and a few rows set by
// statements, shown as words, colours and fonts with their hints; the pop-ups per kind and status;
// every action reaching its entry point with its box; the status bars; a sort by a column title
// that keeps the row; the clipboard; the two views of the external functions and the sequences.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "uData.h"
#include "ufrDstDBPages.h"

namespace tolvenik::exportui {
namespace {

// Each test gets its own database built from the schema below; the fixture logs the data module in
// to it, and the grids, status bars and pop-ups under test read their rows from that module.
// Widgets, menus and actions are reached by object name, and boxes are read from a scripted prompt
// list. Statements sent straight to the store table show up in the pages after a refresh, while
// commands run through the module or the pages show at once. Row numbers hold only until the rows
// are read again, so tests look rows up by name just before they use them.
const std::vector<std::string> kSchema = {
    "create domain D_NN integer not null",
    "create domain D_CHK integer check (value > 0)",
    "create table MASTER (ID integer not null primary key, CODE integer not null)",
    "create table DETAIL (ID integer not null primary key, MASTER_ID integer, A integer, N D_NN, C D_CHK, "
    "constraint FK_DM foreign key (MASTER_ID) references MASTER (ID), constraint CK_A1 check (A > 1), "
    "constraint CK_A2 check (A > 2), constraint CK_A3 check (A > 3), constraint CK_A4 check (A > 4), "
    "constraint CK_A5 check (A > 5), constraint UQ_A unique (A))",
    "create descending index IX_DESC on DETAIL (C)",
    "create unique index UX_CODE on MASTER (CODE)",
    "create trigger TR_D for DETAIL before insert as begin new.N = 1; end",
    "create generator G_ONE",
    "set generator G_ONE to 42",
    // Declared only: the module need not exist for the views.
    "declare external function NO_FN_A integer returns integer by value entry_point 'entry_a' module_name 'no_such_module'",
    "declare external function NO_FN_B integer returns integer by value entry_point 'entry_b' module_name 'no_such_module'",
    "declare external function NO_FN_C integer returns integer by value entry_point 'entry_c' module_name 'other_module'",
};

class DstDBPagesServer : public test::EngineFixture, public test::TargetDatabases {
protected:
  // The schema must be in place before the log-in, since the scan made there fills the store the
  // tests read. The pages are built before it and so also have to follow a module that gets its
  // rows later.
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    path_ = MakeDatabase("pages", 3, "UTF8");
    RunStatements(path_, kSchema);
    // The lambda reads quote_ when it is called, so the pages see the value assigned after the
    // log-in although they are built before it.
    pages_ = std::make_unique<TfrDstDBPages>(data_, [this] { return quote_; });
    pages_->resize(1100, 420);
    // A local takes part in the log-in and is copied to quote_ afterwards; when the log-in fails,
    // the assertion leaves SetUp first and quote_ keeps its initial true.
    bool quote = false;
    const TTargetParams params = TargetParams(path_);
    ASSERT_TRUE(data_.LoginToDatabase(
        [params](TTargetConnection& connection, const TTargetRequest&) { connection.Connect(params); }, 3, "UTF8", quote,
        true, 0, {}));
    quote_ = quote;
  }

  // The order matters: the pages were built on data_ and go first, then the connection is closed,
  // and only then are the databases dropped. GoogleTest calls this even after a SetUp that ended
  // early, hence the test of server_.
  void TearDown() override {
    pages_.reset();
    data_.Disconnect();
    if (server_) DropCreated();
  }

  // Looks among all descendants of the pages, by type as well as name. A miss records a failure
  // with the name and returns null, so a widget or action renamed in the pages must be renamed in
  // these tests too.
  template <typename T>
  T* Find(const char* name) {
    T* found = pages_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // The grid's row of an object (the grid's rows are the list's rows).
  int RowOf(TConstraintKind kind, const std::string& name) {
    // Compares whole store values, so the name must match exactly, without padding or a change of
    // case. The number found is good until the next sort or refresh.
    const TStoreDataSet& rows = data_.StoreDataSet(kind);
    for (int row = 0; row < rows.RowCount(); ++row)
      if (rows.Value(row, "RDB$CONSTRAINT_NAME") == TStoreValue{name}) return row;
    // An unknown name fails the test without ending it; row 0 is handed back so that the caller
    // has a number to go on with.
    ADD_FAILURE() << "no row " << name;
    return 0;
  }

  // Finds a column by its shown title, so the tests do not depend on the order of the columns. The
  // whole title must match: "Check" does not find "Check for Inconsistent Items Error".
  static int ColumnOf(QTableView* grid, const QString& title) {
    for (int column = 0; column < grid->model()->columnCount(); ++column)
      if (grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == title) return column;
    ADD_FAILURE() << "no column " << title.toStdString();
    return 0;
  }

  // Puts the grid on the object's row and opens its pop-up as a right click would (built, not shown);
  // the texts of the visible items.
  QStringList Popup(const char* grid, const char* menu, TConstraintKind kind, const std::string& name) {
    auto* view = Find<QTableView>(grid);
    // The row has to be current before the signal below, because the item texts and their
    // visibility are worked out from the current row.
    view->setCurrentIndex(view->model()->index(RowOf(kind, name), 1));
    auto* popup = Find<QMenu>(menu);
    // Emitting the signal runs the handlers that prepare the menu without opening a window that
    // would wait for a click.
    emit popup->aboutToShow();
    QStringList shown;
    // Hidden and disabled items count as not offered. What is left keeps the menu's order, so the
    // expected lists check the order too; an entry reads like "pmDisableCheck=Deactivate CK_A1".
    for (QAction* item : popup->actions())
      if (item->isVisible() && !item->isSeparator() && item->isEnabled()) shown << item->objectName() + "=" + item->text();
    return shown;
  }

  // The slots run before trigger returns, so a test can check the outcome on its next line.
  void Trigger(const char* name) { Find<QAction>(name)->trigger(); }

  // The labels are numbered from 0 within their status bar. On the checks' bar the even panels
  // hold captions and the odd ones values: 0 is "Active/Inactive:", 1 is for example "3/2", 2 is
  // "Inconsistent:" and 3 the number found.
  QString Panel(const char* statusBar, int panel) {
    return Find<QStatusBar>(statusBar)->findChild<QLabel*>(QStringLiteral("panel%1").arg(panel))->text();
  }

  std::string path_;
  TdmData data_;
  bool quote_ = true;
  // Boxes raised by the pages end up in its messages, with text, caption, icon and owner flag,
  // where the tests read them.
  test::ScriptedPrompts prompts_;
  std::unique_ptr<TfrDstDBPages> pages_;
};

// Stored codes become words; CR LF a blank; a missing external function is named; the row's colour
// follows its last errors and its font its status; a temporary index is named in the cell and hint.
TEST_F(DstDBPagesServer, CellsShowWordsColoursAndFonts) {
  // A real switch, which leaves status 2 in the row. The other states wanted here are written into
  // the store by the statements that follow.
  ASSERT_EQ(data_.DeactivateConstraint(TConstraintKind::Check, quote_, "CK_A2"), 0);
  RunStatements(path_, {
      "update VANTORELL$SC$001 set STATUS = 1, INDEXREF = 7 where RDB$CONSTRAINT_NAME = 'FK_DM'",
      "update VANTORELL$SC$001 set INTEGERRORMESSAGE = 'first' || ascii_char(13) || ascii_char(10) || 'second', "
      "RDB$SOURCE = 'check (A > 1)' || ascii_char(13) || ascii_char(10) || 'or not' where RDB$CONSTRAINT_NAME = 'CK_A1'",
      "update VANTORELL$SC$001 set INCONSISTENTITEMS = -1 where RDB$CONSTRAINT_NAME in ('CK_A3', 'UX_CODE')",
      "update VANTORELL$SC$001 set COUNTERRORMESSAGE = 'count failed' || ascii_char(13) || ascii_char(10) || "
      "'module name or entrypoint could not be found.' where RDB$CONSTRAINT_NAME = 'CK_A4'",
      "update VANTORELL$SC$001 set INCONSISTENTITEMS = 5 where RDB$CONSTRAINT_NAME = 'IX_DESC'",
  });
  // The statements changed the table behind the module's back; its data sets, and with them the
  // grids, take up the new values here.
  data_.Refresh();

  // The font follows the row's status in the store: 0 plain, 1 italic, 2 bold. It applies to the
  // row and not just the status cell, as the TempIndex case of FK_DM shows.
  enum Look { Plain, Italic, Bold };
  struct Case {
    const char* grid;
    TConstraintKind kind;
    const char* name;
    const char* title;
    const char* text;
    QColor colour;  // invalid: the grid's own
    Look look;
    const char* hint;  // null: the text
  };
  const QColor red(Qt::red), fuchsia(255, 0, 255), none;
  // The text is the shown form and the hint mostly the stored one: status 2 reads "Deactivated"
  // with the hint "2". INDEXREF 7 becomes VANTORELL$TEMPFK_7. The message of CK_A4 says that a
  // module or entry point was not found, so it gets a prefix and fuchsia where CK_A1 gets red. A
  // stored -1 reads "Unknown", but the 5 of IX_DESC shows as an empty cell because that index is
  // not unique.
  const Case cases[] = {
      {"dbgChecks", TConstraintKind::Check, "CK_A5", "Status", "Active", none, Plain, "0"},
      {"dbgChecks", TConstraintKind::Check, "CK_A2", "Status", "Deactivated", none, Bold, "2"},
      {"dbgForeignKeys", TConstraintKind::ForeignKey, "FK_DM", "Status", "Inactive", none, Italic, "1"},
      {"dbgForeignKeys", TConstraintKind::ForeignKey, "FK_DM", "TempIndex", "VANTORELL$TEMPFK_7", none, Italic,
       "Temp index: VANTORELL$TEMPFK_7"},
      {"dbgChecks", TConstraintKind::Check, "CK_A3", "Inconsistent Items", "Unknown", none, Plain, "-1"},
      {"dbgChecks", TConstraintKind::Check, "CK_A1", "Last Integrity Error", "first second", red, Plain,
       "first\r\nsecond"},
      {"dbgChecks", TConstraintKind::Check, "CK_A1", "Check", "check (A > 1) or not", red, Plain, "check (A > 1)\r\nor not"},
      {"dbgChecks", TConstraintKind::Check, "CK_A4", "Check for Inconsistent Items Error",
       "External UDF not found! count failed module name or entrypoint could not be found.", fuchsia, Plain,
       "count failed\r\nmodule name or entrypoint could not be found."},
      {"dbgDomains", TConstraintKind::Domain, "D_NN", "Not Null", "NOT NULL", none, Plain, "1"},
      {"dbgDomains", TConstraintKind::Domain, "D_CHK", "Not Null", "", none, Plain, ""},
      {"dbgIndices", TConstraintKind::Index, "UX_CODE", "Unique", "Unique", none, Plain, "1"},
      {"dbgIndices", TConstraintKind::Index, "UX_CODE", "Type", "Asc", none, Plain, "0"},
      {"dbgIndices", TConstraintKind::Index, "UX_CODE", "Inconsistent Items", "Unknown", none, Plain, "-1"},
      {"dbgIndices", TConstraintKind::Index, "IX_DESC", "Type", "Desc", none, Plain, "1"},
      {"dbgIndices", TConstraintKind::Index, "IX_DESC", "Unique", "", none, Plain, "0"},
      {"dbgIndices", TConstraintKind::Index, "IX_DESC", "Inconsistent Items", "", none, Plain, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.title);
    auto* grid = Find<QTableView>(c.grid);
    const QModelIndex cell = grid->model()->index(RowOf(c.kind, c.name), ColumnOf(grid, QLatin1String(c.title)));
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QLatin1String(c.text));
    // A cell without a colour of its own gives an empty variant, which converts to an invalid
    // QColor and so equals none.
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), c.colour);
    const QFont font = cell.data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(font.italic(), c.look == Italic);
    EXPECT_EQ(font.bold(), c.look == Bold);
    const QString hint = cell.data(Qt::ToolTipRole).toString();
    EXPECT_EQ(hint, QLatin1String(c.hint));
  }
  EXPECT_TRUE(Find<QTableView>("dbgNulls")->isColumnHidden(1)) << "the constraint name of a not-null row";
}

// The pop-up offers per kind and status only what applies, each item naming its object.
TEST_F(DstDBPagesServer, PopupsOfferWhatTheRowAllows) {
  RunStatements(path_, {"update VANTORELL$SC$001 set STATUS = 1 where RDB$CONSTRAINT_NAME = 'FK_DM'"});
  data_.Refresh();
  // No refresh follows this call: a switch made through the module updates its rows itself, unlike
  // the statement above.
  ASSERT_EQ(data_.DeactivateConstraint(TConstraintKind::Check, quote_, "CK_A2"), 0);
  struct Case {
    const char* grid;
    const char* menu;
    TConstraintKind kind;
    const char* name;
    QStringList items;
  };
  // FK_DM has status 1 and is offered neither activation nor deactivation; its empty INDEXREF
  // brings the item that creates an index. CK_A1 is active and can be deactivated, CK_A2 has
  // status 2 and can be activated. Counting and deleting need something a row can violate, so the
  // plain index IX_DESC and the trigger lack both items while the unique UX_CODE has them.
  const Case cases[] = {
      {"dbgForeignKeys", "pmFK", TConstraintKind::ForeignKey, "FK_DM",
       {"pmCountFK=Count inconsistent items for FK_DM", "pmDeleteFK=Delete inconsistent items for FK_DM",
        "pmCreateIndexFK=Emulate FK_DM by index on DETAIL (MASTER_ID)", "pmCopyFKToClipboard=Copy to clipboard"}},
      {"dbgChecks", "pmChecks", TConstraintKind::Check, "CK_A1",
       {"pmDisableCheck=Deactivate CK_A1", "pmCountCheck=count inconsistent items for CK_A1",
        "pmDeleteCheck=delete inconsistent items for CK_A1", "pmCopyCheckToClipboard=Copy to clipboard"}},
      {"dbgChecks", "pmChecks", TConstraintKind::Check, "CK_A2",
       {"pmEnableCheck=Activate CK_A2", "pmCountCheck=count inconsistent items for CK_A2",
        "pmDeleteCheck=delete inconsistent items for CK_A2", "pmCopyCheckToClipboard=Copy to clipboard"}},
      {"dbgIndices", "pmIndices", TConstraintKind::Index, "IX_DESC",
       {"pmDisableIndex=Deactivate IX_DESC", "pmCopyIndexToClipboard=Copy to clipboard"}},
      {"dbgIndices", "pmIndices", TConstraintKind::Index, "UX_CODE",
       {"pmDisableIndex=Deactivate UX_CODE", "pmCountUniqueIIIndices=count inconsistent items for UX_CODE",
        "pmDeleteUniqueIIIndices=delete inconsistent items for UX_CODE", "pmCopyIndexToClipboard=Copy to clipboard"}},
      {"dbgTriggers", "pmTriggers", TConstraintKind::Trigger, "TR_D",
       {"pmDisableTrigger=Deactivate TR_D", "pmCopyTriggerToClipboard=Copy to clipboard"}},
      {"dbgDomains", "pmDomains", TConstraintKind::Domain, "D_CHK",
       {"pmDisableDomainCnstr=Deactivate D_CHK", "pmCountDomainCnstrII=count inconsistent items for D_CHK",
        "pmDeleteDomainCnstrII=delete inconsistent items for D_CHK", "pmCopyDomainToClipboard=Copy to clipboard"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Popup(c.grid, c.menu, c.kind, c.name), c.items);
  }
  // A row with its temporary index offers to remove it instead.
  RunStatements(path_, {"update VANTORELL$SC$001 set INDEXREF = 3 where RDB$CONSTRAINT_NAME = 'FK_DM'"});
  // With INDEXREF filled the key counts as emulated, and the create item gives way to the remove
  // item. Only that one entry is looked for, not the whole list.
  data_.Refresh();
  EXPECT_TRUE(Popup("dbgForeignKeys", "pmFK", TConstraintKind::ForeignKey, "FK_DM")
                  .contains("pmDeleteIndexOfPK=Remove emulation index for  FK_DM by index on DETAIL (MASTER_ID)"));
  // Without rows only nothing is offered.
  data_.Disconnect();
  // The signal is sent directly because Popup first looks for a row by name, and after the
  // disconnect there is none.
  emit Find<QMenu>("pmChecks")->aboutToShow();
  for (QAction* item : Find<QMenu>("pmChecks")->actions()) EXPECT_FALSE(item->isVisible() && !item->isSeparator());
}

// Every command reaches its entry point (the store shows it) and shows its box; the status bar
// follows; a count that fails says so; a rescan shows nothing.
TEST_F(DstDBPagesServer, CommandsRunTheirEntryPointsAndShowTheirBoxes) {
  // Does what a right click on the row would: makes it current, then lets the grid's own menu
  // prepare its items, so the command triggered next acts on this row.
  auto select = [this](const char* grid, TConstraintKind kind, const char* name) {
    auto* view = Find<QTableView>(grid);
    view->setCurrentIndex(view->model()->index(RowOf(kind, name), 1));
    emit view->findChild<QMenu*>()->aboutToShow();
  };
  // std::get throws when STATUS holds something other than an integer, so an empty status fails
  // the test instead of passing for 0.
  auto status = [this](TConstraintKind kind, const char* name) {
    return std::get<std::int64_t>(data_.StoreDataSet(kind).Value(RowOf(kind, name), "STATUS"));
  };
  // Returns the value as it is, without unpacking, because an empty one is a result here: it
  // equals TStoreValue{} and means that the key has no temporary index.
  auto indexRef = [this](const char* name) {
    return data_.StoreDataSet(TConstraintKind::ForeignKey).Value(RowOf(TConstraintKind::ForeignKey, name), "INDEXREF");
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    const char* box;  // null: no box
    std::function<void()> check;
  };
  // The steps share one database and build on each other, so their order is fixed. With CK_A4 and
  // CK_A5 off, a row with A = 4 can be inserted: it meets A > 1 to A > 3 but neither A > 4 nor A >
  // 5. Counting CK_A4 thus finds 1 and counting all checks brings the total to 2. Deleting the row
  // for CK_A4 also removes it for CK_A5, so the total falls to 0 and CK_A4 can be activated again.
  const std::vector<Step> steps = {
      {"deactivate one", [&] { select("dbgChecks", TConstraintKind::Check, "CK_A5"); Trigger("pmDisableCheck"); }, "Done!",
       [&] { EXPECT_EQ(status(TConstraintKind::Check, "CK_A5"), 2); }},
      {"deactivate another", [&] { select("dbgChecks", TConstraintKind::Check, "CK_A4"); Trigger("pmDisableCheck"); },
       "Done!", [&] {
         // Two of the five checks are off by now, hence "3/2", and nothing has been counted yet.
         // The triggers' bar leaves its last panel empty, as a trigger has no inconsistent items
         // to count.
         EXPECT_EQ(Panel("sbTotalChecks", 1), "3/2");
         EXPECT_EQ(Panel("sbTotalChecks", 3), "0");
         EXPECT_EQ(Panel("sbTotalChecks", 0), "Active/Inactive:");
         EXPECT_EQ(Panel("sbTotalChecks", 2), "Inconsistent:");
         EXPECT_EQ(Panel("sbTriggers", 3), "");
         EXPECT_EQ(Panel("sbTotalForeignKeys", 1), "1/0");
       }},
      {"a violating row", [&] { RunStatements(path_, {"insert into DETAIL (ID, A, N) values (1, 4, 1)"}); }, nullptr, {}},
      {"count one", [&] { select("dbgChecks", TConstraintKind::Check, "CK_A4"); Trigger("pmCountCheck"); },
       "Found 1 records.", [&] { EXPECT_EQ(Panel("sbTotalChecks", 3), "1"); }},
      {"count all", [&] { Trigger("acCountIIChecks"); }, "Done!",
       [&] { EXPECT_EQ(Panel("sbTotalChecks", 3), "2") << "the row violates CK_A4 and CK_A5"; }},
      {"delete one", [&] { select("dbgChecks", TConstraintKind::Check, "CK_A4"); Trigger("pmDeleteCheck"); },
       "Deleted 1 records.", [&] { EXPECT_EQ(Panel("sbTotalChecks", 3), "0"); }},
      {"activate one", [&] { select("dbgChecks", TConstraintKind::Check, "CK_A4"); Trigger("pmEnableCheck"); }, "Done!",
       [&] { EXPECT_EQ(status(TConstraintKind::Check, "CK_A4"), 0); }},
      {"a failing count",
       [&] {
         // Only the condition kept in the store is changed, to a column DETAIL does not have, so
         // the count made from it fails while the constraint in the database stays as it was.
         RunStatements(path_, {"update VANTORELL$SC$001 set RDB$SOURCE = 'check (NO_SUCH_COLUMN > 0)' where "
                               "RDB$CONSTRAINT_NAME = 'CK_A3'"});
         data_.Refresh();
         select("dbgChecks", TConstraintKind::Check, "CK_A3");
         Trigger("pmCountCheck");
       },
       "Can't found inconsistent records. See error message for details.",
       [&] {
         // Puts the real condition back, since the later steps that switch and delete for all
         // checks include CK_A3.
         RunStatements(path_, {"update VANTORELL$SC$001 set RDB$SOURCE = 'check (A > 3)' where RDB$CONSTRAINT_NAME = "
                               "'CK_A3'"});
         data_.Refresh();
       }},
      {"deactivate all", [&] { Trigger("acDisableAllChecks"); }, "Done!",
       [&] { EXPECT_EQ(Panel("sbTotalChecks", 1), "0/5"); }},
      {"two violating rows",
       [&] { RunStatements(path_, {"insert into DETAIL (ID, A, N) values (2, 0, 1)", "insert into DETAIL (ID, A, N) values (3, 1, 1)"}); }, nullptr, {}},
      {"delete all", [&] { Trigger("acDeleteAllIICheck"); }, "Deleted 2 records.", {}},
      {"activate all", [&] { Trigger("acEnableAllChecks"); }, "Done!", [&] { EXPECT_EQ(Panel("sbTotalChecks", 1), "5/0"); }},
      {"rescan", [&] { Trigger("acRescanChecks"); }, nullptr, {}},
      {"deactivate a key", [&] { select("dbgForeignKeys", TConstraintKind::ForeignKey, "FK_DM"); Trigger("pmDisableFK"); },
       "Done!", [&] { EXPECT_EQ(status(TConstraintKind::ForeignKey, "FK_DM"), 2); }},
      {"emulate", [&] { select("dbgForeignKeys", TConstraintKind::ForeignKey, "FK_DM"); Trigger("pmCreateIndexFK"); },
       "Done!", [&] { EXPECT_NE(indexRef("FK_DM"), TStoreValue{}); }},
      {"remove emulation",
       [&] { select("dbgForeignKeys", TConstraintKind::ForeignKey, "FK_DM"); Trigger("pmDeleteIndexOfPK"); }, "Done!",
       [&] { EXPECT_EQ(indexRef("FK_DM"), TStoreValue{}); }},
      {"emulate all", [&] { Trigger("acDFKCreateIndexes"); }, "Done!", [&] { EXPECT_NE(indexRef("FK_DM"), TStoreValue{}); }},
      {"remove all", [&] { Trigger("acDFKDeleteIndexes"); }, "Done!", [&] { EXPECT_EQ(indexRef("FK_DM"), TStoreValue{}); }},
      {"activate a key", [&] { select("dbgForeignKeys", TConstraintKind::ForeignKey, "FK_DM"); Trigger("pmEnableFK"); },
       "Done!", [&] { EXPECT_EQ(status(TConstraintKind::ForeignKey, "FK_DM"), 0); }},
      {"deactivate all triggers", [&] { Trigger("acDisableAllTriggers"); }, "Done!",
       [&] { EXPECT_EQ(Panel("sbTriggers", 1), "0/1"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Emptied before each step, so the single box expected below can only come from this step.
    prompts_.messages.clear();
    step.run();
    if (step.box == nullptr) {
      EXPECT_TRUE(prompts_.messages.empty());
    } else {
      // Ends the whole test when the number of boxes is wrong, which also keeps the access to
      // messages[0] within range.
      ASSERT_EQ(prompts_.messages.size(), 1u);
      EXPECT_EQ(prompts_.messages[0].text, QLatin1String(step.box));
      EXPECT_EQ(prompts_.messages[0].caption, "Constraint cleanup");
      EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Warning);
      EXPECT_TRUE(prompts_.messages[0].owned);
    }
    // Runs after the step and its box have been checked; a few steps have no check, and calling an
    // empty std::function would throw.
    if (step.check) step.check();
    EXPECT_FALSE(pages_->IsBusy());
    // The grid shows the row the next command acts on.
    for (const auto& [grid, kind] : {std::pair{"dbgChecks", TConstraintKind::Check},
                                     std::pair{"dbgForeignKeys", TConstraintKind::ForeignKey}}) {
      // A negative number means that the data set has no current row, and then there is nothing to
      // compare with the grid.
      const int row = data_.StoreDataSet(kind).CurrentRow();
      if (row >= 0) {
        EXPECT_EQ(Find<QTableView>(grid)->currentIndex().row(), row) << grid;
      }
    }
  }
}

// Every kind's page reaches its own entry points: switching all objects of the kind off and on
// again moves all its rows to Deactivated and back, and its status bar follows.
TEST_F(DstDBPagesServer, EveryKindsPageSwitchesItsKind) {
  struct Case {
    TConstraintKind kind;
    const char* off;
    const char* on;
    const char* statusBar;
  };
  // Checks and foreign keys are switched in the steps of the previous test. Each kind here is
  // switched back on before the next one starts, so a case does not depend on those before it.
  const Case cases[] = {
      {TConstraintKind::NotNull, "acDisableAllNulls", "acEnableAllNulls", "sbTotalNulls"},
      {TConstraintKind::Unique, "acDisableAllUniques", "acEnableAllUniques", "sbTotalUniques"},
      {TConstraintKind::Index, "acDisableAllIndices", "acEnableAllIndices", "sbTotalIndices"},
      {TConstraintKind::Domain, "acDisableAllDomainsConstraints", "acEnableAllDomainsConstraints", "sbTotalDomains"},
      {TConstraintKind::Trigger, "acDisableAllTriggers", "acEnableAllTriggers", "sbTriggers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.off);
    // After the log-in all objects are active, so this is the number of all rows of the kind. It
    // must be above 0, or the comparisons below would hold without any switching. The one trigger,
    // for instance, gives "0/1" and then "1/0".
    const std::int64_t total = data_.CountActive(c.kind);
    ASSERT_GT(total, 0);
    Trigger(c.off);
    EXPECT_EQ(data_.CountDeactivated(c.kind), total);
    EXPECT_EQ(Panel(c.statusBar, 1), QStringLiteral("0/%1").arg(total));
    Trigger(c.on);
    EXPECT_EQ(data_.CountActive(c.kind), total);
    EXPECT_EQ(Panel(c.statusBar, 1), QStringLiteral("%1/0").arg(total));
  }
  EXPECT_EQ(log.Count("ExportError"), 0u);
}

// While an operation runs the pages' commands are off and a second one does not start; an
// all-objects action on a kind without rows does nothing.
TEST_F(DstDBPagesServer, OneOperationAtATime) {
  int starts = 0;
  // Called from inside the running operation, which lets the test look at the busy state and try a
  // second command in the middle of the first. The counter also proves that the expectations in
  // here were reached.
  pages_->OnOperationStarts = [&] {
    ++starts;
    EXPECT_TRUE(pages_->IsBusy());
    EXPECT_FALSE(Find<QAction>("acRescanChecks")->isEnabled());
    EXPECT_FALSE(Find<QAction>("pmCopyFKToClipboard")->isEnabled());
    Trigger("acDisableAllChecks");
  };
  Trigger("acCountIIChecks");
  EXPECT_EQ(starts, 1);
  // Had the nested command run, all five checks would be off and the text would be "0/5".
  EXPECT_EQ(data_.CountsText(TConstraintKind::Check), "5/0") << "the second action did not run";
  EXPECT_TRUE(Find<QAction>("acRescanChecks")->isEnabled());
  // The stored procedures have no rows: their actions find nothing.
  Trigger("acDisableAllStProcs");
  EXPECT_EQ(starts, 1);
  // The one box belongs to the count; the action on the kind without rows adds none.
  EXPECT_TRUE(prompts_.messages.size() == 1u);
  auto* tabs = Find<QTabWidget>("pcDstDB");
  const int stProcs = tabs->indexOf(Find<QWidget>("tsStProcs"));
  EXPECT_FALSE(tabs->isTabVisible(stProcs));
  EXPECT_FALSE(tabs->isTabEnabled(stProcs));
}

// A click on a column title reads the rows again in that column's order (ascending, then
// descending, then the default) and the selected row stays selected; copy takes the field's text.
TEST_F(DstDBPagesServer, SortByTitleKeepsTheRowAndCopyTakesTheCell) {
  auto* grid = Find<QTableView>("dbgChecks");
  const int nameColumn = ColumnOf(grid, "Constraint Name");
  // The row is chosen before sorting, so that its way through the new orders can be followed.
  grid->setCurrentIndex(grid->model()->index(RowOf(TConstraintKind::Check, "CK_A2"), nameColumn));
  auto names = [&] {
    QStringList list;
    for (int row = 0; row < grid->model()->rowCount(); ++row) list << grid->model()->index(row, nameColumn).data().toString();
    return list;
  };
  QHeaderView* header = grid->horizontalHeader();
  // Emitting the header's signal stands in for the mouse click. The first click on a column sorts
  // ascending, the second on the same column descending.
  emit header->sectionClicked(nameColumn);
  EXPECT_EQ(names(), (QStringList{"CK_A1", "CK_A2", "CK_A3", "CK_A4", "CK_A5"}));
  emit header->sectionClicked(nameColumn);
  EXPECT_EQ(names(), (QStringList{"CK_A5", "CK_A4", "CK_A3", "CK_A2", "CK_A1"}));
  EXPECT_EQ(header->sortIndicatorSection(), nameColumn);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // In descending order CK_A5, CK_A4 and CK_A3 take rows 0 to 2, so CK_A2 is now row 3. The
  // module's current row has to move along, because the commands act on that one.
  EXPECT_EQ(grid->currentIndex().row(), 3);
  EXPECT_EQ(grid->currentIndex().data().toString(), "CK_A2");
  EXPECT_EQ(data_.StoreDataSet(TConstraintKind::Check).CurrentRow(), 3);
  // The order stays for the next refresh.
  data_.Refresh();
  EXPECT_EQ(names().front(), "CK_A5");

  const int statusColumn = ColumnOf(grid, "Status");
  // Row 0 is CK_A5, as the descending order outlived the refresh. Its status cell shows "Active",
  // but the stored 0 is what gets copied.
  grid->setCurrentIndex(grid->model()->index(0, statusColumn));
  Trigger("pmCopyCheckToClipboard");
  EXPECT_EQ(QApplication::clipboard()->text(), "0") << "the field's text, not the word";
  grid->setCurrentIndex(grid->model()->index(0, ColumnOf(grid, "Check")));
  Trigger("pmCopyCheckToClipboard");
  EXPECT_EQ(QApplication::clipboard()->text(), "check (A > 5)");
}

// The external functions, one row per module at start or every function; the sequences.
TEST_F(DstDBPagesServer, ExternalFunctionsAndSequences) {
  auto* grid = Find<QTableView>("dbgUDFs");
  // Collects the shown texts of one column from top to bottom, read afresh at each call because
  // the two views differ in their rows.
  auto column = [&](int c) {
    QStringList list;
    for (int row = 0; row < grid->model()->rowCount(); ++row) list << grid->model()->index(row, c).data().toString();
    return list;
  };
  EXPECT_TRUE(Find<QAction>("acUDFGroupByMN")->isChecked());
  // The three functions of the schema lie in two modules, so the grouped view has two rows. Such a
  // row stands for a module and not for one function, which leaves the function name empty.
  EXPECT_EQ(column(0), (QStringList{"no_such_module", "other_module"}));
  EXPECT_EQ(column(1), (QStringList{"", ""}));
  Trigger("acUDFShowAll");
  EXPECT_TRUE(Find<QAction>("acUDFShowAll")->isChecked());
  EXPECT_FALSE(Find<QAction>("acUDFGroupByMN")->isChecked());
  EXPECT_EQ(column(1), (QStringList{"NO_FN_A", "NO_FN_B", "NO_FN_C"}));
  EXPECT_EQ(column(2), (QStringList{"entry_a", "entry_b", "entry_c"}));
  // The cell holds entry_b, which belongs to NO_FN_B. Selecting it in the third column shows that
  // a sort by another column keeps both the row and the column of the selection.
  grid->setCurrentIndex(grid->model()->index(1, 2));
  emit grid->horizontalHeader()->sectionClicked(1);
  emit grid->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(column(1), (QStringList{"NO_FN_C", "NO_FN_B", "NO_FN_A"}));
  EXPECT_EQ(grid->currentIndex().data().toString(), "entry_b");
  Trigger("pmCopyUDFsToClipboard");
  EXPECT_EQ(QApplication::clipboard()->text(), "entry_b");
  // Back to one row per module, whatever order was chosen in the other view.
  Trigger("acUDFGroupByMN");
  EXPECT_EQ(column(0).size(), 2);

  auto* sequences = Find<QTableView>("dbgDstSeq");
  // The value is compared only when the loop meets G_ONE; the later test that the names contain it
  // makes sure this happened.
  QStringList names;
  for (int row = 0; row < sequences->model()->rowCount(); ++row) {
    names << sequences->model()->index(row, 1).data().toString();
    if (names.back() == "G_ONE") {
      EXPECT_EQ(sequences->model()->index(row, 2).data().toString(), "42");
    }
  }
  EXPECT_TRUE(names.contains("G_ONE"));
  emit sequences->horizontalHeader()->sectionClicked(1);
  QStringList sorted;
  for (int row = 0; row < sequences->model()->rowCount(); ++row) sorted << sequences->model()->index(row, 1).data().toString();
  // Only the order is checked, not the full list, so other generators in the database do not
  // matter.
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

// A picture of every page.
TEST_F(DstDBPagesServer, ScreenshotOfEveryPage) {
  // Together with the statements below this gives the pictures a bold, an italic, a red and a
  // fuchsia row.
  ASSERT_EQ(data_.DeactivateConstraint(TConstraintKind::Check, quote_, "CK_A2"), 0);
  RunStatements(path_, {"update VANTORELL$SC$001 set STATUS = 1, INDEXREF = 7 where RDB$CONSTRAINT_NAME = 'FK_DM'",
                        "update VANTORELL$SC$001 set INTEGERRORMESSAGE = 'the switch failed' where RDB$CONSTRAINT_NAME = 'CK_A1'",
                        "update VANTORELL$SC$001 set COUNTERRORMESSAGE = 'module name or entrypoint could not be found.' "
                        "where RDB$CONSTRAINT_NAME = 'CK_A4'"});
  data_.Refresh();
  // Shows all three functions instead of the two module rows, so the picture has names and entry
  // points in it.
  Trigger("acUDFShowAll");
  pages_->show();
  auto* tabs = Find<QTabWidget>("pcDstDB");
  for (int page = 0; page < tabs->count(); ++page) {
    // "Existing tables" holds the table browser only in the main window, whose test shows it.
    if (!tabs->isTabVisible(page) || tabs->widget(page)->objectName() == "tsDstDBTables") continue;
    tabs->setCurrentIndex(page);
    // Lets the page just chosen be laid out and painted before its picture is taken.
    QApplication::processEvents();
    // An empty result means that no picture was saved. The name is built from the page's object
    // name, which keeps the pictures of the pages apart.
    EXPECT_FALSE(test::SaveScreenshot(pages_.get(), "dst_db_" + tabs->widget(page)->objectName()).isEmpty());
  }
}

}  // namespace
}  // namespace tolvenik::exportui
