#include "uData.h"

#include <cmath>
#include <exception>

#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik {

std::string TdmData::GetDBFileName() {
  if (!IsConnected()) return {};
  return exportDataBase_.Attachment().Info().file_name;
}

void TdmData::ShowMessage(const std::string& text, MessageIcon icon) {
  if (ui_ != nullptr)
    ui_->ShowMessage(text, ApplicationTitle(), icon, false);
  else
    EngineUi().ShowMessage(text, ApplicationTitle(), icon);
}

bool TdmData::LoginToDatabase(const TTargetDialog& dialog, int dialect, const std::string& charset, bool& quoteNames,
                              bool dontAsk, std::uint64_t odsVersion, const std::string& caption) {
  TTargetRequest request;
  request.mode = TTargetMode::Login;
  request.dialect = dialect;
  request.charset = charset;
  request.odsVersion = odsVersion;
  request.caption = caption;
  return Finish(dialog, request, quoteNames, dontAsk);
}

bool TdmData::CreateDatabase(const TTargetDialog& dialog, int dialect, const std::string& charset, bool& quoteNames,
                             std::uint64_t odsVersion) {
  TTargetRequest request;
  request.mode = TTargetMode::Create;
  request.dialect = dialect;
  request.charset = charset;
  request.odsVersion = odsVersion;
  return Finish(dialog, request, quoteNames, true);
}

bool TdmData::Finish(const TTargetDialog& dialog, const TTargetRequest& request, bool& quoteNames, bool dontAsk) {
  Disconnect();
  dialog(exportDataBase_, request);
  if (!IsConnected()) {
    Disconnect();
    return false;
  }
  constrainter_.reset();
  quoteNames = exportDataBase_.Dialect() != 1;
  constrainter_ = std::make_unique<DBConstrainter>(exportDataBase_, dontAsk, quoteNames);
  if (constrainter_->IsNotReady()) {
    Disconnect();
    return false;
  }
  RefreshStoreDataSets();
  return true;
}

void TdmData::Refresh() {
  if (!IsConnected()) return;
  CloseStoreDataSets();
  exportDataBase_.Reconnect();
  RefreshStoreDataSets();
}

void TdmData::RefreshStoreDataSets() {
  if (StoreReady())
    OpenStoreDataSets();
  else
    CloseStoreDataSets();
  FetchSequences();
}

void TdmData::FetchSequences() {
  sequences_.clear();
  if (!IsConnected()) return;
  try {
    fbclient::TFbTransaction transaction(exportDataBase_.Attachment(), ReadOnlyTransactionParams());
    const int dialect = exportDataBase_.Dialect();
    fbclient::TFbStatement names(transaction, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS", dialect);
    names.Execute();
    int row = 0;
    while (names.Fetch()) {
      ++row;
      const std::string name = TCreateDbLogic::Trim(names.GetText(0));
      // The name is the catalogue's, written as an identifier, never as raw text.
      fbclient::TFbStatement value(transaction, "SELECT  GEN_ID(" + IdentifierForDialect(name, dialect) + ", 0) from rdb$database",
                                   dialect);
      value.Execute();
      if (!value.Fetch()) continue;
      const short type = value.Column(0).type;
      const std::int64_t number = type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_D_FLOAT
                                      ? static_cast<std::int64_t>(std::llround(value.GetDouble(0)))
                                      : value.GetInt64(0);
      sequences_.push_back({row, name, number});
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    ShowMessage("Error while fetch sequences values" + kCrLf + e.what(), MessageIcon::Information);
  }
}

void TdmData::Disconnect() {
  CloseStoreDataSets();
  exportDataBase_.Disconnect();
  FetchSequences();
  constrainter_.reset();
}

TdmData::TdmData() {
  for (const TConstraintKind kind : kAllConstraintKinds) storeDataSets_.emplace_back(kind);
}

TStoreDataSet& TdmData::StoreDataSet(TConstraintKind kind) { return storeDataSets_.at(static_cast<std::size_t>(kind)); }

void TdmData::OpenStoreDataSets() {
  // Not built yet: the rows are read by the store's datasets.
}

void TdmData::CloseStoreDataSets() {
  for (TStoreDataSet& dataSet : storeDataSets_) dataSet.Close();
}

std::string QuoteNamesChangedText(bool quote) {
  return std::string("To maintain compliance with destination database the quotation mark was changed to new value: \"") +
         (quote ? "Quote" : "Do not quote") + "\"";
}

}  // namespace tolvenik
