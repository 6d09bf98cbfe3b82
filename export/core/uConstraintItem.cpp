#include "uConstraintItem.h"

namespace tolvenik {

namespace {
[[noreturn]] void Pending() { throw std::logic_error("not built yet"); }
}  // namespace

const std::string& KindText(TConstraintKind) { Pending(); }
std::optional<TConstraintKind> KindFromText(const std::string&) { Pending(); }
TSqlProfile SqlProfileFor(const std::string&, int) { Pending(); }
std::string GetFIBErrorText(const std::exception&) { Pending(); }
void TConstraintItem::LoadFromQuery(const fbclient::TFbStatement&) { Pending(); }
std::string TConstraintItem::NameText(bool) const { Pending(); }
std::string TConstraintItem::RelationText(bool) const { Pending(); }
std::string TConstraintItem::RefRelationText(bool) const { Pending(); }
std::string TConstraintItem::SourceText(bool) const { Pending(); }
std::string TConstraintItem::RefSourceText(bool) const { Pending(); }
void TConstraintItem::AppendIntegErrorMessage(const std::string&) { Pending(); }
void TConstraintItem::Deactivate(fbclient::TFbTransaction&, const TSqlProfile&, bool) { Pending(); }
void TConstraintItem::Activate(fbclient::TFbTransaction&, const TSqlProfile&, bool) { Pending(); }
std::int64_t TConstraintItem::CountInconsistent(fbclient::TFbTransaction&, const TSqlProfile&, bool) { Pending(); }
std::int64_t TConstraintItem::DeleteInconsistent(fbclient::TFbTransaction&, const TSqlProfile&, bool) { Pending(); }

}  // namespace tolvenik
