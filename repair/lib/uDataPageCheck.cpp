/*
 * Checks one data page: its slots, and the links of the records that can be read from it.
 * RunChecks loads the page, copies what it needs from each delivered record, compares those
 * records with the page's slots, and then follows transaction numbers, back versions, fragment
 * chains and blob pages. Most findings add to a failure count and let the check go on; a page that
 * cannot be loaded, or whose records cannot be read, ends it at once. LoadUsableDataPage takes the
 * procedure as a parameter, so other page procedures can share the same entry tests.
 */
#include "uDataPageCheck.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Logger.h"
#include "base/uByteReader.h"
#include "pages/uDataPage.h"
#include "records/uRecordHeader.h"
#include "records/uRelationRecordExtracter.h"
#include "uBLOBCheck.h"
#include "uPageTypeName.h"

namespace tolvenik::repair {

namespace {

constexpr uint8_t kDataPageType = 5;
constexpr size_t kBlobPageNumberSize = 4;

}  // namespace

// Finds records the reader left out without raising an error. It reports the faults the page noted
// about its slot table, then goes through the slots itself and looks for those with no delivered
// record. Returns the number of faults, each of them logged.
int TDataPageCheck::CountDroppedSlots(const TDataPage& page, const std::vector<TDeliveredRecord>& records) {
  const std::string d = std::to_string(dataPage_);
  int failures = 0;
  const TSlotCheck& slots = page.GetSlotCheck();
  if (slots.fitting < slots.declared) {
    ++failures;
    TLogger::Error("DP#" + d + " declares " + std::to_string(slots.declared) + " slots, but only " +
                   std::to_string(slots.fitting) + " fit in the page");
  }
  if (slots.IsCountGarbage()) {
    ++failures;
    TLogger::Error("DP#" + d + " declares " + std::to_string(slots.declared) + " slots, but only " +
                   std::to_string(slots.records.size()) + " can be read");
  }
  for (const size_t slot : slots.damaged) {
    ++failures;
    TLogger::Error("Slot #" + std::to_string(slot) + " on DP#" + d + " is damaged");
  }
  // Marks the slots that produced a record. The range test keeps a record with a negative slot, or
  // one past the slot count, from indexing outside the vector.
  std::vector<bool> returned(page.GetSlotCount(), false);
  for (const auto& record : records)
    if (record.slot >= 0 && static_cast<size_t>(record.slot) < returned.size()) returned[record.slot] = true;
  for (size_t i = 0; i < page.GetSlotCount(); ++i) {
    const ByteSpan bytes = page.GetSlotBytes(i);
    // A slot without bytes has no record to miss, so it is not counted here.
    if (bytes.empty()) continue;
    const TRecordHeader header(bytes);  // a header shorter than its layout reads as zeros past its end
    if (bytes.size() < header.GetSize()) {
      ++failures;
      TLogger::Error("Record in slot #" + std::to_string(i) + " on DP#" + d + " is shorter than its header");
      // Skips the next test, so that a record cut short in its header is not also counted as
      // unreadable.
      continue;
    }
    // Uses the same filter as the read in RunChecks. A record of a kind that the filter excludes
    // was never asked for, so its absence is no fault.
    if (!returned[i] && PassesRecordKindFilter(header, kPagesRecordFilter)) {
      ++failures;
      TLogger::Error("Record in slot #" + std::to_string(i) + " on DP#" + d + " cannot be read");
    }
  }
  return failures;
}

// Follows a fragmented record from its first piece to its last and returns an empty string when
// the chain is whole, or else the reason it breaks. The slot must hold the first piece, whose
// header supplies the first link; the caller makes sure of that by testing for the incomplete
// kind.
std::string TDataPageCheck::BrokenFragmentChain(const TDataPage& page, int32_t slot) {
  const ByteSpan firstBytes = page.GetSlotBytes(static_cast<size_t>(slot));
  const TRecordHeader first(firstBytes);
  // The first piece counts with its header and later ones without: a piece of 500 bytes with a
  // 22-byte header adds 478.
  size_t joined = firstBytes.size();
  size_t pieces = 1;
  // Enters the starting point too, so a chain that leads back to its own first piece is caught.
  // The set is kept for all records of the page, so a piece already used by an earlier record's
  // chain is reported as well.
  piecesSeen_.insert({dataPage_, static_cast<uint32_t>(slot)});
  uint32_t p = first.GetNextFragmentPage();
  uint32_t l = first.GetNextFragmentLine();
  for (;; ++pieces) {
    const std::string at = "page " + std::to_string(p) + " line " + std::to_string(l);
    // At this point pieces counts those already accepted, the first included. A chain of exactly
    // kMaxFragmentPieces passes, and only a link to one more is refused.
    if (pieces >= kMaxFragmentPieces)
      return "truncated: it runs past " + std::to_string(kMaxFragmentPieces) + " pieces at " + at;
    if (!piecesSeen_.insert({p, l}).second) return "it returns to " + at;
    // Asked before the load, so a link past the end of the database is rejected without trying to
    // read the page.
    if (IsBadPage(p)) return "page " + std::to_string(p) + " is bad";
    std::unique_ptr<TDataPage> piecePage;
    try {
      piecePage = LoadPage<TDataPage>(&Lowest(), p);
    } catch (const std::exception& e) {
      return "page " + std::to_string(p) + " cannot be read: " + e.what();
    }
    if (!IsPageType(*piecePage, kDataPageType)) return "page " + std::to_string(p) + " is no data page";
    if (piecePage->GetRelation() != relationId_)
      return "page " + std::to_string(p) + " belongs to relation " + std::to_string(piecePage->GetRelation());
    const ByteSpan bytes = piecePage->GetSlotBytes(l);
    if (bytes.empty()) return at + " holds no record";
    const TRecordHeader piece(bytes);
    if (!piece.TestFlag(RecordFlag::Fragment)) return at + " is no fragment";
    const size_t start = piece.GetSize();
    // Must come before the subtraction below, which is unsigned and would wrap for a piece shorter
    // than its header.
    if (bytes.size() < start) return at + " is shorter than its header";
    joined += bytes.size() - start;
    if (joined > kMaxJoinedRawSize)
      return "truncated: its pieces join to more than " + std::to_string(kMaxJoinedRawSize) + " bytes at " + at;
    // A fragment without the Incomplete flag is the last piece, so the chain ends well here. With
    // the flag, its header holds the next link.
    if (!piece.TestFlag(RecordFlag::Incomplete)) return {};
    p = piece.GetNextFragmentPage();
    l = piece.GetNextFragmentLine();
  }
}

// Returns the page only when it is sound, readable and of the data page type. On null the reason
// is already logged, so the caller only has to count the failure. The relation number is left for
// the caller to compare.
std::unique_ptr<TDataPage> LoadUsableDataPage(TAbstractProcedure& procedure, TLowestDBStructure& lowest,
                                              uint32_t dataPage) {
  const std::string d = std::to_string(dataPage);
  if (procedure.IsBadPage(dataPage)) {
    TLogger::Error("Data page#" + d + " has critical errors");
    return nullptr;
  }
  std::unique_ptr<TDataPage> page;
  try {
    page = LoadPage<TDataPage>(&lowest, dataPage);
  } catch (const std::exception& e) {
    TLogger::Error("Data page#" + d + " corrupted and cannot be read: " + e.what());
    return nullptr;
  }
  if (!procedure.IsPageType(*page, kDataPageType)) {
    TLogger::Error("Expected data page at#" + d +
                   " but found pageType: " + PageTypeName(static_cast<int>(page->GetKnownPageType())));
    return nullptr;
  }
  return page;
}

// The transaction test and the extracter may be null, in which case RunChecks makes its own for
// the one page. When given, they are only borrowed and must stay alive while Run works.
TDataPageCheck::TDataPageCheck(TLowestDBStructure& lowest, uint16_t relationId, uint32_t dataPage,
                               TRepairDatabase& database, TRecordTransactionTest* transactions,
                               TRelationRecordExtracter* extracter)
    : TAbstractProcedure(lowest),
      relationId_(relationId),
      dataPage_(dataPage),
      database_(database),
      transactions_(transactions),
      extracter_(extracter) {}

bool TDataPageCheck::Run() {
  try {
    return RunChecks();
  } catch (const std::exception& e) {
    TLogger::Error("Data page#" + std::to_string(dataPage_) + " cannot be checked: " + e.what());
  } catch (...) {
    TLogger::Error("Data page#" + std::to_string(dataPage_) + " cannot be checked: an unknown error");
  }
  return true;
}

bool TDataPageCheck::RunChecks() {
  const std::string d = std::to_string(dataPage_);
  // Pieces seen in an earlier Run would otherwise make intact chains look like repeats.
  piecesSeen_.clear();
  const std::unique_ptr<TDataPage> page = LoadUsableDataPage(*this, Lowest(), dataPage_);
  if (!page) return true;
  int failures = 0;
  // A wrong relation number is counted but does not stop the check, so the slots and records are
  // still examined.
  if (page->GetRelation() != relationId_) {
    ++failures;
    TLogger::Error("DP#" + d + " has wrong rel#:" + std::to_string(page->GetRelation()));
  }
  // What the checks below need of each record the reader delivers, read through one record object.
  std::vector<TDeliveredRecord> records;
  try {
    std::optional<TRelationRecordExtracter> own;
    if (!extracter_) own.emplace(&Lowest());
    TRelationRecordExtracter& extracter = extracter_ ? *extracter_ : *own;
    // The one record object is reused for each record, so the callback copies the slot, the header
    // and, for blobs, the raw bytes. Keeping references to it would leave the later checks looking
    // at the last record.
    TCustomRecord scratch(&Lowest(), -1);
    extracter.VisitPageRecords(*page, kPagesRecordFilter, scratch, [&records](const TCustomRecord& record) {
      TDeliveredRecord& kept = records.emplace_back(TDeliveredRecord{record.GetSlotIndex(), std::nullopt, {}});
      if (const TRecordHeader* header = record.GetHeader()) {
        kept.header = *header;
        if (header->GetKind() == kHeaderKindBlob) {
          const ByteSpan raw = record.Image().Bytes();
          kept.blobRaw.assign(raw.begin(), raw.end());
        }
      }
    });
  } catch (const std::exception&) {
    TLogger::Error("Error while loading records for data page#" + d);
    // Stops before the slot comparison: with the list only partly filled, that would report intact
    // records as unreadable.
    return true;
  }
  TLogger::ProcessMessages();
  failures += CountDroppedSlots(*page, records);

  std::optional<TRecordTransactionTest> own;
  if (!transactions_) own.emplace(Lowest(), database_);
  TRecordTransactionTest& transactions = transactions_ ? *transactions_ : *own;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i].header) continue;
    const TRecordHeader* header = &*records[i].header;
    // Log lines number the records in the order they were delivered, not by slot. If slots 0 and 1
    // are empty, the record in slot 2 is "Record #0".
    const std::string rec = std::to_string(i);
    if (transactions.IsWrong(header->GetTransaction())) {
      ++failures;
      TLogger::Error("Record #" + rec + " on dp#" + d + " has wrong tr# " + std::to_string(header->GetTransaction()));
    }
    const uint32_t back = header->GetBackVersionPage();
    const auto badBackVersion = [&] {
      ++failures;
      TLogger::Error("Rec#" + rec + " on DP#" + d + " has bad BACKVERSION:" + std::to_string(back));
    };
    // The 22-byte layout (the first piece of a fragmented record) carries the same link.
    if (header->GetKind() == kHeaderKindIncomplete && back != 0 && IsBadPage(back)) badBackVersion();
    if (header->GetKind() == kHeaderKindIncomplete) {
      const uint32_t next = header->GetNextFragmentPage();
      // Tests the first link separately so that it gets its own message; the chain is walked only
      // when that page is sound. Either way the record adds one failure for its fragments.
      if (IsBadPage(next)) {
        ++failures;
        TLogger::Error("Rec#" + rec + " on DP#" + d + " has bad link to fragment:" + std::to_string(next));
      } else if (const std::string broken = BrokenFragmentChain(*page, records[i].slot); !broken.empty()) {
        ++failures;
        TLogger::Error("Rec#" + rec + " on DP#" + d + " has a broken fragment chain: " + broken);
      }
    }
    // Zero means there is no back version. The page type is asked only after the page passed
    // IsBadPage, since IsPageTypeAt has to read it.
    if (back != 0) {
      if (IsBadPage(back)) {
        badBackVersion();
      } else if (!IsPageTypeAt(kDataPageType, back)) {
        ++failures;
        TLogger::Error("Rec#" + rec + " on DP#" + d + " - bad type for BACKVERSION page:" + std::to_string(back));
      }
    }
    // Blob records are not among the records read; were they, the pages a blob of level 1 or 2
    // lists behind its header would be judged here.
    if (header->GetKind() == kHeaderKindBlob && header->GetBlobLevel() > 0) {
      const ByteSpan raw(records[i].blobRaw);
      // The list runs from the end of the blob header to the end of the record, and a remainder of
      // fewer than 4 bytes is ignored. A record no longer than the header lists nothing.
      const size_t count = raw.size() > kBlobRecordHeaderSize ? (raw.size() - kBlobRecordHeaderSize) / kBlobPageNumberSize : 0;
      for (size_t b = 0; b < count; ++b) {
        // Each listed page starts a walk of its own at level 1, so a page repeated between two
        // entries of this list is not reported as a cycle.
        TBlobCheck blob(Lowest(), ReadLe<uint32_t>(raw, kBlobRecordHeaderSize + b * kBlobPageNumberSize));
        if (blob.Run()) {
          ++failures;
          TLogger::Error("BLOB #" + rec + " on datapage#" + d + " is corrupted");
        }
      }
    }
  }
  if (failures > 0) {
    // The total also includes slot faults and a wrong relation number, and one record can add
    // several, so it may exceed the number of records.
    TLogger::Error("Found " + std::to_string(failures) + "  record errors on datapage#" + d);
    return true;
  }
  return false;
}

}  // namespace tolvenik::repair
