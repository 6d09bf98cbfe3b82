/*
 * Keeps generator rows in the order they were added and derives sorted copies and clipboard texts
 * from them on request. FillFrom passes what the database delivers through Append, so every row is
 * cut to the same name limit. Sorting works on a copy, which leaves the stored order intact for a
 * later return to the natural one.
 */
#include "uSequenceList.h"

#include <algorithm>

#include "jobs/uIndexDDL.h"
#include "uHighestDBStructure.h"

namespace tolvenik::extractor {

TSequenceOrder SequenceOrderByIndexName(std::string_view indexName) {
  if (indexName == kSequenceIndexName) return TSequenceOrder::Name;
  if (indexName == kSequenceIndexValue) return TSequenceOrder::Value;
  return TSequenceOrder::Natural;
}

const char* SequenceCopyCaption(TSequenceCopy what) {
  switch (what) {
    case TSequenceCopy::Name: return "Copy Name";
    case TSequenceCopy::Value: return "Copy Value";
    case TSequenceCopy::Script: return "Copy Script";
  }
  return "";
}

std::string SequenceCopyText(const TSequenceRow& row, TSequenceCopy what, bool quoteNames) {
  switch (what) {
    case TSequenceCopy::Name: return SqlName(row.name, quoteNames);
    case TSequenceCopy::Value: return std::to_string(row.value);
    case TSequenceCopy::Script: {
      // Built once for both statements, so they name the same generator in the same spelling.
      const std::string name = SqlName(row.name, quoteNames);
      return "CREATE GENERATOR " + name + ";\r\n" + "SET GENERATOR " + name + " TO " + std::to_string(row.value) + ";";
    }
  }
  return {};
}

void TSequenceList::Append(std::string name, int64_t value) {
  if (name.size() > kSequenceNameSize) name.resize(kSequenceNameSize);
  rows_.push_back({std::move(name), value});
}

int TSequenceList::FillFrom(THighestDBStructure& database) {
  std::vector<TGeneratorValue> generators;
  database.FillGenerators(generators);
  // The old rows go only after the read has returned: if it throws, the list stays as it was.
  rows_.clear();
  rows_.reserve(generators.size());
  for (TGeneratorValue& g : generators) Append(std::move(g.name), g.value);
  return static_cast<int>(rows_.size());
}

std::vector<TSequenceRow> TSequenceList::Ordered(TSequenceOrder order) const {
  std::vector<TSequenceRow> rows = rows_;
  switch (order) {
    case TSequenceOrder::Natural: break;
    case TSequenceOrder::Name:
      std::stable_sort(rows.begin(), rows.end(),
                       [](const TSequenceRow& a, const TSequenceRow& b) { return a.name < b.name; });
      break;
    case TSequenceOrder::Value:
      // Equal values need a stable sort: A=7, B=3, C=7 gives B, A, C, with A still ahead of C.
      std::stable_sort(rows.begin(), rows.end(),
                       [](const TSequenceRow& a, const TSequenceRow& b) { return a.value < b.value; });
      break;
  }
  return rows;
}

}  // namespace tolvenik::extractor
