/*
 * Writes a folder that describes the database: a text file with the database's file name, one file
 * per record format, the metadata XML and the generators script. WriteMetadataFolder runs these
 * steps in that order and collects their counts. Errors in single format records are logged and
 * counted, while an error in the text file or the XML step is thrown to the caller. The data comes
 * through the callbacks of TMetadataSource, so reading errors can surface in the middle of a step.
 */
#include "jobs/uMetadataFolder.h"

#include <exception>
#include <fstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "base/uZTConvertFn.h"
#include "census/uLowestDBStructure.h"
#include "seams/uEngineInterfaces.h"
#include "system/uMetadataXml.h"

namespace tolvenik {
namespace {

constexpr const char* kXmlIndent = "  ";

void WriteBytesFile(const std::filesystem::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Can not create the file \"" + path.string() + "\"");
  out.write(data, static_cast<std::streamsize>(size));
  // Flushed before the second test, because a write may only reach the stream's buffer and a full
  // disk would otherwise show after the test. A size of zero gives an empty file.
  out.flush();
  if (!out) throw std::runtime_error("Can not write the file \"" + path.string() + "\"");
}

void SetText(pugi::xml_node node, const char* attribute, const std::string& bytes) {
  // Names from the database are raw bytes and must go through EncodeXmlText before they enter the
  // document, which is saved as UTF-8. Any new text attribute should be set through this function.
  node.append_attribute(attribute).set_value(EncodeXmlText(bytes).c_str());
}

void SetNumber(pugi::xml_node node, const char* attribute, long long value) {
  node.append_attribute(attribute).set_value(value);
}

// Writes metadata.xml; the number of generators generators.sql received.
int WriteMetadataXml(const TMetadataSource& source, const std::filesystem::path& folder, const TStopFlag& stop) {
  int generators = 0;
  IEngineLog& log = EngineLog();
  log.DebugInfo("Create XML for metadata");
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value(std::string(kXmlDeclarationVersion).c_str());
  declaration.append_attribute("encoding").set_value(std::string(kXmlDeclarationEncoding).c_str());
  log.DebugInfo("Store XML data");

  // Whatever happens from here on, the document is saved; an error is passed on afterwards.
  std::exception_ptr failure;
  try {
    pugi::xml_node root = doc.append_child(xmlname::kRoot);
    // Fetched inside the try block, after the root exists: if the header cannot be read, the saved
    // document still has its root element.
    const THeaderPage& header = source.header();
    root.append_attribute(xmlname::kVer).set_value(std::string(kMetadataXmlVersion).c_str());
    SetText(root, xmlname::kPath, source.lowest.GetFirstFileName());
    SetNumber(root, xmlname::kPageSize, header.GetPageSize());
    SetNumber(root, xmlname::kODSMajor, header.GetODSVersion());
    SetNumber(root, xmlname::kODSMinor, header.GetODSMinor());

    for (const TRelationsRecordAnc* r : source.relations()) {
      // Relations that are not whole or have no name get no element. The field rows below are not
      // checked against this, so a field may carry the id of a relation that is not in the
      // document.
      if (!IsWholeRecord(r) || r->GetRelationName().empty()) continue;
      pugi::xml_node rel = root.append_child(xmlname::kRel);
      SetNumber(rel, xmlname::kRelID, r->GetRelationID());
      SetText(rel, xmlname::kRName, r->GetRelationName());
      // The blocking factors exist only in this record type and are written only when not zero. A
      // missing attribute therefore means either zero or a record of another type.
      if (const auto* ixe = dynamic_cast<const TRelationsRecordIXE*>(r)) {
        if (ixe->GetDataBlockingFactor() != 0) SetNumber(rel, xmlname::kRDataBF, ixe->GetDataBlockingFactor());
        if (ixe->GetBlobBlockingFactor() != 0) SetNumber(rel, xmlname::kRBlobBF, ixe->GetBlobBlockingFactor());
      }
    }
    for (const TRelationFieldRow& f : source.relationFields()) {
      if (f.fieldName.empty()) continue;
      // Fields are children of the root, not of their relation's element; the relation id
      // attribute is what ties the two together.
      pugi::xml_node fld = root.append_child(xmlname::kFld);
      SetNumber(fld, xmlname::kRelID, f.relationId);
      SetNumber(fld, xmlname::kNo, f.fieldId);
      SetText(fld, xmlname::kFName, f.fieldName);
      SetNumber(fld, xmlname::kPos, f.fieldPosition);
      SetNumber(fld, xmlname::kType, f.fieldType);
      SetNumber(fld, xmlname::kLen, f.fieldLength);
      SetNumber(fld, xmlname::kScale, f.fieldScale);
      SetNumber(fld, xmlname::kSType, f.fieldSubType);
    }
    for (const TGeneratorRow& g : source.generators()) {
      if (g.generatorName.empty()) continue;
      pugi::xml_node gen = root.append_child(xmlname::kGen);
      // Generators reuse the attribute names of relations for their own id and name, so a reader
      // must go by the element name to tell them apart.
      SetNumber(gen, xmlname::kRelID, g.generatorId);
      SetText(gen, xmlname::kRName, g.generatorName);
    }

    // Runs after all elements are in place, so when the script fails the saved XML is still
    // complete.
    generators = source.writeGeneratorsScript(folder / kGeneratorsSqlFileName, stop);
    log.Info("Extracted " + std::to_string(generators) + " non system generator(s)");
  } catch (...) {
    failure = std::current_exception();
  }

  const std::filesystem::path path = folder / kMetadataXmlFileName;
  log.DebugInfo("Saving XML file for metadata:\"" + path.string() + "\"");
  // The result is kept rather than acted on at once, so that an earlier error is the one thrown. A
  // failed save is reported only when nothing went wrong before it.
  const bool saved = doc.save_file(path.c_str(), kXmlIndent, pugi::format_default, pugi::encoding_utf8);
  if (failure) std::rethrow_exception(failure);
  if (!saved) throw std::runtime_error("Can not save the file \"" + path.string() + "\"");
  return generators;
}

}  // namespace

TFormatFilesSummary WriteFormatDescriptors(const TRecordList& formatsRecords, TBlobIBXEExtractor& blobReader,
                                           const std::filesystem::path& folder, const TStopFlag& stop) {
  TFormatFilesSummary summary;
  // A stop set beforehand leaves no folder behind. One that comes during the loop ends it, and the
  // counts so far are returned.
  if (stop) return summary;
  std::filesystem::create_directories(folder);
  IEngineLog& log = EngineLog();
    for (const auto& item : formatsRecords) {
    if (stop) break;
    try {
      const auto* record = dynamic_cast<const TFormatsRecord*>(item.get());
      // Skips items that are not format records and the blob records stored among them. A record
      // without a header is still taken.
      if (!record || (record->GetHeader() && record->GetHeader()->TestFlag(RecordFlag::Blob))) continue;
      // Built of numbers only: nothing from the file can reach the file name.
      const std::string name = std::to_string(record->GetRelationID()) + "-" + std::to_string(record->GetFormat()) +
                               std::string(kDescriptorFileExtension);
      const TBlobId id = record->GetDescriptor();
      TMemStream blob;
      const bool found = blobReader.GetBlob(id.relationId, id.blobNumber, blob);
      const ByteSpan bytes = blob.Bytes();
      // Written before the result of the lookup is tested, so a descriptor that was not found
      // still leaves a file with the bytes that were delivered, possibly none. Relation 130 with
      // format 2 gives the name "130-2" plus the extension.
      WriteBytesFile(folder / name, reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (found) {
        ++summary.written;
      } else {
        ++summary.failures;
        log.Error("Can't find format for relation " + std::to_string(record->GetRelationID()) + " by blob " +
                  std::to_string(id.relationId) + ":" + std::to_string(id.blobNumber) + "!");
      }
    } catch (const std::exception& e) {
      // The error stays with this record and the loop goes on with the next one. Here `written` is
      // not raised, so it counts only descriptors that were found and saved.
      ++summary.failures;
      log.Error("Metadata Extractor: Error \"" + ExceptionClassName(e) + "\" while extracting rdb$formats: " + kCrLf +
                e.what());
    }
  }
  return summary;
}

TMetadataFolderSummary WriteMetadataFolder(const TMetadataSource& source, const std::filesystem::path& folder,
                                           const TStopFlag& stop) {
  TMetadataFolderSummary summary;
  if (stop) return summary;
  std::filesystem::create_directories(folder);
  const std::string fileName = source.lowest.GetFirstFileName();
  // The bytes of the name go out as they are, without conversion or a line end.
  WriteBytesFile(folder / kDatabaseTxtFileName, fileName.data(), fileName.size());

  summary.formats =
      WriteFormatDescriptors(source.formatsRecords(), source.blobReader(), folder / kRdbFormatsFolderName, stop);
  EngineLog().Info("Extracted " + std::to_string(summary.formats.written) + " blobs of rdb$formats");
  // This step runs even when the stop flag was set during the format files. Within it only the
  // generators script is given the flag, so the XML file is still written.
  summary.generators = WriteMetadataXml(source, folder, stop);
  return summary;
}

}  // namespace tolvenik
