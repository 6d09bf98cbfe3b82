#pragma once
// The relation list of the main window, without widgets: one row per relation of the open
// database, viewed in one of seven orders, and the DDL texts its rows point into. The window shows
// it through a table model; FillRelationList builds it from the database.
//
// Filling runs in two layers. FillRelationList(IRelationListSource&, ...) holds the rules: which
// relations are listed, the names of unnamed ones, duplicates, page counts, format texts, DDL,
// progress, status texts and log lines. The source answers in plain values; the one over an open
// database (FillRelationList(THighestDBStructure&, ...)) reads RDB$RELATIONS or the external
// metadata, the census's data-page lists and the record formats. Texts are the engine's 8-bit
// bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {
class THighestDBStructure;
}

namespace tolvenik::extractor {

// Column sizes of the text columns; longer texts are cut to them.
inline constexpr size_t kRelationNameSize = 255;
inline constexpr size_t kRelationFormatsSize = 10;

struct TRelationListRow {
  int32_t relationId = 0;
  std::string name;
  int32_t fieldsCount = 0;
  int64_t pageCount = 0;
  std::string formats;
  int32_t ddl = -1;                // index into the DDL texts; -1: none
  std::optional<int32_t> relType;  // nothing: NULL
  bool operator==(const TRelationListRow&) const = default;
};

// The orders, by their index names: "idxRelationID", "idxName", "idxFieldsCount",
// "idxPageCount" (descending), "idxDDL", "idxRelType" (NULL first), "idxFormats" (descending).
// Rows that compare equal keep relation-id order.
enum class TRelationListOrder { RelationID, Name, FieldsCount, PageCount, DDL, RelType, Formats };
inline constexpr std::array<TRelationListOrder, 7> kRelationListOrders = {
    TRelationListOrder::RelationID, TRelationListOrder::Name,    TRelationListOrder::FieldsCount,
    TRelationListOrder::PageCount,  TRelationListOrder::DDL,     TRelationListOrder::RelType,
    TRelationListOrder::Formats};
[[nodiscard]] const char* OrderIndexName(TRelationListOrder order);
[[nodiscard]] std::optional<TRelationListOrder> OrderByIndexName(const std::string& indexName);

// 0 "Persistent", 1 "View", 2 "External", 3 "Virtual", 4 "GLOBAL TEMPORARY PRESERVE",
// 5 "GLOBAL TEMPORARY DELETE", another number "Unknown", NULL an empty text.
[[nodiscard]] std::string RelationTypeText(const std::optional<int32_t>& relType);

class TRelationList {
public:
  // No rows, no DDL texts, order "idxRelationID".
  void Clear();
  [[nodiscard]] size_t Count() const { return rows_.size(); }
  // The i-th row in the current order; std::out_of_range outside the list.
  [[nodiscard]] const TRelationListRow& Row(size_t i) const;
  [[nodiscard]] const TRelationListRow* Find(int32_t relationId) const;
  // Appends a row, the text columns cut to their sizes. Raises std::invalid_argument when the
  // relation id is listed already.
  void Add(TRelationListRow row);
  // Changes the row of the relation through change (the text columns are cut to their sizes
  // afterwards, the relation id is kept); false when the relation is not listed.
  template <class Change>
  bool Update(int32_t relationId, Change&& change) {
    const size_t at = StoreIndex(relationId);
    if (at == kNone) return false;
    change(rows_[at]);
    rows_[at].relationId = relationId;
    FitTexts(rows_[at]);
    orderValid_ = false;
    return true;
  }

  [[nodiscard]] TRelationListOrder Order() const { return order_; }
  void SetOrder(TRelationListOrder order);
  // False (the order unchanged) for a name that is no index.
  bool SetOrder(const std::string& indexName);

  // The DDL texts the rows' DDL column points into.
  [[nodiscard]] std::vector<std::string>& DdlTexts() { return ddlTexts_; }
  [[nodiscard]] const std::vector<std::string>& DdlTexts() const { return ddlTexts_; }
  // The row's DDL text; nullptr when its DDL index points to none.
  [[nodiscard]] const std::string* DdlText(const TRelationListRow& row) const;

private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  [[nodiscard]] size_t StoreIndex(int32_t relationId) const;
  static void FitTexts(TRelationListRow& row);
  void SortView() const;

  std::vector<TRelationListRow> rows_;  // in the order they were added
  std::unordered_map<int32_t, size_t> byId_;
  std::vector<std::string> ddlTexts_;
  TRelationListOrder order_ = TRelationListOrder::RelationID;
  mutable std::vector<size_t> view_;  // store indexes in the current order
  mutable bool orderValid_ = true;
};

struct TRelationListOptions {
  bool showAll = false;     // also system relations, views and other non-table relations
  bool quoteNames = false;  // names in the DDL in double quotes
  int recordKindFilter = kRecordKindNormal;  // RecordKindBits of the rows the DDL is built from
};

// What a fill found: rows, data pages of the listed relations and pages of the database.
struct TRelationListSummary {
  size_t relationCount = 0;
  uint64_t dataPages = 0;
  uint64_t totalPages = 0;
};

// The status bar under the list: four panels and the hint of the bar.
struct TRelationListStatusTexts {
  std::array<std::string, 4> panels;
  std::string hint;
};
// "Relations:", n, "Non empty DP:", d + " (" + round(d / t * 100) + "%)" (just d when t is 0);
// the hint "Relations: n", "Pages in database: t", "Data pages: " and the fourth panel, one a line.
[[nodiscard]] TRelationListStatusTexts RelationListStatusTexts(const TRelationListSummary& summary);

// What the fill reads, in plain values.
class IRelationListSource {
public:
  struct TNamedRelation {
    int32_t relationId = 0;
    std::string name;
  };
  struct TRelationRecord {
    int32_t relationId = 0;
    std::string name;
    int32_t relationType = 0;
    int32_t format = 0;  // RDB$FORMAT
  };
  struct TDataPageCount {
    int32_t relationId = 0;
    uint64_t pages = 0;
  };

  virtual ~IRelationListSource() = default;
  // Relation ids below it are system relations.
  [[nodiscard]] virtual int32_t MinUserRelationId() = 0;
  // Whether external metadata is loaded; then ExternalRelations is read in place of
  // RelationRecords.
  [[nodiscard]] virtual bool HasExternalMetadata() = 0;
  [[nodiscard]] virtual std::vector<TNamedRelation> ExternalRelations() = 0;
  [[nodiscard]] virtual std::vector<TRelationRecord> RelationRecords() = 0;
  // The relations that own data pages, in census order.
  [[nodiscard]] virtual std::vector<TDataPageCount> DataPageCounts() = 0;
  [[nodiscard]] virtual uint64_t TotalPages() = 0;
  // The number of storable fields of the relation's newest format; nothing without a format.
  [[nodiscard]] virtual std::optional<size_t> NewestFormatFieldCount(int32_t relationId) = 0;
  // The relation's number of formats as text; empty when it is not known.
  [[nodiscard]] virtual std::string FormatCountText(int32_t relationId) = 0;
  // Links the relations' fields with their formats (before the DDL is built).
  virtual void LinkRelationFields() = 0;
  // The CREATE TABLE text or a placeholder; may raise.
  [[nodiscard]] virtual std::string RelationDDL(int32_t relationId, const std::string& name, int filter,
                                                bool quoteNames, int relationType) = 0;
};

// Fills the list (see the steps in uRelationList.cpp), reporting through EngineHost() and
// EngineLog(). A relation-type NULL reaches the DDL as 0.
TRelationListSummary FillRelationList(IRelationListSource& source, const TRelationListOptions& options,
                                      TRelationList& list);
// The same over an open database.
TRelationListSummary FillRelationList(THighestDBStructure& structure, const TRelationListOptions& options,
                                      TRelationList& list);

}  // namespace tolvenik::extractor
