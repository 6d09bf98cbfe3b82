/*
 * Builds the relation list and keeps it ordered for its readers. Rows stay in the store in the
 * order they were added, byId_ maps a relation id to its store index, and view_ holds the store
 * indexes in display order. Changes only mark view_ as stale; the next Row call sorts it. A fill
 * reads an IRelationListSource in a fixed sequence, because the later steps look up and change
 * rows that the earlier ones added. StructureSource gives those answers from an open database.
 */
#include "uRelationList.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "seams/uEngineInterfaces.h"
#include "system/uRDBFormats.h"
#include "uHighestDBStructure.h"

namespace tolvenik::extractor {

namespace {

// Indexed by the numeric value of TRelationListOrder, so the names must keep the sequence of the
// enumerators.
constexpr const char* kIndexNames[] = {"idxRelationID", "idxName",    "idxFieldsCount", "idxPageCount",
                                       "idxDDL",        "idxRelType", "idxFormats"};

// Three-way comparison of the order's key; the equal ones follow in relation-id order.
int CompareKey(TRelationListOrder order, const TRelationListRow& a, const TRelationListRow& b) {
  const auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (order) {
    // Calling all rows equal leaves the decision to the relation-id tie-break in SortView.
    case TRelationListOrder::RelationID: return 0;
    case TRelationListOrder::Name: return cmp(a.name, b.name);
    case TRelationListOrder::FieldsCount: return cmp(a.fieldsCount, b.fieldsCount);
    // Negated so that larger counts come first: 5 against 9 gives -1 from cmp, returned as 1, and
    // the row with 9 pages leads.
    case TRelationListOrder::PageCount: return -cmp(a.pageCount, b.pageCount);
    case TRelationListOrder::DDL: return cmp(a.ddl, b.ddl);
    case TRelationListOrder::RelType: return cmp(a.relType, b.relType);  // nothing sorts first
    // Compared as text, not as numbers: "9" is greater than "10", so it comes first in this
    // descending order.
    case TRelationListOrder::Formats: return -cmp(a.formats, b.formats);
  }
  return 0;
}

// Reports the position every 500 ms or more.
class ProgressThrottle {
public:
  // The clock starts at construction, so a loop that ends within 500 ms reports nothing.
  explicit ProgressThrottle(IEngineHost& host) : host_(host), last_(std::chrono::steady_clock::now()) {}
  void Step(size_t position, size_t count) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    host_.SetProgress(0, static_cast<double>(count), static_cast<double>(position));
    host_.ProcessMessages();
  }

private:
  IEngineHost& host_;
  std::chrono::steady_clock::time_point last_;
};

std::string UnknownName(int32_t relationId) { return "unknown_name_" + std::to_string(relationId); }

std::string DuplicateText(int32_t relationId) {
  return "Duplicate records found for Relation ID=" + std::to_string(relationId) + " in RDB$Relation!";
}

// The listed relations in the list's current order.
std::vector<int32_t> RelationIds(const TRelationList& list) {
  // Copying the ids fixes the walk. Update marks the view as stale, so reading Row(i) between
  // updates would sort the list again each time.
  std::vector<int32_t> ids;
  ids.reserve(list.Count());
  for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list.Row(i).relationId);
  return ids;
}

// The source over an open database.
class StructureSource final : public IRelationListSource {
public:
  explicit StructureSource(THighestDBStructure& s) : s_(s) {}

  int32_t MinUserRelationId() override { return s_.GetMinUserRelationId(); }
  bool HasExternalMetadata() override { return s_.GetExternalMetadata() != nullptr; }
  std::vector<TNamedRelation> ExternalRelations() override {
    std::vector<TNamedRelation> out;
    if (const TExtMetadata* ext = s_.GetExternalMetadata())
      for (const auto& [id, relation] : ext->Relations()) out.push_back({id, relation.name});
    return out;
  }
  std::vector<TRelationRecord> RelationRecords() override {
    std::vector<TRelationRecord> out;
    for (const TRelationsRecordAnc* r : s_.GetRelationsHelper().Records())
      out.push_back({r->GetRelationID(), r->GetRelationName(), r->GetRelationType(), r->GetFormat()});
    return out;
  }
  std::vector<TDataPageCount> DataPageCounts() override {
    std::vector<TDataPageCount> out;
    const TDatapagesLists& lists = s_.GetLowest().GetDatapagesLists();
    for (size_t i = 0; i < lists.Count(); ++i) {
      // GetByIndex fills relationId; an index that yields no page list is left out.
      int32_t relationId = -1;
      if (const auto* pages = lists.GetByIndex(i, relationId)) out.push_back({relationId, pages->size()});
    }
    return out;
  }
  uint64_t TotalPages() override { return s_.GetLowest().GetStoredPageTotal(); }
  std::optional<size_t> NewestFormatFieldCount(int32_t relationId) override {
    // An empty result keeps "no format" apart from a format with zero storable fields.
    if (const TRDBFormat* format = Formats().GetActualFormat(relationId)) return format->StorableFieldCount();
    return std::nullopt;
  }
  std::string FormatCountText(int32_t relationId) override {
    std::string text;
    Formats().FormatCountText(relationId, text);
    return text;
  }
  void LinkRelationFields() override { (void)s_.GetRelationFieldsList(); }
  std::string RelationDDL(int32_t relationId, const std::string& name, int filter, bool quoteNames,
                          int relationType) override {
    std::string ddl;
    s_.ExtractSQLForRelation(relationId, name, ddl, filter, quoteNames, relationType);
    return ddl;
  }

private:
  // The helper is built on the first format question and then kept, so the questions of a whole
  // fill share one instance.
  TRDBFormatsHelper& Formats() {
    if (!formats_) formats_ = std::make_unique<TRDBFormatsHelper>(&s_, -1);
    return *formats_;
  }

  THighestDBStructure& s_;
  std::unique_ptr<TRDBFormatsHelper> formats_;
};

}  // namespace

const char* OrderIndexName(TRelationListOrder order) { return kIndexNames[static_cast<size_t>(order)]; }

// The comparison is exact and case-sensitive: "idxname" finds nothing.
std::optional<TRelationListOrder> OrderByIndexName(const std::string& indexName) {
  for (const TRelationListOrder order : kRelationListOrders)
    if (indexName == OrderIndexName(order)) return order;
  return std::nullopt;
}

std::string RelationTypeText(const std::optional<int32_t>& relType) {
  if (!relType) return {};
  switch (*relType) {
    case 0: return "Persistent";
    case 1: return "View";
    case 2: return "External";
    case 3: return "Virtual";
    case 4: return "GLOBAL TEMPORARY PRESERVE";
    case 5: return "GLOBAL TEMPORARY DELETE";
    // Also reached by -1, the type a fill gives to relations known only from their data pages.
    default: return "Unknown";
  }
}

// --- TRelationList ---------------------------------------------------------------------------------

void TRelationList::Clear() {
  rows_.clear();
  byId_.clear();
  ddlTexts_.clear();
  view_.clear();
  order_ = TRelationListOrder::RelationID;
  // An empty view is already right for an empty store, so no sort is due.
  orderValid_ = true;
}

// The position i counts in the current order and is not a store index. The range check uses rows_
// because view_ may have an outdated size until SortView has run. The reference points into the
// store, so a later Add or Clear can invalidate it.
const TRelationListRow& TRelationList::Row(size_t i) const {
  if (i >= rows_.size()) throw std::out_of_range("relation list row " + std::to_string(i));
  if (!orderValid_) SortView();
  return rows_[view_[i]];
}

// The indexes in byId_ stay right because rows are only appended or cleared all together; sorting
// moves view_ alone.
size_t TRelationList::StoreIndex(int32_t relationId) const {
  const auto it = byId_.find(relationId);
  return it == byId_.end() ? kNone : it->second;
}

const TRelationListRow* TRelationList::Find(int32_t relationId) const {
  const size_t at = StoreIndex(relationId);
  return at == kNone ? nullptr : &rows_[at];
}

void TRelationList::FitTexts(TRelationListRow& row) {
  // The sizes count bytes. The test is needed because resize would pad a shorter text with zero
  // bytes.
  if (row.name.size() > kRelationNameSize) row.name.resize(kRelationNameSize);
  if (row.formats.size() > kRelationFormatsSize) row.formats.resize(kRelationFormatsSize);
}

void TRelationList::Add(TRelationListRow row) {
  if (StoreIndex(row.relationId) != kNone)
    throw std::invalid_argument("relation " + std::to_string(row.relationId) + " is listed already");
  FitTexts(row);
  // The size before push_back is the index the new row is about to get.
  byId_.emplace(row.relationId, rows_.size());
  rows_.push_back(std::move(row));
  orderValid_ = false;
}

void TRelationList::SetOrder(TRelationListOrder order) {
  order_ = order;
  orderValid_ = false;
}

bool TRelationList::SetOrder(const std::string& indexName) {
  const auto order = OrderByIndexName(indexName);
  if (!order) return false;
  SetOrder(*order);
  return true;
}

const std::string* TRelationList::DdlText(const TRelationListRow& row) const {
  // The default index -1 gives nullptr, as does an index past the end of the texts.
  if (row.ddl < 0 || static_cast<size_t>(row.ddl) >= ddlTexts_.size()) return nullptr;
  return &ddlTexts_[static_cast<size_t>(row.ddl)];
}

void TRelationList::SortView() const {
  // The view starts as 0 to n-1 and is then permuted. With ids 130, 128, 129 stored in that order,
  // sorting by relation id leaves 1, 2, 0.
  view_.resize(rows_.size());
  for (size_t i = 0; i < view_.size(); ++i) view_[i] = i;
  std::sort(view_.begin(), view_.end(), [this](size_t x, size_t y) {
    const TRelationListRow& a = rows_[x];
    const TRelationListRow& b = rows_[y];
    if (const int c = CompareKey(order_, a, b); c != 0) return c < 0;
    // Add refuses a second row with the same id, so this tie-break never ends in a draw and the
    // result is fixed although std::sort is not stable.
    return a.relationId < b.relationId;
  });
  orderValid_ = true;
}

// --- status bar ------------------------------------------------------------------------------------

TRelationListStatusTexts RelationListStatusTexts(const TRelationListSummary& summary) {
  TRelationListStatusTexts texts;
  std::string dataPages = std::to_string(summary.dataPages);
  // Keeps a total of 0 out of the division; the panel then shows the bare count.
  if (summary.totalPages >= 1) {
    const double percent =
        static_cast<double>(summary.dataPages) / static_cast<double>(summary.totalPages) * 100.0;
    // llround rounds halves away from zero: 1 data page of 8 is 12.5 percent, shown as "1 (13%)".
    dataPages += " (" + std::to_string(std::llround(percent)) + "%)";
  }
  texts.panels = {"Relations:", std::to_string(summary.relationCount), "Non empty DP:", dataPages};
  texts.hint = "Relations: " + std::to_string(summary.relationCount) + kCrLf +
               "Pages in database: " + std::to_string(summary.totalPages) + kCrLf + "Data pages: " + dataPages;
  return texts;
}

// --- filling ---------------------------------------------------------------------------------------

// 1. Empty list in relation-id order.
// 2. With external metadata: a row per relation of it (system ones with showAll only).
// 3. Else: a row per RDB$RELATIONS record of a table (every record with showAll), with its type
//    and its RDB$FORMAT as the format text. A second record of an id is logged and dropped.
// 4. The data pages of each admitted relation: its page count, or a row of its own (an unnamed
//    relation of type -1) when nothing listed it.
// 5. The summary and its log line.
// 6. The field count of the newest format and the number of formats before the format text.
// 7. The relation fields linked with the formats.
// 8. The DDL text of every row.
TRelationListSummary FillRelationList(IRelationListSource& source, const TRelationListOptions& options,
                                      TRelationList& list) {
  IEngineHost& host = EngineHost();
  IEngineLog& log = EngineLog();
  // Clearing also returns the list to relation-id order, which the id snapshots and the DDL slots
  // below follow.
  list.Clear();
  host.ResetProgress();
  const int32_t minUserId = source.MinUserRelationId();
  // Looks at the id only; the relation type is tested separately, for RDB$RELATIONS records.
  const auto admitted = [&](int32_t id) { return options.showAll || id >= minUserId; };

  const bool external = source.HasExternalMetadata();
  if (external) {
    host.SetStatusText("Read RDB$Relations list...");
    const auto relations = source.ExternalRelations();
    ProgressThrottle progress(host);
    for (size_t i = 0; i < relations.size(); ++i) {
      progress.Step(i, relations.size());
      const auto& r = relations[i];
      const std::string name = r.name.empty() ? UnknownName(r.relationId) : r.name;
      if (!admitted(r.relationId)) continue;
      if (list.Find(r.relationId)) {
        log.Error(DuplicateText(r.relationId));
        continue;
      }
      // The external list supplies just an id and a name, so the row starts with type 0 and an
      // empty format text.
      list.Add({r.relationId, name, 0, 0, {}, -1, 0});
    }
  } else {
    host.SetStatusText("Build RDB$Relations list...");
    const auto records = source.RelationRecords();
    ProgressThrottle progress(host);
    for (size_t i = 0; i < records.size(); ++i) {
      progress.Step(i, records.size());
      const auto& r = records[i];
      // Without showAll a record needs a user id and a type of 0 or less, so a view (type 1) is
      // left out even when its id is a user one.
      if (!options.showAll && (r.relationId < minUserId || r.relationType > 0)) continue;
      const std::string name = r.name.empty() ? UnknownName(r.relationId) : r.name;
      if (list.Find(r.relationId)) {
        log.Error(DuplicateText(r.relationId));
        continue;
      }
      list.Add({r.relationId, name, 0, 0, std::to_string(r.format), -1, r.relationType});
    }
  }

  host.ResetProgress();
  host.SetStatusText("Build relation list by datapages...");
  TRelationListSummary summary;
  {
    const auto counts = source.DataPageCounts();
    ProgressThrottle progress(host);
    for (size_t i = 0; i < counts.size(); ++i) {
      progress.Step(i, counts.size());
      const auto& c = counts[i];
      if (!admitted(c.relationId)) continue;
      // Added before the lookup, so the pages of relations first met here are in the total too.
      summary.dataPages += c.pages;
      const int64_t pages = static_cast<int64_t>(c.pages);
      if (list.Find(c.relationId)) {
        try {
          list.Update(c.relationId, [&](TRelationListRow& row) { row.pageCount = pages; });
        } catch (const std::exception& e) {
          log.Error(std::string("FillRelationListWithFieldNames: Can't update page count value for relation list!") +
                    kCrLf + e.what());
        }
      } else {
        // Type -1 is not NULL: it is shown as "Unknown" and sorts after NULL but before type 0.
        list.Add({c.relationId, UnknownName(c.relationId), 0, pages, {}, -1, -1});
      }
    }
  }

  host.ResetProgress();
  // Taken only now, because the data-page step may have added rows.
  summary.relationCount = list.Count();
  summary.totalPages = source.TotalPages();
  log.Info("Found " + std::to_string(summary.relationCount) + " relations on " + std::to_string(summary.dataPages) +
           " datapages");

  host.SetStatusText(external ? "Rebuild RDB$Formats list..." : "Build RDB$Formats list...");
  {
    ProgressThrottle progress(host);
    const std::vector<int32_t> ids = RelationIds(list);
    for (size_t i = 0; i < ids.size(); ++i) {
      progress.Step(i, ids.size());
      const int32_t id = ids[i];
      const std::optional<size_t> fields = source.NewestFormatFieldCount(id);
      const std::string formatCount = source.FormatCountText(id);
      list.Update(id, [&](TRelationListRow& row) {
        // Without a format the field count keeps its initial 0.
        if (fields) row.fieldsCount = static_cast<int32_t>(*fields);
        // A record format "2" with three formats becomes "3/2", and with two formats stays "2". An
        // empty text becomes "3/". Update then cuts the result to the column size.
        if (!formatCount.empty() && formatCount != row.formats) row.formats = formatCount + "/" + row.formats;
      });
    }
  }

  host.ResetProgress();
  host.SetStatusText("Link RelationFields and Formats...");
  source.LinkRelationFields();

  const size_t count = list.Count();
  // One slot more than there are rows: slot 0 stays empty and the row at position i gets slot i +
  // 1, so three rows use slots 1 to 3 of four.
  list.DdlTexts().assign(count + 1, std::string());
  host.SetStatusText("Create DDL for relations...");
  const std::vector<int32_t> ids = RelationIds(list);
  for (size_t i = 0; i < count; ++i) {
    const size_t r = i + 1;
    // A copy, so the id, name and type used below do not depend on the store while messages are
    // processed.
    const TRelationListRow row = *list.Find(ids[i]);
    host.SetProgress(0, static_cast<double>(count), static_cast<double>(r));
    host.ProcessMessages();
    host.SetStatusText("Create DDL for relation ID: " + std::to_string(row.relationId));
    std::string ddl;
    // A failure costs only this relation its DDL: the message takes the place of the text and the
    // loop goes on.
    try {
      ddl = source.RelationDDL(row.relationId, row.name, options.recordKindFilter, options.quoteNames,
                               row.relType.value_or(0));
    } catch (const std::exception& e) {
      ddl = "Can't create DDL for RelID:" + std::to_string(row.relationId) + kCrLf + e.what();
      log.Error(ddl);
    }
    list.DdlTexts()[r] = std::move(ddl);
    // Set after the text is in its slot, so the row never points to one still waiting to be
    // filled.
    list.Update(row.relationId, [&](TRelationListRow& changed) { changed.ddl = static_cast<int32_t>(r); });
  }

  host.ResetProgress();
  host.SetStatusText("");
  return summary;
}

TRelationListSummary FillRelationList(THighestDBStructure& structure, const TRelationListOptions& options,
                                      TRelationList& list) {
  // The source, and the format helper it may have built, live only for this call.
  StructureSource source(structure);
  return FillRelationList(source, options, list);
}

}  // namespace tolvenik::extractor
