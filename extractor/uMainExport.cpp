// The main window's exports into the target database: the current relation, all relations, the
// structure and the generators, and the run of the shown DDL.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>

#include "fmExportConstraintOptions.h"
#include "uBusyScope.h"
#include "ufmPleaseWait.h"
#include "uData.h"
#include "uExportAll.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uHighestDBStructure.h"
#include "uMain.h"
#include "uPrompts.h"
#include "uTextCodec.h"
#include "uWaitCursor.h"
#include "ufmExportData.h"
#include "ufmExtractTable.h"
#include "ufrDBExplorer.h"
#include "ufrTextViewer.h"

namespace tolvenik::extractor {

namespace {

QString Title() { return QString::fromStdString(ApplicationTitle()); }

void Inform(QWidget* owner, const QString& text) {
  desktop::Prompts().ShowMessage(owner, text, Title(), MessageIcon::Information);
}

// Without withCancel the callers test only for Yes, so any other answer counts as a refusal. The
// two questions in acExtractAllExecute pass true, because there No leads to another branch and
// Cancel ends the command.
desktop::TAnswer Ask(QWidget* owner, const QString& text, MessageIcon icon, bool withCancel = false) {
  return desktop::Prompts().Ask(owner, text, Title(), icon, withCancel);
}

// The whole text must equal a placeholder. A real DDL that merely contains one of these texts is
// still treated as a DDL and gets executed.
bool IsPlaceholderDDL(const std::string& ddl) {
  for (const char* placeholder : {kViewDDLPlaceholder, kExternalTableDDLPlaceholder, kSystemTableDDLPlaceholder,
                                  kTemporaryTableDDLPlaceholder})
    if (ddl == placeholder) return true;
  return false;
}

// The number of columns the target table shows; the probe's transaction is handed back active.
int TargetColumnCount(TdmData& data, fbclient::TFbTransaction& transaction, const std::string& table, bool quoteNames) {
  const std::optional<std::string> sql = NameForStatement(table, quoteNames, data.ExportDataBase().Dialect());
  // A name that cannot be put into a statement gives -1 before any statement is made. The caller
  // takes a negative count as unknown and skips its comparison.
  if (!sql) return -1;
  // No row is fetched here. The statement is local, so it is destroyed before the caller commits
  // or rolls back the transaction it was made on.
  fbclient::TFbStatement probe(transaction, "select * from " + *sql, data.ExportDataBase().Dialect());
  return probe.ColumnCount();
}

}  // namespace

std::string TfmMain::NoTableReason(const TRelationListRow& row, const std::string* ddl) {
  // The order of the tests decides the reason: a placeholder explains itself, then missing fields,
  // then the general text. A null ddl skips this test, so a relation with null ddl and fieldsCount
  // 0 is reported as having no fields.
  if (ddl != nullptr && IsPlaceholderDDL(*ddl)) return *ddl;
  if (row.fieldsCount == 0) {
    std::string reason = "the relation has no fields: ";
    // Looking for the cause can itself throw. The error's text then ends the sentence; if it
    // escaped, acExportStructureExecute would swallow it and its log line for this relation would
    // be lost.
    try {
      reason += NoFieldsReason(*highest_, row.relationId, GetRecordKindFilter());
    } catch (const std::exception& e) {
      reason += e.what();
    }
    return reason;
  }
  return "no DDL was built for the relation";
}

std::vector<TExportRelation> TfmMain::ExportRelations() const {
  std::vector<TExportRelation> rows;
  for (size_t i = 0; i < relList_.Count(); ++i) {
    const TRelationListRow& row = relList_.Row(i);
    rows.push_back({row.name, row.relationId, row.fieldsCount, row.pageCount});
  }
  return rows;
}

TExportSource TfmMain::ExportSource() {
  TExportSource source;
  // A borrowed pointer: highest_ remains the owner, so the result must not be used after the
  // source database is closed.
  source.highest = highest_.get();
  source.recordKindFilter = GetRecordKindFilter();
  return source;
}

int TfmMain::ExportTableData(const std::string& destination, int startPage) {
  // The row is read afresh instead of being passed in, so a caller that has shown the user a
  // relation must keep the list's current row unchanged until this call.
  const TRelationListRow* row = CurrentRelation();
  if (dmData_ == nullptr || !IsSourceOpen() || row == nullptr) return -1;
  const TExportRelation relation{row->name, row->relationId, row->fieldsCount, row->pageCount};
  // The namespace qualifier is required: inside the class the plain name finds this method, not
  // the free function that does the export. The Terminated flag passed here is the one
  // acExtractCurrentExecute gives its busy window.
  return tolvenik::ExportTableData(*dmData_, ExportSource(), relation, destination, dmData_->Terminated, startPage,
                                   cbQuoteNames_->isChecked(), desktop::ToAnsi(edCommitCnt_->text()));
}

int TfmMain::ExportAllTables(int mode, TExportAllOutcome* outcome) {
  if (dmData_ == nullptr || !dmData_->IsConnected() || !IsSourceOpen() || relList_.Count() == 0) return -1;
  // Declared outside the hooks because begin fills it and end clears it. The hooks capture this
  // local by reference, so they must not be called after this method has returned.
  std::unique_ptr<desktop::TBusyScope> busy;
  TExportAllHooks hooks;
  hooks.begin = [&] {
    busy = std::make_unique<desktop::TBusyScope>(
        this, desktop::TBusyOptions{QStringLiteral("Extracting data"), true, true, true, true}, &dmData_->Terminated);
    pageControl_->setEnabled(false);
  };
  hooks.relation = [](const std::string& name) {
    // The window is looked up for each relation and may be absent, in which case the name is
    // simply not shown.
    if (auto* wait = desktop::CurrentPleaseWait()) wait->setWindowTitle(QStringLiteral("Extracting ") + desktop::FromAnsi(name));
  };
  hooks.progress = [&](int percent) {
    if (busy) busy->SetProgress(percent);
  };
  // begin and end must come in pairs, since the pages disabled in begin are enabled again only
  // here.
  hooks.end = [&] {
    pageControl_->setEnabled(true);
    busy.reset();
  };
  // The options are written only after the dialog was accepted; on cancel they stay as they were
  // and false goes back to the export.
  const TOptionsDialog dialog = [this](TExportOptions& options) {
    exportui::TfmExtProc form(this);
    form.rbMoreDataClick();
    if (form.exec() != QDialog::Accepted) return false;
    form.GetOptions(options);
    return true;
  };
  const int exported = tolvenik::ExportAllTables(*dmData_, ExportSource(), ExportRelations(), mode, exportOptions_, dialog,
                                                 dmData_->Terminated, cbQuoteNames_->isChecked(),
                                                 desktop::ToAnsi(edCommitCnt_->text()), hooks, outcome);
  // This is also reached when the export returns -1, but not when an exception such as SilentAbort
  // leaves the call.
  RefreshDstContent();
  return exported;
}

// With silent the question, the browser's refresh and the closing message are all left out.
// acExtractCurrentExecute uses it that way and refreshes the browser itself.
void TfmMain::ExecuteShownDDL(bool silent) {
  if (dmData_ == nullptr || !dmData_->IsConnected() || !IsSourceOpen()) return;
  const TRelationListRow* current = CurrentRelation();
  if (current == nullptr || current->fieldsCount == 0) return;
  // A copy is kept because the question box lets events run before the row is used, and the
  // pointer leads into the list.
  const TRelationListRow row = *current;
  if (!silent && !desktop::Prompts().AskYesNo(this, QStringLiteral("Do You want to execute the shown script?"), Title()))
    return;
  const std::string* ddl = relList_.DdlText(row);
  // Set up after the question, so a refusal refreshes nothing, yet the browser is still refreshed
  // when the script throws.
  const auto refresh = qScopeGuard([this, silent] {
    if (!silent) BindTargetBrowser();
  });
  {
    // The inner block ends the wait cursor before the "Done!" box appears.
    const desktop::TWaitCursor wait;
    ExecuteRelationDDL(*dmData_, row.relationId, ddl ? *ddl : std::string("/* Not available! */"), highest_.get());
  }
  if (!silent) Inform(this, QStringLiteral("Done!"));
}

void TfmMain::acExtractCurrentExecute() {
  if (dmData_ == nullptr || !dmData_->IsConnected() || !IsSourceOpen() || CurrentRelation() == nullptr) return;
  frTextViewer1_->CloseFile();
  // The viewer was closed just above; this guard brings the log back on whichever path the command
  // ends, including the early returns below.
  const auto refreshLog = qScopeGuard([this] { RefreshLogView(); });
  const TRelationListRow row = *CurrentRelation();
  if (row.fieldsCount == 0) return;
  SetStatusText("Extracting relation " + std::to_string(row.relationId));
  int startPage = 1;
  bool manual = false;
  {
    TfmExtractTable confirm(this);
    confirm.SetTableInfo(desktop::FromAnsi(row.name), row.relationId, desktop::FromAnsi(row.name),
                         static_cast<int>(row.pageCount));
    if (confirm.exec() != QDialog::Accepted) return;
    manual = confirm.ExportToManual();
    startPage = confirm.StartPage();
  }
  const bool quote = cbQuoteNames_->isChecked();
  const TSourceText sourceText(dmData_->ExportDataBase(), highest_.get());
  std::string destination;
  // Each pass makes a new form and ends with a chosen destination, a return, or another pass after
  // creating the table. Example: the table is missing, the user answers Yes, the DDL runs, and the
  // second pass looks the name up again. If it is still not found, the question returns.
  for (;;) {
    TfmExportData form(this, dmData_, &dmData_->ExportDataBase());
    if (manual) {
      if (form.exec() != QDialog::Accepted) {
        ResetProgress();
        return;
      }
      destination = form.SelectedTableName();
      break;
    }
    if (form.SelectTable(sourceText.ForTarget(row.name))) {
      destination = form.SelectedTableName();
      break;
    }
    const QString name = desktop::FromAnsi(row.name);
    if (Ask(this, QStringLiteral("There is no destination table \"%1\" in the database! Create a new one?").arg(name),
            MessageIcon::Question) == desktop::TAnswer::Yes) {
      // The silent run leaves the browser alone, so it is refreshed here, both on the continue and
      // when the script throws.
      const auto rebind = qScopeGuard([this] { BindTargetBrowser(); });
      FillDDLGUI();
      ExecuteShownDDL(true);
      ResetProgress();
      continue;
    }
    // Reached after the user declined to create the table. The form opens only on Yes; refusing
    // the question or cancelling the form ends the command.
    if (Ask(this, QStringLiteral("Do you want to manually select destination table?"), MessageIcon::Question) ==
            desktop::TAnswer::Yes &&
        form.exec() == QDialog::Accepted) {
      destination = form.SelectedTableName();
      break;
    }
    ResetProgress();
    return;
  }
  ResetProgress();
  {
    fbclient::TFbTransaction probe(dmData_->ExportDataBase().Attachment());
    const int columns = TargetColumnCount(*dmData_, probe, destination, quote);
    // Only the number of columns is compared, not names or types, and a difference in either
    // direction warns: 5 source fields against 7 or against 3 both ask. A count of -1 passes
    // without a question.
    if (columns >= 0 && columns != row.fieldsCount &&
        Ask(this,
            QStringLiteral("The source table has %1 field(s) \r\nbut the destination table has %2 field(s)\r\n"
                           "Data export may lost some data!\r\nDo you want to continue?")
                .arg(row.fieldsCount)
                .arg(columns),
            MessageIcon::Warning) != desktop::TAnswer::Yes) {
      probe.Rollback();
      return;
    }
    // Both ways out end the probe's transaction explicitly, so it is finished before the export
    // starts.
    probe.Commit();
  }
  int rows = -1;
  {
    desktop::TBusyScope busy(this, {QStringLiteral("Extracting data"), false, true, true, false}, &dmData_->Terminated);
    pageControl_->setEnabled(false);
    // Declared after busy, so the pages are enabled first and the busy window goes next, both
    // before the result box is shown.
    const auto enable = qScopeGuard([this] { pageControl_->setEnabled(true); });
    rows = ExportTableData(destination, startPage);
  }
  // Zero rows is a success and reads "Extracted 0 records". Only a negative result is a failure,
  // and the flag then tells a user's stop from an error.
  if (rows < 0) {
    if (dmData_->Terminated) {
      SetStatusText("Terminated by user!");
      Inform(this, QStringLiteral("Terminated by user!"));
    } else {
      Inform(this, QStringLiteral("Done with errors!"));
    }
  } else {
    Inform(this, QStringLiteral("Done!\r\nExtracted %1 records.").arg(rows));
  }
  ResetProgress();
  RefreshDstContent();
}

void TfmMain::acExtractAllExecute() {
  if (!IsSourceOpen()) return;
  frTextViewer1_->CloseFile();
  const auto refreshLog = qScopeGuard([this] { RefreshLogView(); });
  const desktop::TAnswer ready =
      Ask(this,
          QStringLiteral("Have you the ready structure in the destination database to export data?\r\n\r\n"
                         "P.S. There must be empty (recommended) tables with the same structure as in source.\r\n"
                         "P.P.S. All data will be added to data from existing tables!\r\n"),
          MessageIcon::Question, true);
  if (ready == desktop::TAnswer::Cancel) return;
  // Yes means the tables exist and needs one confirmation. No offers to create them first, and
  // declining that needs a confirmation too, because missing tables are then left out.
  if (ready == desktop::TAnswer::Yes) {
    if (Ask(this,
            QStringLiteral("Attention! Data will be exported for existing in destination database tables only!\r\n"
                           "So, you may be needed to export all data structure first?\r\n\r\nDo you want to continue?"),
            MessageIcon::Warning) != desktop::TAnswer::Yes)
      return;
  } else {
    const desktop::TAnswer create =
        Ask(this,
            QStringLiteral("Do you want to try create all tables from source database DDL?\r\n\r\n"
                           "P.S. Existing tables will not be cleared or dropped!\r\n"
                           "If any of source DDLs damaged then it will be skipped!"),
            MessageIcon::Question, true);
    if (create == desktop::TAnswer::Cancel) return;
    if (create == desktop::TAnswer::Yes) {
      // The structure export reports its own result and returns nothing, so the data export goes
      // on even when some tables could not be created.
      acExportStructureExecute();
    } else if (Ask(this,
                   QStringLiteral("Data will be exported only into the tables that already exist in the destination "
                                  "database; missing tables will not be created.\r\n\r\nDo you want to continue?"),
                   MessageIcon::Warning) != desktop::TAnswer::Yes) {
      return;
    }
  }
  int exported = -1;
  TExportAllOutcome outcome;
  try {
    exported = ExportAllTables(kIntegrityManual, &outcome);
  } catch (const SilentAbort&) {
    return;
  }
  Inform(this, desktop::FromAnsi(ExportAllDoneText(exported, outcome)));
  // Only the source was tested at the top, so the command can get here without a target, after
  // ExportAllTables returned -1.
  if (dmData_ != nullptr && dmData_->IsConnected()) {
    dmData_->RescanAll(cbQuoteNames_->isChecked());
    // The store's views show what the rescan stored.
    dmData_->RefreshStoreDataSets();
  }
  // Generators come last, after the data, and this command asks its own question first.
  acUpdateGeneratorsExecute();
}

void TfmMain::acExportStructureExecute() {
  if (dmData_ == nullptr || !dmData_->IsConnected() || !IsSourceOpen() || relList_.Count() == 0) return;
  frTextViewer1_->CloseFile();
  const auto refreshLog = qScopeGuard([this] { RefreshLogView(); });
  int created = 0;
  const size_t count = relList_.Count();
  {
    // No termination flag is handed over and the loop tests none, so it goes through all
    // relations.
    desktop::TBusyScope busy(this, {QStringLiteral("Export structure"), false, false, true, true}, nullptr);
    // Runs before the busy window closes, and also if something outside the inner try throws.
    const auto closing = qScopeGuard([this] {
      BindTargetBrowser();
      ResetProgress();
    });
    for (size_t i = 0; i < count; ++i) {
      const TRelationListRow row = relList_.Row(i);
      try {
        const std::string* ddl = relList_.DdlText(row);
        // The null test must stand before the dereference in the last condition.
        if (row.fieldsCount == 0 || ddl == nullptr || IsPlaceholderDDL(*ddl)) {
          EngineLog().ExportInfo("No table is created for " + row.name + " RelID=" + std::to_string(row.relationId) +
                                 ": " + NoTableReason(row, ddl));
        } else {
          ExecuteRelationDDL(*dmData_, row.relationId, *ddl, highest_.get());
          // Reached only when the script did not throw. With 10 relations, 2 of them placeholders
          // and 1 failing, the final message says 7 of 10.
          ++created;
        }
      } catch (const std::exception&) {
        // Logged with its script where it failed; the next relation follows.
      }
      // Outside the try, so skipped and failed relations advance the bar too; i + 1 makes the last
      // step equal count.
      SetProgress(1, static_cast<double>(count), static_cast<double>(i + 1));
    }
  }
  Inform(this, QStringLiteral("Structure export is done!\r\nCreated %1 tables of %2").arg(created).arg(count));
}

void TfmMain::acUpdateGeneratorsExecute() {
  if (dmData_ == nullptr || !dmData_->IsConnected()) return;
  // The command stays enabled with a source and a target; with nothing to copy it says so.
  if (seqList_.Empty()) {
    Inform(this, QStringLiteral("The source database has no generators (sequences): there is nothing to update."));
    return;
  }
  if (!desktop::Prompts().AskYesNo(this, QStringLiteral("Do You want to update values of all generators?"), Title())) return;
  UpdateGeneratorsInTarget();
  Inform(this, QStringLiteral("Generators updated!!!"));
}

void TfmMain::UpdateGeneratorsInTarget() {
  // The tests are repeated because this method is public and can be called without the command's
  // question and messages.
  if (dmData_ == nullptr || !dmData_->IsConnected() || seqList_.Empty()) return;
  const desktop::TWaitCursor wait;
  std::vector<TGeneratorToSet> generators;
  for (const TSequenceRow& row : seqList_.Rows()) generators.push_back({row.name, row.value});
  // The qualifier picks the free function; the plain name would find this method, which takes no
  // arguments.
  tolvenik::UpdateGeneratorsInTarget(*dmData_, generators, cbQuoteNames_->isChecked(), highest_.get());
}

}  // namespace tolvenik::extractor
