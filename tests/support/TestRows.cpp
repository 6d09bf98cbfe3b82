/*
 * Turns a database file into one map of rows held as text, so that two readings can be set side by
 * side. ReadAllUserRows opens the file, asks UserRelations which relations to visit and has
 * ReadRows add the rows of each to the shared map. Since rows go straight into that map, an
 * exception in one relation costs only the rows it had not yet reached.
 */
#include "TestRows.h"

#include "TestDatabase.h"
#include "records/uRecordHeader.h"
#include "rows/uTableExtractor.h"

namespace tolvenik::test {

void ReadRows(THighestDBStructure& s, int32_t rel, RowMap& rows) {
  TTableExtractor& t = s.GetTableExtractor(rel, kRecordKindNormal);
  std::string text;
  // Pages are counted from 1; one that GotoPage refuses is passed over and leaves no mark in rows.
  for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    if (!t.GotoPage(i, pageNo, sequence)) continue;
    do {
      TDataRecord* rec = t.CurrentRecord();
      if (!rec) break;
      const TRecordPlace place = rec->Place();
      Row row;
      // Without a header the format stays -1.
      if (const TRecordHeader* header = rec->GetHeader()) row.format = header->GetFormat();
      row.unreadable = rec->UnreadableCount();
      for (size_t c = 1; c <= rec->FieldCount(); ++c) {
        TAbstractDataField* field = rec->Field(c);
        row.nulls.push_back(field && field->IsNull());
        // Each branch adds exactly one value, so values and nulls stay parallel: field c is at
        // index c - 1 in both.
        if (!field) {
          row.values.emplace_back("<no field>");
        } else if (rec->IsFieldDeleted(c)) {
          row.values.emplace_back("<deleted>");
        } else if (auto* blob = dynamic_cast<TBLOBDataField*>(field)) {
          const ByteSpan bytes = blob->GetContents().Bytes();
          row.values.push_back(field->IsNull() ? "NULL" : "BLOB:" + std::string(bytes.begin(), bytes.end()));
          // Only a blob that is not null and has a non-empty id gives a reference, so blobs can be
          // shorter than values.
          if (!field->IsNull() && !blob->GetBlobId().IsEmpty())
            row.blobs.push_back({int32_t(blob->GetBlobId().relationId), blob->GetBlobId().blobNumber,
                                 s.GetRecordsPerPage(int32_t(blob->GetBlobId().relationId))});
        } else if (dynamic_cast<TUnavailableDataField*>(field)) {
          row.values.emplace_back("<unavailable>");
        } else {
          rec->FieldAsString(c, text);
          row.values.push_back(text);
        }
      }
      rows[{rel, place.page, place.slot}] = std::move(row);
    } while (t.Next());
  }
}

std::set<int32_t> UserRelations(THighestDBStructure& s) {
  std::set<int32_t> relations;
  const int32_t first = s.GetMinUserRelationId();
  for (const auto* rel : s.GetRelationsHelper().Records())
    if (rel->GetRelationID() >= first) relations.insert(rel->GetRelationID());
  const TDatapagesLists& lists = s.GetLowest().GetDatapagesLists();
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    if (rel >= first) relations.insert(rel);
  }
  return relations;
}

RowMap ReadAllUserRows(const std::filesystem::path& file, std::vector<std::string>* failures) {
  RowMap rows;
  // The structure below works through a raw pointer to this object, so it must be declared first
  // and destroyed last.
  std::unique_ptr<TLowestDBStructure> lowest = OpenLowest({file.string()});
  (void)lowest->LoadPages();
  THighestDBStructure s(lowest.get());
  for (int32_t rel : UserRelations(s)) {
    try {
      ReadRows(s, rel, rows);
    } catch (const std::exception& e) {
      if (failures) failures->push_back("relation " + std::to_string(rel) + ": " + e.what());
    }
  }
  return rows;
}

std::string Describe(const RowKey& k) {
  return "relation " + std::to_string(k.relation) + " page " + std::to_string(k.page) + " slot " +
         std::to_string(k.slot);
}

}  // namespace tolvenik::test
