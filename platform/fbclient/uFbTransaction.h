#pragma once
// A transaction on one attachment: started with its access mode and isolation, ended by commit or
// rollback. It rolls back when it goes out of scope still active. A commit the server refuses (a
// constraint over existing rows is checked at commit) rolls the transaction back before the
// error is raised, so the attachment stays usable.

#include <ibase.h>

namespace tolvenik::fbclient {

class TFbAttachment;
struct TFbLibrary;

enum class TFbIsolation { Concurrency, ReadCommitted, Consistency };

struct TFbTransactionOptions {
  bool read_only = false;
  TFbIsolation isolation = TFbIsolation::Concurrency;  // read committed is record-version
  bool nowait = false;  // a lock conflict fails at once instead of waiting
};

class TFbTransaction {
public:
  explicit TFbTransaction(TFbAttachment& attachment, const TFbTransactionOptions& options = {});
  TFbTransaction(TFbTransaction&& other) noexcept;
  TFbTransaction& operator=(TFbTransaction&&) = delete;
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;
  ~TFbTransaction();

  void Commit();
  // Starts the transaction again with the options it was made with, after a commit or rollback.
  void Start();
  // Commits the work so far and goes on in the same transaction. A refused commit leaves the
  // transaction active with its work, for the caller to roll back.
  void CommitRetaining();
  void Rollback();
  // The connection is gone and the server ends the transaction itself: the handle is let go without
  // a call that could wait on the dead line.
  void Abandon() { handle_ = 0; }
  [[nodiscard]] bool IsActive() const { return handle_ != 0; }

  [[nodiscard]] TFbAttachment& Attachment() const { return *attachment_; }
  [[nodiscard]] isc_tr_handle* Handle() { return &handle_; }

private:
  void RequireActive(const char* what) const;

  TFbAttachment* attachment_;
  const TFbLibrary* lib_;
  TFbTransactionOptions options_;
  isc_tr_handle handle_ = 0;
};

}  // namespace tolvenik::fbclient
