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
  if (hooks_.release) hooks_.release();
  storeReady_ = false;
  quoteNames = exportDataBase_.Dialect() != 1;
  storeReady_ = hooks_.ready ? hooks_.ready(exportDataBase_, dontAsk, quoteNames) : true;
  if (!storeReady_) {
    Disconnect();
    return false;
  }
  RefreshStoreDataSets();
  return true;
}

void TdmData::Refresh() {
  if (!IsConnected()) return;
  if (hooks_.close) hooks_.close();
  exportDataBase_.Reconnect();
  RefreshStoreDataSets();
}

void TdmData::RefreshStoreDataSets() {
  if (storeReady_) {
    if (hooks_.open) hooks_.open();
  } else if (hooks_.close) {
    hooks_.close();
  }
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
  if (hooks_.close) hooks_.close();
  exportDataBase_.Disconnect();
  FetchSequences();
  if (hooks_.release) hooks_.release();
  storeReady_ = false;
}

std::string QuoteNamesChangedText(bool quote) {
  return std::string("To maintain compliance with destination database the quotation mark was changed to new value: \"") +
         (quote ? "Quote" : "Do not quote") + "\"";
}

}  // namespace tolvenik
