#pragma once
// Reading the records of one relation straight from the data pages that the census found for it,
// without following the database's pointer pages: slot by slot, with the pieces of fragmented
// records joined, decompressed and filtered by record kind. A page that carries the sequence of a
// page the pointer pages list is left out (records/uRowDataPages.h); the slots are those the page
// checks (pages/uDataPage.h, GetSlotBytes), and what is wrong with them is logged once
// (records/uSlotFaults.h).
//
// Record-kind filter (a bit mask chosen by the caller):
//   1  also deliver deleted records (record flag 1)
//   2  also deliver old record versions (record flag 2)
//   4  deliver normal records; honoured by the user-data iteration, always on here
// Fragment pieces (flag 3), blob records (flag 5) and records with flag 9 are never delivered.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <vector>

#include "records/uCustomRecord.h"
#include "pages/uDataPage.h"

namespace tolvenik {

class TLowestDBStructure;

// Makes the record object for a slot, so that one extraction yields records of the class that fits
// the relation and the database's ODS.
class TAbstractRecordConstructor {
public:
  virtual ~TAbstractRecordConstructor() = default;
  [[nodiscard]] virtual std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure,
                                                                    int32_t slot) const;
};

using TRecordList = std::vector<std::unique_ptr<TCustomRecord>>;

class TRelationRecordExtracter {
public:
  explicit TRelationRecordExtracter(TLowestDBStructure* structure) : lowest_(structure) {}

  // All delivered records of the relation, page by page in census order, each page's records in
  // slot order.
  [[nodiscard]] TRecordList GetRecords(int32_t relationId, const TAbstractRecordConstructor& constructor,
                                       int filter);
  // The relation's data pages whose rows are read (RowDataPages), in census order; null when the
  // census found none. Found on first need.
  [[nodiscard]] const std::vector<uint32_t>* GetRowPages(int32_t relationId);
  // Appends the delivered records of one data page.
  void ReadPageRecords(TDataPage& page, const TAbstractRecordConstructor& constructor, int filter,
                       TRecordList& list);
  // Appends the delivered records of the slots that the record of an earlier slot hides
  // (TDataPage::GetHiddenSlotBytes), each read from its own bytes: the records the page delivers
  // once the records they start inside are removed. The slots stay damaged to every other reader.
  void ReadHiddenPageRecords(TDataPage& page, const TAbstractRecordConstructor& constructor, int filter,
                             TRecordList& list);
  // The same records, each read into `record` (Reset to its slot first) and handed to visit, in slot
  // order: one record object for the whole page, for a walk that keeps nothing of a record once it
  // has looked at it.
  void VisitPageRecords(TDataPage& page, int filter, TCustomRecord& record,
                        const std::function<void(const TCustomRecord&)>& visit);
  // Copies one slot's bytes (GetSlotBytes) into the record's raw bytes; false, and the record marked
  // as an empty slot, when the slot gives none (empty, damaged or not read).
  [[nodiscard]] bool ReadSlot(const TDataPage& page, TCustomRecord& record);
  // Appends the data of the following pieces of a fragmented record. The walk ends at a link that
  // leaves the database, at a piece already joined, at the size no record can exceed and at more
  // pieces than any record has (kMaxFragmentPieces).
  void AppendFragments(TCustomRecord& record);

  // Whether the old version in this slot is stored as differences against its newer version: some
  // record of the relation carries flag 6 and points back at it.
  [[nodiscard]] bool IsStoredAsDifferences(int32_t relationId, uint32_t pageNo, uint32_t slot);
  // Gives an old version stored as differences (the record read from its slot, header unpacked) its
  // data image: the newer version's image with the differences applied, the newer version itself
  // rebuilt first when it is stored as differences too. False, with a Warning and the image left
  // empty, when a version of the chain cannot be read or a difference list runs past an image.
  [[nodiscard]] bool RebuildFromDifferences(int32_t relationId, TCustomRecord& record);

private:
  using TSlotPlace = std::pair<uint32_t, uint32_t>;  // page, slot
  // Whether the slot holds a record the filter lets through.
  // Its header when it does; nothing when it does not.
  [[nodiscard]] static std::optional<TRecordHeader> SlotPassesFilter(const TDataPage& page, size_t slot, int filter);
  // Reads the record of the slot from its bytes with this header (fragments joined, unpacked, rebuilt from its
  // newer version where it is stored as differences); false, with the reason logged, when it is not
  // delivered.
  [[nodiscard]] bool ReadSlotRecord(TDataPage& page, size_t slot, ByteSpan bytes, const TRecordHeader& header,
                                    TCustomRecord& record);
  static void LogSlotError(uint32_t pageNo, size_t slot, const std::exception& e);
  // The decoded image of the record in the slot, rebuilt from its newer versions where it is stored
  // as differences; nothing (with a Warning naming `origin`) when it cannot be had.
  [[nodiscard]] std::optional<std::vector<uint8_t>> VersionImage(int32_t relationId, TSlotPlace place,
                                                                 const std::string& origin,
                                                                 std::set<TSlotPlace>& visited);
  // The differences an old version stores: its bytes behind its header, fragments joined.
  [[nodiscard]] static ByteSpan DifferenceBytes(const TCustomRecord& record);
  const std::map<TSlotPlace, TSlotPlace>& DifferenceTargets(int32_t relationId);

  TLowestDBStructure* lowest_;
  // Per relation: the (page, slot) of every old version stored as differences, with the (page,
  // slot) of the newer version that points back at it; found on first need.
  std::map<int32_t, std::map<TSlotPlace, TSlotPlace>> differenceTargets_;
  // Per relation: the images of the versions met in chains of old versions, each read or rebuilt
  // once (nothing where that failed).
  std::map<int32_t, std::map<TSlotPlace, std::optional<std::vector<uint8_t>>>> versionImages_;
  std::map<int32_t, std::vector<uint32_t>> rowPages_;
};

// Compressed data of one record can never be longer than this: a 64 KiB image coded in literal runs
// of 127 bytes, each behind its control byte, plus the headers of the pieces. The pieces of a
// fragmented record that join to more are no record.
inline constexpr size_t kMaxJoinedRawSize = 2 * kMaxRecordImageSize;

// A record is cut into pieces that each fill the room of a page (some hundreds of bytes even on the
// smallest page), so no record has more pieces than this; a chain of more, however small its
// pieces, is no record.
inline constexpr size_t kMaxFragmentPieces = kMaxJoinedRawSize / 128;

// Whether a record with these flags passes the record-kind filter.
[[nodiscard]] bool PassesRecordKindFilter(const TRecordHeader& header, int filter);

}  // namespace tolvenik
