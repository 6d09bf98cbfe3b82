#pragma once
// The metadata folder: what is needed to read the database's rows again when its system relations
// are lost (system/uMetadataXml.h describes metadata.xml):
//
//   database.txt                 the first volume's file name, raw bytes, no line end
//   RDBFORMATS/<rel>-<fmt>.blob  one RDB$DESCRIPTOR blob per RDB$FORMATS record, raw bytes;
//                                <rel> and <fmt> are the signed 16-bit decimal numbers
//   metadata.xml                 root "metadata", then all "rel", all "fld", all "gen" elements
//   generators.sql               "SET GENERATOR <name> TO <value>;" CR LF per non-system generator
//
// The job logs what it cannot read; it shows nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "pages/uHeaderPage.h"
#include "records/uBlobIBXEExtractor.h"
#include "records/uRelationRecordExtracter.h"
#include "seams/uEngineInterfaces.h"
#include "system/uRecords.h"
#include "system/uSystemLists.h"

namespace tolvenik {

class TLowestDBStructure;

// What the folder is written from. The parts are asked for as they are written, so that a list
// that cannot be built fails the folder only from its own part on.
struct TMetadataSource {
  const TLowestDBStructure& lowest;
  std::function<const THeaderPage&()> header;
  std::function<std::vector<const TRelationsRecordAnc*>()> relations;  // the RDB$RELATIONS records
  std::function<const std::vector<TRelationFieldRow>&()> relationFields;
  std::function<const std::vector<TGeneratorRow>&()> generators;
  std::function<const TRecordList&()> formatsRecords;  // the RDB$FORMATS records
  std::function<TBlobIBXEExtractor&()> blobReader;
  // Writes generators.sql; the number of generators written.
  std::function<int(const std::filesystem::path& file, const TStopFlag& stop)> writeGeneratorsScript;
};

struct TFormatFilesSummary {
  int written = 0;   // descriptor files of blobs that were found
  int failures = 0;  // records whose descriptor blob was not found or whose file failed (each logged)
};

struct TMetadataFolderSummary {
  TFormatFilesSummary formats;
  int generators = 0;  // lines of generators.sql
};

// One descriptor file per RDB$FORMATS record into the folder (created). Nothing when the stop flag
// is set.
[[nodiscard]] TFormatFilesSummary WriteFormatDescriptors(const TRecordList& formatsRecords,
                                                         TBlobIBXEExtractor& blobReader,
                                                         const std::filesystem::path& folder, const TStopFlag& stop);
// The four parts of the folder (created). Nothing when the stop flag is set. An error after
// metadata.xml was begun is raised after the document has been saved.
[[nodiscard]] TMetadataFolderSummary WriteMetadataFolder(const TMetadataSource& source,
                                                         const std::filesystem::path& folder, const TStopFlag& stop);

}  // namespace tolvenik
