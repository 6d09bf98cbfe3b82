#include "uHighestDBStructure.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

#include "uRDBRelationFieldsHelper.h"
#include "uRecordConstructors.h"
#include "uTableExtractor.h"

namespace tolvenik {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(500);

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

THighestDBStructure::THighestDBStructure(TLowestDBStructure* lowest) : lowest_(lowest) {}

THighestDBStructure::~THighestDBStructure() = default;

THeaderPage& THighestDBStructure::GetHeaderPage() {
  if (!headerPage_) {
    headerPage_ = LoadPage<THeaderPage>(lowest_, 0);
    headerPage_->SetPageSize(static_cast<uint16_t>(lowest_->GetPageSize()));
  }
  return *headerPage_;
}

int THighestDBStructure::GetSQLDialect() {
  if (external_) {
    try {
      std::string text = external_->GetDialectText();
      text.erase(0, text.find_first_not_of(" \t\r\n"));
      text.erase(text.find_last_not_of(" \t\r\n") + 1);
      size_t used = 0;
      const int dialect = std::stoi(text, &used);
      if (used == text.size()) return dialect;
    } catch (const std::exception&) {
    }
  }
  return GetHeaderPage().GetDialect();
}

TRDBRelationsHelper& THighestDBStructure::GetRelationsHelper() {
  if (!relations_)
    relations_ = std::make_unique<TRDBRelationsHelper>(
        this, [this]() -> const IExternalRelationInfo* { return external_.get(); });
  return *relations_;
}

int THighestDBStructure::GetRecordsPerPage(int32_t relationId) {
  int32_t recordsPerPage = 0;
  std::string name;
  GetRelationsHelper().GetRelationInfo(relationId, recordsPerPage, name);
  return recordsPerPage;
}

TBlobIBXEExtractor& THighestDBStructure::GetBlobReader() {
  if (!blobReader_) blobReader_ = std::make_unique<TBlobIBXEExtractor>(this);
  return *blobReader_;
}

const TRecordList& THighestDBStructure::GetFormatsRecords() {
  if (!formatsRecords_) {
    TRelationRecordExtracter extracter(this);
    formatsRecords_ = std::make_unique<TRecordList>(
        extracter.GetRecords(kRdbFormatsId, TRDBFormatsRecordConstructor(), kRecordKindNormal));
    for (const auto& item : *formatsRecords_) {
      const auto* record = dynamic_cast<const TFormatsRecord*>(item.get());
      if (!record) continue;
      const TBlobId id = record->GetDescriptor();
      EngineLog().Info("Found link on blob " + std::to_string(id.relationId) + ":" + std::to_string(id.blobNumber) +
                       " of relation " + std::to_string(record->GetRelationID()) + "; format #" +
                       std::to_string(record->GetFormat()));
    }
    if (formatsRecords_->empty()) EngineLog().Error("No RDB$Formats records found!");
  }
  return *formatsRecords_;
}

const std::vector<TRelationFieldRow>& THighestDBStructure::GetRelationFieldsList() {
  if (relationFields_) return *relationFields_;
  relationFields_ = std::make_unique<std::vector<TRelationFieldRow>>();
  auto& rows = *relationFields_;
  IEngineLog& log = EngineLog();
  IEngineHost& host = EngineHost();
  auto lastUpdate = std::chrono::steady_clock::now();

  // Relation names by upper-cased name (names are matched without regard to letter case).
  std::unordered_map<std::string, int32_t> relationIds;
  for (const TRelationsRecordAnc* r : GetRelationsHelper().Records()) {
    const TRecordHeader* h = r->GetHeader();
    if (!h || (h->GetKind() != kHeaderKindWhole && h->GetKind() != kHeaderKindIncomplete)) continue;
    relationIds.try_emplace(Upper(r->GetRelationName()), r->GetRelationID());
  }

  struct Domain {
    int32_t type, length, scale, subType;
  };
  std::unordered_map<std::string, Domain> domains;
  {
    TRDBFieldsHelper fields(this);
    for (const TFieldsRecordAnc* f : fields.Records()) {
      const TRecordHeader* h = f->GetHeader();
      if (!h || (h->GetKind() != kHeaderKindWhole && h->GetKind() != kHeaderKindIncomplete)) continue;
      const std::string name = f->GetFieldName();
      if (name.empty()) {
        log.Error("A damaged RDB$FIELDS record has an empty required field RDB$FIELD_NAME.");
        continue;
      }
      if (!domains.try_emplace(Upper(name), Domain{f->GetFieldType(), f->GetFieldLength(), f->GetFieldScale(),
                                                   f->GetFieldSubType()})
               .second)
        log.Error("Error while reading RDB$FIELDS: the field name \"" + name + "\" is stored twice.");
    }
  }
  host.ResetProgress();

  TRDBRelationFieldsHelper relationFields(this);
  const auto records = relationFields.Records();
  std::string lastName;
  int32_t lastId = 0;
  bool lastFound = false;
  for (size_t r = 0; r < records.size(); ++r) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastUpdate > kProgressInterval) {
      lastUpdate = now;
      host.SetProgress(0, static_cast<double>(records.size()) - 1, static_cast<double>(r));
      host.SetStatusText("Linked " + std::to_string(r) + " of " + std::to_string(records.size()) + " relation fields");
    }
    const TRelationFieldsRecordAnc* f = records[r];
    const TRecordHeader* h = f->GetHeader();
    if (!h || (h->GetKind() != kHeaderKindWhole && h->GetKind() != kHeaderKindIncomplete)) continue;
    const std::string fieldName = f->GetFieldName();
    const std::string source = f->GetFieldSource();
    const std::string relationName = f->GetRelationName();
    if (fieldName.empty() || source.empty() || relationName.empty()) {
      log.Error("There are damaged records found in the RDB$RELATION_FIELDS! Some required fields are empty!");
      continue;
    }
    if (relationName != lastName || !lastFound) {
      const auto it = relationIds.find(Upper(relationName));
      lastName = relationName;
      lastFound = it != relationIds.end();
      if (!lastFound) {
        log.Error("There are damaged records found in the RDB$RELATION_FIELDS! Not found RelationID for relation \"" +
                  relationName + "\"");
        continue;
      }
      lastId = it->second;
    }
    const auto domain = domains.find(Upper(source));
    if (domain == domains.end()) {
      log.Error("There are damaged records found in the RDB$RELATION_FIELDS or RDB$FIELDS! Not found field \"" +
                fieldName + "\" by source \"" + source + "\" for relation \"" + relationName + "\"");
      continue;
    }
    rows.push_back({lastId, fieldName, f->GetFieldID(), f->GetFieldPosition(), domain->second.type,
                     domain->second.length, domain->second.scale, domain->second.subType, source, relationName});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TRelationFieldRow& a, const TRelationFieldRow& b) {
    return a.relationId != b.relationId ? a.relationId < b.relationId : a.fieldId < b.fieldId;
  });
  host.ResetProgress();
  return rows;
}

void THighestDBStructure::GetFieldName(int32_t relationId, int32_t fieldNumber, std::string& name) {
  name.clear();
  if (external_) name = external_->GetFieldName(relationId, fieldNumber);
  if (name.empty() && relationFields_) {
    int32_t n = 0;
    for (const auto& row : *relationFields_)
      if (row.relationId == relationId && ++n == fieldNumber) {
        name = row.fieldName;
        break;
      }
  }
  if (name.empty()) name = "UNKFLD_" + std::to_string(fieldNumber);
}

void THighestDBStructure::GetFieldNameByID(int32_t relationId, int32_t fieldId, std::string& name) {
  name.clear();
  if (external_) name = external_->GetFieldNameByID(relationId, fieldId);
  if (name.empty() && relationFields_) {
    for (const auto& row : *relationFields_)
      if (row.relationId == relationId && row.fieldId == fieldId) {
        name = row.fieldName;
        break;
      }
  }
}

TTableExtractor& THighestDBStructure::GetTableExtractor(int32_t relationId, int filter) {
  if (tableExtractor_ && !tableExtractor_->Matches(lowest_, relationId, filter, external_.get())) tableExtractor_.reset();
  if (!tableExtractor_) tableExtractor_ = std::make_unique<TTableExtractor>(this, filter, relationId);
  return *tableExtractor_;
}

void THighestDBStructure::ClearExternalMetadata() {
  tableExtractor_.reset();
  external_.reset();
}

}  // namespace tolvenik
