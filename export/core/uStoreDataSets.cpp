#include "uStoreDataSets.h"

#include <stdexcept>

namespace tolvenik {

namespace {
[[noreturn]] void Pending() { throw std::logic_error("not built yet"); }
const TStoreValue kNull{};
}  // namespace

TStoreDataSet::TStoreDataSet(TConstraintKind kind) : kind_(kind) {}
int TStoreDataSet::ColumnIndex(const std::string&) const { Pending(); }
const std::vector<std::string>& TStoreDataSet::KeyFields() { Pending(); }
bool TStoreDataSet::SetOrder(const std::vector<TStoreOrder>&) { Pending(); }
std::string TStoreDataSet::SelectStatement() const { Pending(); }
void TStoreDataSet::Open(TTargetConnection&) { open_ = true; }
void TStoreDataSet::Close() { open_ = false; }
const TStoreValue& TStoreDataSet::Value(int, const std::string&) const { return kNull; }
void TStoreDataSet::SetCurrentRow(int) { Pending(); }
bool TStoreDataSet::Locate(const std::vector<TStoreValue>&) { Pending(); }

}  // namespace tolvenik
