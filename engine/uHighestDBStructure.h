#pragma once
// THighestDBStructure: the open database at the level of its system relations.
//
// Created over a low-level structure once the page census has run; reads nothing when it is
// created and builds each system-relation reader, the header page, the blob reader and each list
// the first time something asks for it. While external metadata is loaded, names, records per
// page, formats, the character set and the dialect come from it.
//
// It also turns the system relations into text and files: the index and constraint DDL
// (jobs/uIndexDDL.h), the CREATE TABLE text of a relation, the generator values read from the
// generator pages, the generator script and the metadata folder (jobs/uMetadataFolder.h).
//
// The lists are plain rows (system/uSystemLists.h); the index and constraint DDL is written by
// jobs/uIndexDDL.h over them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jobs/uBlobExtraction.h"
#include "jobs/uIndexDDL.h"
#include "jobs/uMetadataFolder.h"
#include "records/uBlobIBXEExtractor.h"
#include "system/uExtMetadata.h"
#include "pages/uHeaderPage.h"
#include "census/uLowestDBStructure.h"
#include "system/uRDBDatabaseHelper.h"
#include "system/uRDBGeneratorsHelper.h"
#include "system/uRDBIndexSegmentsHelper.h"
#include "system/uRDBIndicesHelper.h"
#include "system/uRDBRefConstraintsHelper.h"
#include "system/uRDBRelationConstraintsHelper.h"
#include "system/uRDBRelationsHelper.h"
#include "system/uSystemLists.h"
#include "records/uRelationRecordExtracter.h"

namespace tolvenik {

class TTableExtractor;

// One readable generator as FillGenerators gives it (the sequences list: "Name", "Value").
struct TGeneratorValue {
  std::string name;
  int64_t value = 0;
};

// DDL placeholders of ExtractSQLForRelation.
inline constexpr const char* kViewDDLPlaceholder = "/* DDL for view is not available! */";
inline constexpr const char* kExternalTableDDLPlaceholder = "/* DDL for external table is not available! */";
inline constexpr const char* kSystemTableDDLPlaceholder = "/* DDL for system table is not available! */";
inline constexpr const char* kTemporaryTableDDLPlaceholder = "/* DDL for temporary table is not available! */";

// Relation ids from which user relations start: 128, or 31 when the stored ODS major version,
// taken as unsigned 16-bit, is 8 or below (Firebird 2.x's 0x800B counts as above 8).
inline constexpr int32_t kMinUserRelationId = 128;
inline constexpr int32_t kMinUserRelationIdOds8 = 31;
inline constexpr uint16_t kLastOdsWithLowUserRelations = 8;
[[nodiscard]] int32_t MinUserRelationId(uint16_t storedOdsMajor);

class THighestDBStructure : public IFormatSource {
public:
  explicit THighestDBStructure(TLowestDBStructure* lowest);
  virtual ~THighestDBStructure();
  THighestDBStructure(const THighestDBStructure&) = delete;
  THighestDBStructure& operator=(const THighestDBStructure&) = delete;

  [[nodiscard]] TLowestDBStructure& GetLowest() const override { return *lowest_; }
  // Page 0, with its page-size field set to the page size the database is read with.
  [[nodiscard]] THeaderPage& GetHeaderPage();
  [[nodiscard]] uint64_t GetODSVersion() const { return lowest_->GetODSVersion(); }
  [[nodiscard]] TODSPair GetODSPair() const override { return lowest_->GetODSPair(); }
  // 3 when the header page (or the external metadata) says so, else 1.
  [[nodiscard]] int GetSQLDialect();
  // The external metadata's character set; else that of the RDB$DATABASE record; "NONE" when empty.
  void GetDefaultCharset(std::string& text);
  // The last normal RDB$DATABASE record, or nullptr; no record and more than one are logged.
  [[nodiscard]] const TDatabaseRecordAnc* GetDatabaseRecord();
  // Records per data page for the relation.
  [[nodiscard]] int GetRecordsPerPage(int32_t relationId);
  [[nodiscard]] int32_t GetMinUserRelationId() const { return MinUserRelationId(lowest_->GetODSMajor()); }

  // Readers and members made on first use.
  [[nodiscard]] TBlobIBXEExtractor& GetBlobReader() override;
  [[nodiscard]] TRDBRelationsHelper& GetRelationsHelper();
  [[nodiscard]] TRDBGeneratorsHelper& GetGeneratorsHelper();
  [[nodiscard]] TRDBIndicesHelper& GetIndicesHelper();
  [[nodiscard]] TRDBIndexSegmentsHelper& GetIndexSegmentsHelper();
  [[nodiscard]] TRDBRelationConstraintsHelper& GetRelationConstraintsHelper();
  [[nodiscard]] TRDBRefConstraintsHelper& GetRefConstraintsHelper();
  [[nodiscard]] TRDBDatabaseHelper& GetDatabaseHelper();
  // The RDB$FORMATS records (normal records only), read once.
  [[nodiscard]] const TRecordList& GetFormatsRecords() override;

  // The lists, each built once from the normal records (header kind 1 or 3) of its reader; a
  // record that cannot be taken is logged and the next one follows.
  const std::vector<TRelationFieldRow>& GetRelationFieldsList();
  const std::vector<TGeneratorRow>& GetGeneratorsList();
  const std::vector<TIndexRow>& GetIndicesList();
  const std::vector<TIndexSegmentRow>& GetIndexSegmentsList();
  const std::vector<TRelationConstraintRow>& GetRelationConstraintsList();
  const std::vector<TRefConstraintRow>& GetRefConstraintsList();

  // The columns of an index (matched exactly by name), in position order, separated by ", ";
  // each wrapped in double quotes (inner ones doubled) when quote is set. Empty without the
  // index-segments list.
  void GetIndexSegmentsText(const std::string& indexName, bool quote, std::string& text) const;

  void GetFieldName(int32_t relationId, int32_t fieldNumber, std::string& name);
  void GetFieldNameByID(int32_t relationId, int32_t fieldId, std::string& name) override;

  // The one cached row iterator: a request for another relation, filter or external metadata
  // replaces it.
  [[nodiscard]] TTableExtractor& GetTableExtractor(int32_t relationId, int filter);

  [[nodiscard]] const TExtMetadata* GetExternalMetadata() const override { return external_.get(); }
  void ClearExternalMetadata();
  // Reads metadata saved earlier from the folder and uses it in place of the system relations.
  // A load that fails or that the user declines leaves the structure as it was (on its own system
  // relations, or on the metadata loaded before).
  [[nodiscard]] bool LoadExternalMetadata(const std::string& folder, bool quiet);

  // --- blobs -------------------------------------------------------------------------------------
  // Saves every blob of the user relations, the small blobs of type-12 pages and the lost blobs
  // into files under the folder (jobs/uBlobExtraction.h); the counts of what was found. Unless
  // stopped, the summary is logged and shown in a message box, and the folder is opened when
  // anything was saved.
  TBlobExtractionCounts ExtractAllBlobsTo(const std::string& folder, const TStopFlag& stop);
  // Appends the data of the blob pages with this lead page; false when any part was short. Without
  // the stream flag the segment prefixes are removed.
  bool ReadBlobByLeadPage(uint32_t leadPage, bool stream, TMemStream& out);

  // --- generators ------------------------------------------------------------------------------
  // Generators per generator page: (page size - 32) div the value width (8, or 4 when values are
  // read as 32-bit); 0 for a page size that holds none.
  [[nodiscard]] static uint32_t GeneratorsPerPage(uint32_t pageSize, bool values32);
  // Whether generator values are read as 32-bit numbers (sign-extended) rather than 64-bit ones.
  // The ODS major of the header page decides (UsesGenerators32, base/uODSVersions.h): it is what
  // the server that wrote the file stored, also when another ODS pair was chosen for the record
  // layouts at the open. The host's 32-bit option (IEngineHost::GetUse32BitGenerators) can only
  // add to that rule: on, it makes a newer database read 32-bit values; off, it never makes a
  // database of ODS major below 10 read 64-bit values.
  [[nodiscard]] bool ReadsGeneratorsAs32Bit();
  // Appends (name, value) per readable non-system generator; returns the number appended.
  int FillGenerators(std::vector<TGeneratorValue>& rows);
  // Writes generators.sql-style lines to the file (its folder is created); the number written.
  // 0 at once when the stop flag is set. Raises when the file cannot be created.
  int ExtractGeneratorsScript(const std::filesystem::path& fileName, const TStopFlag& stop, bool quoteNames);

  // --- index and constraint DDL ---------------------------------------------------------------------
  // Appends the primary-key, unique and foreign-key blocks and the index block, one statement a line.
  // A statement whose column list (or foreign-key reference) cannot be found is logged and left out.
  void ExtractIndicesDDL(std::vector<std::string>& lines, bool quoteNames);
  // The three constraint blocks; foreign keys take the texts of FillConstraintReferences.
  void ExtractConstraintsDDL(std::vector<std::string>& lines, bool quoteNames);
  // PUREINDEX := false on the index of every primary-key, foreign-key and unique constraint.
  void MarkConstraintIndices();
  // ConstraintRegerence of every ref constraint: the referenced relation and columns, then the
  // ON UPDATE / ON DELETE rules that are not RESTRICT, then ";".
  void FillConstraintReferences(bool quoteNames);
  // "INTEG_" (any letter case) followed by an integer: a name the server generated.
  [[nodiscard]] static bool IsIntegConstraintName(const std::string& name);

  // --- files -----------------------------------------------------------------------------------
  // database.txt, RDBFORMATS/, metadata.xml and generators.sql in the folder. Refused (a message
  // box, nothing written) while external metadata is loaded; nothing when the stop flag is set.
  // An error after metadata.xml was begun is raised after the document has been saved. False when
  // refused or stopped (the folder may then be incomplete).
  bool ExtractAllMetadata(const std::filesystem::path& folder, const TStopFlag& stop);
  // One descriptor file per RDB$FORMATS record; the number written successfully.
  int ExtractRDBFormats(const std::filesystem::path& folder, const TStopFlag& stop);
  // The DDL of one relation: a placeholder for views, external, system and temporary tables, else
  // the CREATE TABLE text of the relation's table extractor (raises when it cannot be built).
  void ExtractSQLForRelation(int32_t relationId, const std::string& relationName, std::string& ddl, int filter,
                             bool quoteNames, int relationType);

private:
  // The four lists of the index DDL, each built once.
  [[nodiscard]] TIndexLists IndexLists();
  // Calls sink(generator row, value) per readable non-system generator; returns their number.
  template <class Sink>
  int ReadGeneratorValues(uint32_t pageSize, const TStopFlag* stop, Sink&& sink);
  [[nodiscard]] TExtMetadataRef ExtMetadataRef();
  // What the metadata folder is written from.
  [[nodiscard]] TMetadataSource MetadataSource();

  TLowestDBStructure* lowest_;  // not owned
  std::unique_ptr<THeaderPage> headerPage_;
  std::unique_ptr<TRDBRelationsHelper> relations_;
  std::unique_ptr<TRDBGeneratorsHelper> generators_;
  std::unique_ptr<TRDBIndicesHelper> indices_;
  std::unique_ptr<TRDBIndexSegmentsHelper> indexSegments_;
  std::unique_ptr<TRDBRelationConstraintsHelper> relationConstraints_;
  std::unique_ptr<TRDBRefConstraintsHelper> refConstraints_;
  std::unique_ptr<TRDBDatabaseHelper> database_;
  std::unique_ptr<TRecordList> formatsRecords_;
  std::unique_ptr<TTableExtractor> tableExtractor_;
  std::unique_ptr<TBlobIBXEExtractor> blobReader_;
  std::unique_ptr<std::vector<TRelationFieldRow>> relationFieldsList_;
  std::unique_ptr<std::vector<TGeneratorRow>> generatorsList_;
  std::unique_ptr<std::vector<TIndexRow>> indicesList_;
  std::unique_ptr<std::vector<TIndexSegmentRow>> indexSegmentsList_;
  std::unique_ptr<std::vector<TRelationConstraintRow>> relationConstraintsList_;
  std::unique_ptr<std::vector<TRefConstraintRow>> refConstraintsList_;

protected:
  std::unique_ptr<TExtMetadata> external_;
};

}  // namespace tolvenik
