/*
 * Builds a readable picture of a database from its system relations and turns it into lists,
 * names, scripts and files. Readers, record sets and lists are made on first request and kept, so
 * later calls share them. The lists draw on the relation helpers, and the DDL and metadata exports
 * draw on the lists; a record that raises while a list is filled is logged and passed over, so the
 * others still get in. Loaded external metadata comes first for names, character set and dialect,
 * and it blocks the export of formats and source metadata. The field-name and segment-text lookups
 * do not build their lists, so these must be requested beforehand.
 */
#include "uHighestDBStructure.h"
#include "seams/uEngineInterfaces.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "base/uODSVersions.h"
#include "base/uZTConvertFn.h"
#include "pages/uGeneratorPage.h"
#include "system/uMetadataXml.h"
#include "system/uRDBPagesHelper.h"
#include "system/uRDBRelationFieldsHelper.h"
#include "system/uRecordConstructors.h"
#include "rows/uTableExtractor.h"

namespace tolvenik {
namespace {

// The least time between two progress reports, so that a long list does not call the host for
// every record.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

constexpr int16_t kGeneratorPageType = static_cast<int16_t>(PageType::Generator);
constexpr int kRelationTypeSystem = 3;

// A required column that is empty: the row is refused, as the list's required column refuses it.
class TRequiredFieldError : public std::runtime_error {
public:
  // Raised while a row is being taken and caught by FillFromRecords, so a refused row costs one
  // log line and not the whole list.
  explicit TRequiredFieldError(const std::string& column)
      : std::runtime_error("Field '" + column + "' must have a value") {}
};

// A second row for a key that must be unique.
class TKeyViolation : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F have where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Values by name. Quoted names may differ in letter case alone (T and "t" are two tables), so a
// name is looked up exactly first; only when no stored name matches exactly is a name taken that
// differs in letter case alone (the first such one stored).
template <class Value>
class TNameLookup {
public:
  // False, and the value is not taken, when the exact name is stored already.
  bool Add(const std::string& name, const Value& value) {
    // The exact map decides whether a name is new. After "T" and then "t", it holds both, while
    // the other map keeps only the value of "T" under the key "T".
    if (!exact_.try_emplace(name, value).second) return false;
    anyCase_.try_emplace(Upper(name), value);
    return true;
  }
  [[nodiscard]] const Value* Find(const std::string& name) const {
    // With "T" and "t" both stored, each finds its own value. With only "T" stored, "t" falls
    // through to the second map and gets the value of "T". The pointer stays good while the lookup
    // lives, because an unordered_map does not move its elements when it grows.
    if (const auto it = exact_.find(name); it != exact_.end()) return &it->second;
    if (const auto it = anyCase_.find(Upper(name)); it != anyCase_.end()) return &it->second;
    return nullptr;
  }

private:
  std::unordered_map<std::string, Value> exact_;
  std::unordered_map<std::string, Value> anyCase_;  // by upper-cased name
};

// Valid UTF-8 with at least one multi-byte sequence: the text changes when it is read as UTF-8.
bool IsMultiByteUtf8(const std::string& text) {
  bool multi = false;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    if (lead >= 0x80) {
      // The leads 0xC0 and 0xC1 could only encode ASCII in two bytes, and leads above 0xF4 lie
      // beyond the last Unicode code point, so neither is accepted.
      if ((lead & 0xE0) == 0xC0 && lead >= 0xC2)
        length = 2;
      else if ((lead & 0xF0) == 0xE0)
        length = 3;
      else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4)
        length = 4;
      else
        return false;
      // A sequence cut off by the end of the text makes all of it invalid. The bytes C3 A9 pass as
      // one two-byte character, but a lone E9 at the end asks for three bytes and gives false, as
      // a name in a single-byte character set would.
      if (i + length > text.size()) return false;
      for (size_t k = 1; k < length; ++k)
        if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
      multi = true;
    }
    i += length;
  }
  return multi;
}

// Takes the normal records of a reader into a list: take(record) appends a row or raises; a raise
// is logged with the prefix and the next record follows.
template <class Record, class Take>
void FillFromRecords(const std::vector<const Record*>& records, const std::string& errorPrefix, Take&& take) {
  for (const Record* r : records) {
    // Records that fail this test are passed over without a log line, and the test comes before
    // the pointer is dereferenced for take.
    if (!IsWholeRecord(r)) continue;
    try {
      take(*r);
    } catch (const std::exception& e) {
      EngineLog().Error(errorPrefix + e.what());
    }
  }
}

}  // namespace

int32_t MinUserRelationId(uint16_t storedOdsMajor) {
  // The bound is inclusive: a database of exactly the last such version still gets the ODS 8
  // limit.
  return storedOdsMajor <= kLastOdsWithLowUserRelations ? kMinUserRelationIdOds8 : kMinUserRelationId;
}

// The helpers made later are handed this same pointer, so the low-level structure has to outlive
// this object.
THighestDBStructure::THighestDBStructure(TLowestDBStructure* lowest) : lowest_(lowest) {}

THighestDBStructure::~THighestDBStructure() {
  // The formats records are freed from the last to the first.
  if (formatsRecords_)
    while (!formatsRecords_->empty()) formatsRecords_->pop_back();
}

TExtMetadataRef THighestDBStructure::ExtMetadataRef() {
  // The function reads external_ at each call and does not copy the pointer. A helper made before
  // external metadata is loaded therefore sees it afterwards, and holds no dangling pointer once
  // it is cleared. It captures this, so it must not be called after this object is gone.
  return [this]() -> const IExternalRelationInfo* { return external_.get(); };
}

THeaderPage& THighestDBStructure::GetHeaderPage() {
  if (!headerPage_) {
    headerPage_ = LoadPage<THeaderPage>(lowest_, 0);
    // The page size the low-level structure works with is put in place of the stored one, and
    // ExtractGeneratorsScript later takes its page size from here.
    headerPage_->SetPageSize(static_cast<uint16_t>(lowest_->GetPageSize()));
  }
  return *headerPage_;
}

int THighestDBStructure::GetSQLDialect() {
  // The external text counts only when the whole of it is a number; otherwise the header page
  // decides. " 3\r\n" is trimmed to "3" and gives 3, while "3x" is turned down because stoi stops
  // after one character.
  if (external_) {
    try {
      std::string text = external_->GetDialectText();
      // For a blank text the search gives npos, so this erases everything. The next line then
      // erases from npos + 1, which is 0, and stoi raises on the empty text, which leads to the
      // header page.
      text.erase(0, text.find_first_not_of(" \t\r\n"));
      text.erase(text.find_last_not_of(" \t\r\n") + 1);
      size_t used = 0;
      const int dialect = std::stoi(text, &used);
      // An out-of-range number raises as well and takes the same way out through the empty catch.
      if (used == text.size()) return dialect;
    } catch (const std::exception&) {
    }
  }
  return GetHeaderPage().GetDialect();
}

void THighestDBStructure::GetDefaultCharset(std::string& text) {
  // With external metadata in use, RDB$DATABASE is not consulted, even when the external character
  // set is empty; the result is then "NONE".
  if (external_) {
    text = external_->GetCharset();
  } else {
    text = "NONE";
    if (const TDatabaseRecordAnc* record = GetDatabaseRecord()) text = record->GetCharacterSetName();
  }
  if (text.empty()) text = "NONE";
}

const TDatabaseRecordAnc* THighestDBStructure::GetDatabaseRecord() {
  const TDatabaseRecordAnc* answer = nullptr;
  int count = 0;
  // The last whole record wins when there are several. The result is null when there is none, so
  // callers have to test it. Nothing is remembered here, so the messages about the count come
  // again with each call.
  for (const TDatabaseRecordAnc* r : GetDatabaseHelper().Records()) {
    try {
      if (!IsWholeRecord(r)) continue;
      ++count;
      answer = r;
    } catch (const std::exception& e) {
      EngineLog().Error(std::string("Error while reading RDB$DATABASE: ") + e.what());
    }
  }
  if (count == 0) EngineLog().Error("Found no records in RDB$DATABASE!");
  if (count > 1) EngineLog().Error("Found more then 1 records in RDB$DATABASE!");
  return answer;
}

int THighestDBStructure::GetRecordsPerPage(int32_t relationId) {
  // Zero is the answer when the helper sets no count. The name is fetched only because the helper
  // gives both together.
  int32_t recordsPerPage = 0;
  std::string name;
  GetRelationsHelper().GetRelationInfo(relationId, recordsPerPage, name);
  return recordsPerPage;
}

TBlobIBXEExtractor& THighestDBStructure::GetBlobReader() {
  // The reader gets a function and not the relations helper itself, so this step does not yet
  // create that helper; it is made when the first count is asked for.
  if (!blobReader_) blobReader_ = std::make_unique<TBlobIBXEExtractor>(
        lowest_, [this](int32_t relationId) { return GetRecordsPerPage(relationId); });
  return *blobReader_;
}

TRDBRelationsHelper& THighestDBStructure::GetRelationsHelper() {
  // This and the similar getters below make their helper once and keep it, so records are shared
  // between the lists and the exports that use them. A reference obtained here belongs to this
  // object.
  if (!relations_) relations_ = std::make_unique<TRDBRelationsHelper>(lowest_, ExtMetadataRef());
  return *relations_;
}

TRDBGeneratorsHelper& THighestDBStructure::GetGeneratorsHelper() {
  if (!generators_) generators_ = std::make_unique<TRDBGeneratorsHelper>(lowest_, ExtMetadataRef());
  return *generators_;
}

TRDBIndicesHelper& THighestDBStructure::GetIndicesHelper() {
  if (!indices_) indices_ = std::make_unique<TRDBIndicesHelper>(lowest_, ExtMetadataRef());
  return *indices_;
}

TRDBIndexSegmentsHelper& THighestDBStructure::GetIndexSegmentsHelper() {
  if (!indexSegments_) indexSegments_ = std::make_unique<TRDBIndexSegmentsHelper>(lowest_, ExtMetadataRef());
  return *indexSegments_;
}

TRDBRelationConstraintsHelper& THighestDBStructure::GetRelationConstraintsHelper() {
  if (!relationConstraints_)
    relationConstraints_ = std::make_unique<TRDBRelationConstraintsHelper>(lowest_, ExtMetadataRef());
  return *relationConstraints_;
}

TRDBRefConstraintsHelper& THighestDBStructure::GetRefConstraintsHelper() {
  if (!refConstraints_) refConstraints_ = std::make_unique<TRDBRefConstraintsHelper>(lowest_, ExtMetadataRef());
  return *refConstraints_;
}

TRDBDatabaseHelper& THighestDBStructure::GetDatabaseHelper() {
  if (!database_) database_ = std::make_unique<TRDBDatabaseHelper>(lowest_, ExtMetadataRef());
  return *database_;
}

const TRecordList& THighestDBStructure::GetFormatsRecords() {
  // The test is on the pointer and not on the contents: an empty result is kept too, so the
  // relation is not scanned again and the error below is logged once.
  if (!formatsRecords_) {
    TRelationRecordExtracter extracter(lowest_);
    formatsRecords_ = std::make_unique<TRecordList>(
        extracter.GetRecords(kRdbFormatsId, TRDBFormatsRecordConstructor(), kRecordKindNormal));
    for (const auto& item : *formatsRecords_) {
      // A record of another class is left out of the log only; it stays in the list that is
      // returned.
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

// ---------------------------------------------------------------------------------------------
// Lists

const std::vector<TRelationFieldRow>& THighestDBStructure::GetRelationFieldsList() {
  // Once built, the list is returned as it stands.
  if (relationFieldsList_) return *relationFieldsList_;
  // Built aside and kept only when complete: a list cut short by an error is not left behind.
  std::vector<TRelationFieldRow> rows;
  IEngineLog& log = EngineLog();
  IEngineHost& host = EngineHost();
  auto lastUpdate = std::chrono::steady_clock::now();

  // Relation ids by name; of two records of one name, the first.
  TNameLookup<int32_t> relationIds;
  FillFromRecords(GetRelationsHelper().Records(), "", [&](const TRelationsRecordAnc& r) {
    (void)relationIds.Add(r.GetRelationName(), r.GetRelationID());
  });

  struct Domain {
    int32_t type, length, scale, subType;
  };
  TNameLookup<Domain> domains;
  {
    // The helper lives only in this block. The domains are copied out of its records, so these
    // need not stay in memory while the relation fields are read.
    TRDBFieldsHelper fields(lowest_);
    FillFromRecords(fields.Records(), "Error while reading RDB$FIELDS: ", [&](const TFieldsRecordAnc& f) {
      const std::string name = f.GetFieldName();
      if (name.empty()) {
        log.Error("A damaged RDB$FIELDS record has an empty required field RDB$FIELD_NAME.");
        return;
      }
      // The first domain of a name stays. The raise for a second one is caught and logged by
      // FillFromRecords, and the next record follows.
      if (!domains.Add(name, Domain{f.GetFieldType(), f.GetFieldLength(), f.GetFieldScale(), f.GetFieldSubType()}))
        throw TKeyViolation("Key violation: the field name \"" + name + "\" is stored twice.");
    });
  }
  host.ResetProgress();

  TRDBRelationFieldsHelper relationFields(lowest_);
  // These are pointers to records that relationFields holds, so the helper has to live until the
  // loop ends.
  const auto records = relationFields.Records();
  std::set<std::pair<int32_t, int32_t>> keys;  // relation id, field id
  // Neighbouring records often name the same relation, so the last lookup is remembered and reused
  // for as long as the name does not change.
  std::string lastName;
  int32_t lastId = 0;
  bool lastFound = false;
  for (size_t r = 0; r < records.size(); ++r) {
    const auto now = std::chrono::steady_clock::now();
    // Checked before the record is judged, so progress also moves through a run of damaged
    // records.
    if (now - lastUpdate > kProgressInterval) {
      lastUpdate = now;
      host.SetProgress(0, static_cast<double>(records.size()) - 1, static_cast<double>(r));
      host.SetStatusText("Linked " + std::to_string(r) + " of " + std::to_string(records.size()) + " relation fields");
    }
    const TRelationFieldsRecordAnc* f = records[r];
    if (!IsWholeRecord(f)) continue;
    try {
      const std::string fieldName = f->GetFieldName();
      const std::string source = f->GetFieldSource();
      const std::string relationName = f->GetRelationName();
      // Only a warning: the row is still taken, with the bytes of its name unchanged.
      if (IsMultiByteUtf8(fieldName)) log.Warning("UTF8 name detected. Will be stored as UTF8!");
      if (fieldName.empty() || source.empty() || relationName.empty()) {
        log.Error("There are damaged records found in the RDB$RELATION_FIELDS! Some required fields are empty!");
        continue;
      }
      // The second test makes the first record look its relation up. It also makes each field of
      // an unknown relation repeat the lookup, so that each of them gets its own log line and is
      // skipped.
      if (relationName != lastName || !lastFound) {
        const int32_t* id = relationIds.Find(relationName);
        lastName = relationName;
        lastFound = id != nullptr;
        if (!lastFound) {
          log.Error("There are damaged records found in the RDB$RELATION_FIELDS! Not found RelationID for relation \"" +
                    relationName + "\"");
          continue;
        }
        lastId = *id;
      }
      const Domain* domain = domains.Find(source);
      // The order of the two tests matters. The key is entered only once the domain is known, so a
      // record with an unknown domain does not use up its place: if relation 128, field 2 first
      // comes with a missing domain and then with a known one, the second record is kept. A repeat
      // of a key already taken is refused with the same message.
      if (!domain || !keys.emplace(lastId, f->GetFieldID()).second) {
        log.Error("There are damaged records found in the RDB$RELATION_FIELDS or RDB$FIELDS! Not found field \"" +
                  fieldName + "\" by source \"" + source + "\" for relation \"" + relationName + "\"");
        continue;
      }
      rows.push_back({lastId, fieldName, f->GetFieldID(), f->GetFieldPosition(), domain->type, domain->length,
                      domain->scale, domain->subType, source, relationName});
    } catch (const std::exception& e) {
      log.Error(std::string("Error while reading RDB$RELATION_FIELDS: ") + e.what());
    }
  }
  // GetFieldName counts rows in this order, so the sort decides which field is the n-th of its
  // relation.
  std::stable_sort(rows.begin(), rows.end(), [](const TRelationFieldRow& a, const TRelationFieldRow& b) {
    return a.relationId != b.relationId ? a.relationId < b.relationId : a.fieldId < b.fieldId;
  });
  host.ResetProgress();
  relationFieldsList_ = std::make_unique<std::vector<TRelationFieldRow>>(std::move(rows));
  return *relationFieldsList_;
}

const std::vector<TGeneratorRow>& THighestDBStructure::GetGeneratorsList() {
  if (generatorsList_) return *generatorsList_;
  std::vector<TGeneratorRow> rows;
  std::set<int32_t> ids;
  FillFromRecords(GetGeneratorsHelper().Records(),
                  "Error while reading RDB$GENERATOR_NAME: ", [&](const TGeneratorsRecordAnc& r) {
                    const int32_t id = r.GetGeneratorID();
                    // The first record of an id keeps it. The raise leaves the lambda before
                    // push_back, so the list never holds two rows with one id.
                    if (!ids.insert(id).second)
                      throw TKeyViolation("Key violation: a generator with id=" + std::to_string(id) +
                                          " is listed already; \"" + r.GetGeneratorName() + "\" is passed over.");
                    // System generators and those with an empty name are listed as well;
                    // ReadGeneratorValues sorts them out when it reads the values.
                    rows.push_back({id, r.GetGeneratorName(), r.GetSystemFlag()});
                  });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TGeneratorRow& a, const TGeneratorRow& b) { return a.generatorId < b.generatorId; });
  generatorsList_ = std::make_unique<std::vector<TGeneratorRow>>(std::move(rows));
  return *generatorsList_;
}

const std::vector<TIndexRow>& THighestDBStructure::GetIndicesList() {
  if (indicesList_) return *indicesList_;
  std::vector<TIndexRow> rows;
  FillFromRecords(GetIndicesHelper().Records(), "Error while reading RDB$INDICES: ", [&](const TIndicesRecordAnc& r) {
    TIndexRow row;
    row.indexName = r.GetIndexName();
    // Tested first, so a nameless record is refused before its other columns are read.
    if (row.indexName.empty()) throw TRequiredFieldError("RDB$INDEX_NAME");
    row.relationName = r.GetRelationName();
    row.indexId = r.GetIndexID();
    row.uniqueFlag = r.GetUniqueFlag();
    row.segmentCount = r.GetSegmentCount();
    row.indexInactive = r.GetIndexInactive();
    row.indexType = r.GetIndexType();
    row.foreignKey = r.GetForeignKey();
    row.systemFlag = r.GetSystemFlag();
    // Every index starts as one without a constraint; MarkConstraintIndices is the step that deals
    // with ownership, once all four lists exist.
    row.pureIndex = true;
    rows.push_back(std::move(row));
  });
  // Equal names are allowed here, unlike generator ids. The stable sort keeps such rows in the
  // order in which they were read.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TIndexRow& a, const TIndexRow& b) { return a.indexName < b.indexName; });
  indicesList_ = std::make_unique<std::vector<TIndexRow>>(std::move(rows));
  return *indicesList_;
}

const std::vector<TIndexSegmentRow>& THighestDBStructure::GetIndexSegmentsList() {
  if (indexSegmentsList_) return *indexSegmentsList_;
  std::vector<TIndexSegmentRow> rows;
  FillFromRecords(GetIndexSegmentsHelper().Records(),
                  "Error while reading RDB$INDEX_SEGMENTS: ", [&](const TIndexSegmentsRecordAnc& r) {
                    // The row is filled by position, so these calls must follow the order in which
                    // TIndexSegmentRow declares its fields.
                    TIndexSegmentRow row{r.GetIndexName(), r.GetFieldName(), r.GetFieldPosition()};
                    if (row.indexName.empty()) throw TRequiredFieldError("RDB$INDEX_NAME");
                    rows.push_back(std::move(row));
                  });
  // Puts the segments of one index side by side in key order: positions 1 and 0 of index A come
  // out as 0 and 1, ahead of any segment of index B.
  std::stable_sort(rows.begin(), rows.end(), [](const TIndexSegmentRow& a, const TIndexSegmentRow& b) {
    return a.indexName != b.indexName ? a.indexName < b.indexName : a.fieldPosition < b.fieldPosition;
  });
  indexSegmentsList_ = std::make_unique<std::vector<TIndexSegmentRow>>(std::move(rows));
  return *indexSegmentsList_;
}

const std::vector<TRelationConstraintRow>& THighestDBStructure::GetRelationConstraintsList() {
  if (relationConstraintsList_) return *relationConstraintsList_;
  std::vector<TRelationConstraintRow> rows;
  FillFromRecords(
      GetRelationConstraintsHelper().Records(),
      "Error while reading RDB$RELATION_CONSTRAINTS: ", [&](const TRelationConstraintsRecordAnc& r) {
        // All four values are strings filled by position, so a changed field order in
        // TRelationConstraintRow would still compile and would mix them up.
        TRelationConstraintRow row{r.GetConstraintName(), r.GetConstraintType(), r.GetRelationName(), r.GetIndexName()};
        if (row.constraintName.empty()) throw TRequiredFieldError("RDB$CONSTRAINT_NAME");
        rows.push_back(std::move(row));
      });
  std::stable_sort(rows.begin(), rows.end(), [](const TRelationConstraintRow& a, const TRelationConstraintRow& b) {
    return a.constraintName < b.constraintName;
  });
  relationConstraintsList_ = std::make_unique<std::vector<TRelationConstraintRow>>(std::move(rows));
  return *relationConstraintsList_;
}

const std::vector<TRefConstraintRow>& THighestDBStructure::GetRefConstraintsList() {
  if (refConstraintsList_) return *refConstraintsList_;
  std::vector<TRefConstraintRow> rows;
  FillFromRecords(GetRefConstraintsHelper().Records(),
                  "Error while reading RDB$REF_CONSTRAINTS: ", [&](const TRefConstraintsRecordAnc& r) {
                    // The last field, the REFERENCES text, starts empty because it depends on
                    // other lists; FillConstraintReferences comes later for it.
                    TRefConstraintRow row{r.GetConstraintName(), r.GetConstNameUq(), r.GetMatchOption(),
                                          r.GetUpdateRule(),     r.GetDeleteRule(),  std::string()};
                    if (row.constraintName.empty()) throw TRequiredFieldError("RDB$CONSTRAINT_NAME");
                    rows.push_back(std::move(row));
                  });
  std::stable_sort(rows.begin(), rows.end(), [](const TRefConstraintRow& a, const TRefConstraintRow& b) {
    return a.constraintName < b.constraintName;
  });
  refConstraintsList_ = std::make_unique<std::vector<TRefConstraintRow>>(std::move(rows));
  return *refConstraintsList_;
}

void THighestDBStructure::GetIndexSegmentsText(const std::string& indexName, bool quote, std::string& text) const {
  text.clear();
  // This method is const and cannot build the list. Until GetIndexSegmentsList has run, the text
  // is empty for every index.
  if (indexSegmentsList_) IndexSegmentsText(*indexSegmentsList_, indexName, quote, text);
}

// Tries the external metadata, then the relation-fields list if it is built, and last makes up a
// name from the number, so the result is never empty: field 7 of an unknown relation becomes
// "UNKFLD_7".
void THighestDBStructure::GetFieldName(int32_t relationId, int32_t fieldNumber, std::string& name) {
  name.clear();
  if (external_) name = external_->GetFieldName(relationId, fieldNumber);
  if (name.empty() && relationFieldsList_) {
    int32_t n = 0;
    // The counter moves only for rows of the wanted relation, because && skips ++n for the others.
    // Numbers start at 1, and gaps in the field ids do not matter.
    for (const auto& row : *relationFieldsList_)
      if (row.relationId == relationId && ++n == fieldNumber) {
        name = row.fieldName;
        break;
      }
  }
  if (name.empty()) name = "UNKFLD_" + std::to_string(fieldNumber);
}

// Unlike GetFieldName, this leaves the name empty when neither source knows the id, so the caller
// can tell that nothing was found.
void THighestDBStructure::GetFieldNameByID(int32_t relationId, int32_t fieldId, std::string& name) {
  name.clear();
  if (external_) name = external_->GetFieldNameByID(relationId, fieldId);
  if (name.empty() && relationFieldsList_) {
    for (const auto& row : *relationFieldsList_)
      if (row.relationId == relationId && row.fieldId == fieldId) {
        name = row.fieldName;
        break;
      }
  }
}

TTableExtractor& THighestDBStructure::GetTableExtractor(int32_t relationId, int filter) {
  // One extractor is kept at a time. It is reused only while the database, relation, filter and
  // external metadata all match; asking for another combination destroys it, and with it any
  // reference returned earlier.
  if (tableExtractor_ && !tableExtractor_->Matches(lowest_, relationId, filter, external_.get()))
    tableExtractor_.reset();
  if (!tableExtractor_) tableExtractor_ = std::make_unique<TTableExtractor>(this, filter, relationId);
  return *tableExtractor_;
}

void THighestDBStructure::ClearExternalMetadata() {
  // The extractor was made for the metadata about to be freed, so it goes first. Matches is given
  // the metadata's address, and an object loaded later could get the same address and pass for the
  // old one.
  tableExtractor_.reset();
  external_.reset();
}

bool THighestDBStructure::LoadExternalMetadata(const std::string& folder, bool quiet) {
  // Built aside: only a complete load replaces what is in use.
  auto loaded = std::make_unique<TExtMetadata>(this, GetODSPair());
  // On failure the new object is dropped, and both the metadata and the extractor in use stay as
  // they were.
  if (!loaded->Load(folder, quiet)) return false;
  // An extractor made for the old metadata must not survive the swap. Lists that are already built
  // are not rebuilt here.
  tableExtractor_.reset();
  external_ = std::move(loaded);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Generators

uint32_t THighestDBStructure::GeneratorsPerPage(uint32_t pageSize, bool values32) {
  // Without this test the unsigned subtraction could wrap around to a huge count. The result 0
  // tells ReadGeneratorValues to give up before it divides by it.
  if (pageSize <= kGeneratorValuesOffset) return 0;
  // With 4000 bytes left after the offset, a page holds 1000 values of 32 bits or 500 of 64 bits.
  // A remainder too small for a value is dropped.
  return static_cast<uint32_t>((pageSize - kGeneratorValuesOffset) / (values32 ? sizeof(int32_t) : sizeof(int64_t)));
}

bool THighestDBStructure::ReadsGeneratorsAs32Bit() {
  // The host's setting can only add to what the stored version says: it can force 32-bit values,
  // but it cannot turn them off for a version that uses them.
  return UsesGenerators32(GetHeaderPage().GetODSVersion()) || EngineHost().GetUse32BitGenerators();
}

// Works out from each generator's id which page holds its value and where, then passes the value
// to sink in id order. The result counts the values that sink accepted. A raise from the page or
// from sink is logged, and the next generator follows. A null stop means that the run cannot be
// stopped.
template <class Sink>
int THighestDBStructure::ReadGeneratorValues(uint32_t pageSize, const TStopFlag* stop, Sink&& sink) {
  IEngineLog& log = EngineLog();
  // The generator pages by their sequence, from RDB$PAGES (type 9); a sequence is listed once.
  std::map<int32_t, int32_t> pagesBySequence;
  {
    TRDBPagesHelper pages(lowest_);
    for (const TPagesRecord* r : pages.Records()) {
      if (!IsWholeRecord(r)) continue;
      try {
        if (r->GetPageType() != kGeneratorPageType) continue;
        // emplace leaves the first page in place when a sequence comes twice, so a later record
        // cannot redirect generators to another page.
        const auto [it, inserted] = pagesBySequence.emplace(r->GetPageSequence(), r->GetPageNumber());
        if (!inserted)
          throw TKeyViolation("Key violation: generator page sequence " + std::to_string(r->GetPageSequence()) +
                              " is listed for page " + std::to_string(it->second) + " already; page " +
                              std::to_string(r->GetPageNumber()) + " is passed over.");
      } catch (const std::exception& e) {
        log.Error("Error \"" + ExceptionClassName(e) + "\" while enumerating rdb$pages:" + kCrLf + e.what());
      }
    }
  }

  const bool values32 = ReadsGeneratorsAs32Bit();
  // The width decides both how many values fit on a page and how each is read, so one values32 has
  // to serve both.
  const uint32_t perPage = GeneratorsPerPage(pageSize, values32);
  if (perPage == 0) {
    log.Error("The page size " + std::to_string(pageSize) + " leaves no room for generator values!");
    return 0;
  }

  // The generators come sorted by id, so those on one page follow each other and the page is
  // loaded once for all of them.
  std::unique_ptr<TGeneratorPage> page;  // the last page read
  int count = 0;
  for (const TGeneratorRow& g : GetGeneratorsList()) {
    if (stop && stop->load()) break;
    if (g.systemFlag != 0) continue;
    const std::string id = std::to_string(g.generatorId);
    if (g.generatorName.empty()) {
      log.Error("There are damaged records found in the RDB$GENERATORS! Empty name of generator with id=" + id);
      continue;
    }
    // Has to come before the cast below, which would turn -1 into 4294967295 and look for a page
    // far out of range.
    if (g.generatorId < 0) {
      log.Error("There are damaged records found in the RDB$GENERATORS! Negative id=" + id + " of generator \"" +
                g.generatorName + "\"");
      continue;
    }
    const auto number = static_cast<uint32_t>(g.generatorId);
    // With 500 values to a page, id 1203 lies on the page with sequence 2, at index 203. Sequences
    // and indexes both count from 0.
    const auto sequence = static_cast<int32_t>(number / perPage);
    const uint32_t index = number % perPage;
    const auto found = pagesBySequence.find(sequence);
    if (found == pagesBySequence.end()) {
      log.Error("There are damaged records found in the RDB$PAGES! Not found the page for generator with id=" + id);
      continue;
    }
    try {
      const auto pageNo = static_cast<uint32_t>(found->second);
      if (!page || page->GetPageNo() != pageNo) {
        // If the load raises, no page is left behind, so the next generator on the same page tries
        // to load it again.
        page.reset();
        page = LoadPage<TGeneratorPage>(lowest_, pageNo);
      }
      if (page->GetPageType() != static_cast<uint8_t>(PageType::Generator))
        log.Error("Generator with id=" + id + " referenses on page #" + std::to_string(pageNo) +
                  " but this page is not a generator page! Value will got anyway!");
      const int64_t value = page->GetValue(index, values32);
      sink(g, value);
      // Comes after sink, so a value that sink refused by raising is not counted.
      ++count;
    } catch (const std::exception& e) {
      log.Error("Error \"" + ExceptionClassName(e) + "\" while reading gen-id page:" + kCrLf + e.what());
    }
  }
  return count;
}

int THighestDBStructure::FillGenerators(std::vector<TGeneratorValue>& rows) {
  // Rows are added behind those already in the vector, which is not cleared here.
  const int count = ReadGeneratorValues(lowest_->GetPageSize(), nullptr, [&](const TGeneratorRow& g, int64_t value) {
    rows.push_back({g.generatorName, value});
  });
  EngineLog().Info("Found " + std::to_string(count) + " readable generators");
  return count;
}

int THighestDBStructure::ExtractGeneratorsScript(const std::filesystem::path& fileName, const TStopFlag& stop,
                                                 bool quoteNames) {
  // Tested before the file is opened, because opening it empties a file that is already there.
  if (stop) return 0;
  // A bare file name has no parent folder to create.
  if (fileName.has_parent_path()) std::filesystem::create_directories(fileName.parent_path());
  // Binary mode keeps the line ends as written; text mode on Windows would turn each "\r\n" into
  // "\r\r\n".
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Can not create the file \"" + fileName.string() + "\"");
  return ReadGeneratorValues(GetHeaderPage().GetPageSize(), &stop, [&](const TGeneratorRow& g, int64_t value) {
    const std::string line =
        "SET GENERATOR " + SqlName(g.generatorName, quoteNames) + " TO " + std::to_string(value) + ";" + kCrLf;
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    // Flushing after every line brings a write error up with the generator it belongs to, and
    // leaves the finished lines in the file when the run is stopped.
    out.flush();
    // This raise does not reach the caller: ReadGeneratorValues catches and logs it and leaves the
    // generator out of the count. Only a failure to create the folder or open the file is raised
    // to the caller.
    if (!out) throw std::runtime_error("Can not write the file \"" + fileName.string() + "\"");
  });
}

// ---------------------------------------------------------------------------------------------
// Index and constraint DDL

bool THighestDBStructure::IsIntegConstraintName(const std::string& name) { return tolvenik::IsIntegConstraintName(name); }

TIndexLists THighestDBStructure::IndexLists() {
  // The four calls are made for their effect: they build any list that is still missing, so the
  // pointers dereferenced in the return are set.
  GetIndicesList();
  GetIndexSegmentsList();
  GetRelationConstraintsList();
  GetRefConstraintsList();
  return {*indicesList_, *indexSegmentsList_, *relationConstraintsList_, *refConstraintsList_};
}

void THighestDBStructure::MarkConstraintIndices() {
  TIndexLists lists = IndexLists();
  // The namespace is needed: the bare name would find this member function and not the free
  // function that does the work. The same goes for the three methods that follow.
  tolvenik::MarkConstraintIndices(lists);
}

void THighestDBStructure::FillConstraintReferences(bool quoteNames) {
  TIndexLists lists = IndexLists();
  tolvenik::FillConstraintReferences(lists, quoteNames);
}

void THighestDBStructure::ExtractConstraintsDDL(std::vector<std::string>& lines, bool quoteNames) {
  const TIndexLists lists = IndexLists();
  tolvenik::ExtractConstraintsDDL(lists, lines, quoteNames);
}

void THighestDBStructure::ExtractIndicesDDL(std::vector<std::string>& lines, bool quoteNames) {
  TIndexLists lists = IndexLists();
  tolvenik::ExtractIndicesDDL(lists, lines, quoteNames);
}

// ---------------------------------------------------------------------------------------------
// Files

void THighestDBStructure::ExtractSQLForRelation(int32_t relationId, const std::string& relationName, std::string& ddl,
                                                int filter, bool quoteNames, int relationType) {
  // The order of the tests decides. Views and external tables are recognised by type before the id
  // is looked at, so one with a low id still gets its own placeholder.
  if (relationType == kRelationTypeView) {
    ddl = kViewDDLPlaceholder;
  } else if (relationType == kRelationTypeExternal) {
    // Either sign is enough here: a relation with an id below the user limit counts as a system
    // table even if its type says otherwise.
    ddl = kExternalTableDDLPlaceholder;
  } else if (relationType == kRelationTypeSystem || relationId < GetMinUserRelationId()) {
    ddl = kSystemTableDDLPlaceholder;
  } else if (relationType == kRelationTypeGlobalTemporaryPreserve ||
             relationType == kRelationTypeGlobalTemporaryDelete) {
    ddl = kTemporaryTableDDLPlaceholder;
  } else {
    // Only this branch uses the filter and the quoting, and it may replace the extractor kept for
    // another relation.
    GetTableExtractor(relationId, filter).GetCreateTableText(relationName, quoteNames, ddl);
  }
}

bool THighestDBStructure::ReadBlobByLeadPage(uint32_t leadPage, bool stream, TMemStream& out) {
  return tolvenik::ReadBlobByLeadPage(GetBlobReader(), leadPage, stream, out);
}

TBlobExtractionCounts THighestDBStructure::ExtractAllBlobsTo(const std::string& folder, const TStopFlag& stop) {
  // The source is put together for this one call. The blob reader and the relations helper behind
  // it are the shared ones, and an unknown relation gives whatever name the helper leaves, at
  // first an empty one.
  const TBlobExtractionSource source{*lowest_, GetBlobReader(),
                                     [this](int32_t relationId) {
                                       int32_t recordsPerPage = 0;
                                       std::string name;
                                       GetRelationsHelper().GetRelationInfo(relationId, recordsPerPage, name);
                                       return name;
                                     },
                                     GetMinUserRelationId()};
  const TBlobExtractionCounts counts = ExtractAllBlobs(source, folder, stop);
  // A stopped run returns its counts so far without a message, a log line or a change of the
  // status text.
  if (counts.stopped) return counts;
  const std::string summary = counts.SummaryText();
  EngineUi().ShowMessage(summary, ApplicationTitle(), MessageIcon::Information);
  EngineLog().Info(summary);
  EngineHost().SetStatusText("Done.");
  // The folder is shown only when at least one inline, external or lost blob was counted.
  if (counts.inlineBlobs + counts.externalBlobs + counts.lostBlobs > 0) EngineUi().OpenFolder(folder);
  return counts;
}

TMetadataSource THighestDBStructure::MetadataSource() {
  // Hands over functions and not finished data, so a list is built only when the export asks for
  // it and then comes from the same store as everywhere else. The functions capture this, so the
  // source must not be used after this object is gone.
  return {*lowest_,
          [this]() -> const THeaderPage& { return GetHeaderPage(); },
          [this] { return GetRelationsHelper().Records(); },
          [this]() -> const std::vector<TRelationFieldRow>& { return GetRelationFieldsList(); },
          [this]() -> const std::vector<TGeneratorRow>& { return GetGeneratorsList(); },
          [this]() -> const TRecordList& { return GetFormatsRecords(); },
          [this]() -> TBlobIBXEExtractor& { return GetBlobReader(); },
          [this](const std::filesystem::path& file, const TStopFlag& stop) {
            // The exported script asks for quoted names, without leaving the choice to the caller.
            return ExtractGeneratorsScript(file, stop, true);
          }};
}

int THighestDBStructure::ExtractRDBFormats(const std::filesystem::path& folder, const TStopFlag& stop) {
  // Tested before any work, so a refusal writes nothing and returns 0. ClearExternalMetadata lifts
  // it.
  if (external_) {
    EngineUi().ShowMessage("Can't extract rdb$formats while external metadata are included!", ApplicationTitle(),
                           MessageIcon::Error);
    return 0;
  }
  // Only the number written is passed on; the rest of the result is dropped.
  return WriteFormatDescriptors(GetFormatsRecords(), GetBlobReader(), folder, stop).written;
}

bool THighestDBStructure::ExtractAllMetadata(const std::filesystem::path& folder, const TStopFlag& stop) {
  if (external_) {
    EngineUi().ShowMessage("Can't extract source metadata while external metadata are included!", ApplicationTitle(),
                           MessageIcon::Error);
    return false;
  }
  // A stop requested beforehand returns before the folder is touched.
  if (stop) return false;
  (void)WriteMetadataFolder(MetadataSource(), folder, stop);
  // The result of the export itself is discarded, so true means only that nobody stopped the run,
  // not that every part was written. A stop that comes during the export gives false.
  return !stop;
}

}  // namespace tolvenik
