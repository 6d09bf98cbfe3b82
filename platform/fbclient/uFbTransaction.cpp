/*
 * Runs one Firebird transaction at a time on an attachment. A nonzero handle_ means active: Start
 * fills it using the stored options, Commit and Rollback leave it at zero whether they succeed or
 * throw, and Start can then begin another. CommitRetaining goes on with the same handle. Work
 * still open at destruction is rolled back.
 */
#include "uFbTransaction.h"

#include <string>
#include <utility>

#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbLibrary.h"

namespace tolvenik::fbclient {

TFbTransaction::TFbTransaction(TFbAttachment& attachment, const TFbTransactionOptions& options)
    : attachment_(&attachment), lib_(&attachment.Library()), options_(options) {
  Start();
}

void TFbTransaction::Start() {
  if (handle_ != 0) throw TFbError("Cannot start a transaction: it is active");
  TFbAttachment& attachment = *attachment_;
  const TFbTransactionOptions& options = options_;
  if (!attachment.IsAttached()) throw TFbError("Cannot start a transaction: not attached to " + attachment.Database());
  // The parameter block is a byte string that begins with its version. Read committed takes two
  // items, the level and the record version rule.
  std::string tpb(1, static_cast<char>(isc_tpb_version3));
  tpb += static_cast<char>(options.read_only ? isc_tpb_read : isc_tpb_write);
  switch (options.isolation) {
    case TFbIsolation::Concurrency: tpb += static_cast<char>(isc_tpb_concurrency); break;
    case TFbIsolation::Consistency: tpb += static_cast<char>(isc_tpb_consistency); break;
    case TFbIsolation::ReadCommitted:
      tpb += static_cast<char>(isc_tpb_read_committed);
      tpb += static_cast<char>(isc_tpb_rec_version);
      break;
  }
  tpb += static_cast<char>(options.nowait ? isc_tpb_nowait : isc_tpb_wait);
  ISC_STATUS_ARRAY status{};
  lib_->start_transaction(status, &handle_, static_cast<short>(1), attachment.Handle(), static_cast<long>(tpb.size()),
                          tpb.data());
  CheckStatus(*lib_, status, "Cannot start a transaction on " + attachment.Database());
}

// The source's handle becomes 0, so only one destructor rolls back. Statements hold the address of
// their transaction and do not follow the move.
TFbTransaction::TFbTransaction(TFbTransaction&& other) noexcept
    : attachment_(other.attachment_), lib_(other.lib_), options_(other.options_), handle_(std::exchange(other.handle_, 0)) {}

TFbTransaction::~TFbTransaction() {
  if (handle_ != 0) {
    ISC_STATUS_ARRAY status{};
    lib_->rollback_transaction(status, &handle_);
  }
}

void TFbTransaction::RequireActive(const char* what) const {
  if (handle_ == 0) throw TFbError(std::string("Cannot ") + what + ": the transaction is not active");
}

void TFbTransaction::Commit() {
  RequireActive("commit");
  ISC_STATUS_ARRAY status{};
  if (lib_->commit_transaction(status, &handle_) == 0) {
    handle_ = 0;
    return;
  }
  // Read the failure before the rollback reuses the client's buffers.
  TFbError error(*lib_, status, "Cannot commit on " + attachment_->Database());
  // A failed commit can leave the transaction open; the rollback ends it before the commit's error
  // is thrown.
  if (handle_ != 0) {
    ISC_STATUS_ARRAY rollback_status{};
    lib_->rollback_transaction(rollback_status, &handle_);
  }
  handle_ = 0;
  throw error;
}

void TFbTransaction::CommitRetaining() {
  RequireActive("commit");
  ISC_STATUS_ARRAY status{};
  lib_->commit_retaining(status, &handle_);
  CheckStatus(*lib_, status, "Cannot commit on " + attachment_->Database());
}

void TFbTransaction::Rollback() {
  RequireActive("roll back");
  ISC_STATUS_ARRAY status{};
  lib_->rollback_transaction(status, &handle_);
  // Reset before the check, so after a failed rollback the object is inactive and the destructor
  // does not try again.
  handle_ = 0;
  CheckStatus(*lib_, status, "Cannot roll back on " + attachment_->Database());
}

}  // namespace tolvenik::fbclient
