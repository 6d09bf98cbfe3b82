#pragma once
// THighestDBStructure: the open database at the level of its system relations.
//
// Created over a low-level structure once the page census has run; reads nothing when it is
// created and builds each member the first time something asks for it.

#include <cstdint>
#include <memory>

#include "uBlobIBXEExtractor.h"
#include "uHeaderPage.h"
#include "uLowestDBStructure.h"

namespace tolvenik {

class THighestDBStructure {
public:
  explicit THighestDBStructure(TLowestDBStructure* lowest);
  ~THighestDBStructure();
  THighestDBStructure(const THighestDBStructure&) = delete;
  THighestDBStructure& operator=(const THighestDBStructure&) = delete;

  [[nodiscard]] TLowestDBStructure& GetLowest() const { return *lowest_; }
  // Page 0, with its page-size field set to the page size the database is read with.
  [[nodiscard]] THeaderPage& GetHeaderPage();
  [[nodiscard]] uint64_t GetODSVersion() const { return lowest_->GetODSVersion(); }
  [[nodiscard]] TODSPair GetODSPair() const { return lowest_->GetODSPair(); }
  // 3 when the header page says so, else 1.
  [[nodiscard]] int GetSQLDialect();
  // Records per data page for the relation.
  [[nodiscard]] int GetRecordsPerPage(int32_t relationId);
  [[nodiscard]] TBlobIBXEExtractor& GetBlobReader();

private:
  TLowestDBStructure* lowest_;  // not owned
  std::unique_ptr<THeaderPage> headerPage_;
  std::unique_ptr<TBlobIBXEExtractor> blobReader_;
};

}  // namespace tolvenik
