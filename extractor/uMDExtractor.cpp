#include "uMDExtractor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "seams/uEngineInterfaces.h"
#include "system/uMetadataXml.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uFileSigner.h"
#include "uTargetConnection.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using fbclient::TFbStatement;

constexpr const char* kXmlIndent = "  ";
constexpr const char* kDefaultCharset = "NONE";

// The catalogue's queries. The fields are those of the non-system relations (tables and views):
// the relation's id comes from RDB$RELATIONS by name, the type, length, scale and sub-type from the
// field's source in RDB$FIELDS. A field whose source is missing has no type to give and is left out.
constexpr const char* kFormatsSql = "select RDB$RELATION_ID, RDB$FORMAT, RDB$DESCRIPTOR FROM RDB$FORMATS";
constexpr const char* kRelationsSql =
    " Select RDB$RELATION_ID, RDB$RELATION_NAME from RDB$RELATIONS  where RDB$VIEW_BLR is NULL and "
    "((RDB$SYSTEM_FLAG IS NULL) or (RDB$SYSTEM_FLAG=0)) ORDER BY RDB$RELATION_ID";
constexpr const char* kFieldsSql =
    "select R.RDB$RELATION_ID, RF.RDB$FIELD_ID, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, F.RDB$FIELD_TYPE, "
    "F.RDB$FIELD_LENGTH, F.RDB$FIELD_SCALE, F.RDB$FIELD_SUB_TYPE "
    "from RDB$RELATION_FIELDS RF "
    "join RDB$RELATIONS R on R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
    "join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "where (R.RDB$SYSTEM_FLAG IS NULL) or (R.RDB$SYSTEM_FLAG = 0) "
    "order by R.RDB$RELATION_ID, RF.RDB$FIELD_ID";
constexpr const char* kGeneratorsSql =
    " Select RDB$GENERATOR_ID, RDB$GENERATOR_NAME from RDB$GENERATORS  where ((RDB$SYSTEM_FLAG IS NULL) or "
    "(RDB$SYSTEM_FLAG=0))  ORDER BY RDB$GENERATOR_ID";

const std::string kTryingToSkip = "Trying to skip!";

// The most a format descriptor may hold: far above any real one (a few bytes per field), low
// enough that a damaged or hostile catalogue cannot fill the memory.
constexpr std::size_t kMaxDescriptorBytes = 16u << 20;

void WriteBytesFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Can not create the file \"" + path.string() + "\"");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw std::runtime_error("Can not write the file \"" + path.string() + "\"");
}

// An integer column of the catalogue; NULL reads as 0.
std::int64_t IntOrZero(const TFbStatement& query, int index) {
  return query.IsNull(index) ? 0 : query.GetInt64(index);
}

// An id column of the catalogue (a relation's, a format's, a field's): a NULL fails the row, as a
// made-up 0 would name another relation or field.
std::int64_t IdOf(const TFbStatement& query, int index, const char* column) {
  if (query.IsNull(index)) throw std::runtime_error(std::string(column) + " is NULL");
  return query.GetInt64(index);
}

// Removes the regular files of the descriptors' folder, so that no descriptor of an earlier run in
// the same folder is sealed with this one. Links are never followed: the folder itself must not be
// one, and an entry that is a link (or a sub-folder) is left as it is.
void EmptyDescriptorFolder(const fs::path& formats) {
  if (fs::is_symlink(fs::symlink_status(formats)))
    throw std::runtime_error("The folder \"" + formats.string() + "\" is a link");
  fs::create_directories(formats);
  for (const fs::directory_entry& entry : fs::directory_iterator(formats)) {
    if (fs::is_regular_file(entry.symlink_status())) fs::remove(entry.path());
  }
}

// A CHAR name of the catalogue without its padding; NULL reads as empty.
std::string NameOf(const TFbStatement& query, int index) {
  return query.IsNull(index) ? std::string() : TrimTrailingBlanks(query.GetText(index));
}

void SetText(pugi::xml_node node, const char* attribute, const std::string& bytes) {
  node.append_attribute(attribute).set_value(EncodeXmlText(bytes).c_str());
}

void SetNumber(pugi::xml_node node, const char* attribute, long long value) {
  node.append_attribute(attribute).set_value(value);
}

std::string Failure(const std::exception& e) { return ExceptionClassName(e) + ":" + e.what(); }

// A generator's name as the script writes it: in double quotes, inner quotes doubled, for dialect 3;
// as it stands otherwise.
std::string ScriptName(const std::string& name, int dialect) {
  return dialect == 3 ? IdentifierForDialect(name, 3) : name;
}

}  // namespace

TSnapshotSource SnapshotSourceOf(TTargetConnection& connection, fbclient::TFbTransaction& transaction) {
  TSnapshotSource source;
  source.transaction = &transaction;
  source.charset = connection.Params().charset;
  source.dialect = connection.Dialect();
  return source;
}

TDBMDExtractor::TDBMDExtractor(std::string folder, std::string description, TSnapshotSource source)
    : folder_(std::move(folder)), description_(std::move(description)), source_(std::move(source)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  errorBox_ = [](const std::string& text) { EngineUi().ShowMessage(text, "", MessageIcon::Error); };
  sealer_ = [](const std::string& sealed) { SealSnapshotFolder(sealed); };
}

void TDBMDExtractor::ReportRow(const std::string& what, const std::exception& e) {
  const std::string text = what + kCrLf + Failure(e) + kCrLf + kTryingToSkip;
  if (errorBox_) errorBox_("ERROR!" + kCrLf + text);
}

void TDBMDExtractor::WriteFormats() {
  const fs::path formats = fs::path(folder_) / std::string(kRdbFormatsFolderName);
  TFbStatement query(*source_.transaction, kFormatsSql, source_.dialect);
  query.Execute();
  while (query.Fetch()) {
    try {
      const std::int64_t relationId = IdOf(query, 0, "RDB$RELATION_ID");
      const std::int64_t format = IdOf(query, 1, "RDB$FORMAT");
      const std::string descriptor = query.IsNull(2) ? std::string() : query.GetBlob(2, kMaxDescriptorBytes);
      if (descriptor.empty()) continue;
      // Built of numbers only: nothing of the database reaches the file name.
      const fs::path file = formats / (std::to_string(relationId) + "-" + std::to_string(format) +
                                       std::string(kDescriptorFileExtension));
      // A link left at the name (the folder's emptying keeps links) is not written through.
      if (fs::is_symlink(fs::symlink_status(file)))
        throw std::runtime_error("The file \"" + file.string() + "\" is a link");
      WriteBytesFile(file, descriptor);
    } catch (const std::exception& e) {
      ReportRow(description_ + ":" + kCrLf + " Can't store part of the rdb$format metadata!", e);
    }
  }
}

int TDBMDExtractor::ReadPageSize() {
  try {
    const std::lock_guard<std::mutex> lock(ConvertLock());
    return source_.transaction->Attachment().Info().page_size;
  } catch (const std::exception& e) {
    throw std::runtime_error("Can't get isc_info_page_size!" + kCrLf + Failure(e) + kCrLf);
  }
}

void TDBMDExtractor::Extract(std::string& path) {
  path.clear();
  try {
    if (source_.transaction == nullptr) throw std::logic_error("The snapshot has no transaction to read through");
    // An empty folder name would stand for the file system's root.
    if (folder_.empty()) throw std::logic_error("The snapshot has no folder to write to");
    fbclient::TFbTransaction& transaction = *source_.transaction;
    const int dialect = source_.dialect;
    const fs::path folder(folder_);
    fs::create_directories(folder);
    // A seal of an earlier run in the same folder would not describe what is written now.
    fs::remove(folder / kHashXmlFileName);
    fs::remove(folder / kSealFileName);

    WriteBytesFile(folder / std::string(kDatabaseTxtFileName), description_);
    EmptyDescriptorFolder(folder / std::string(kRdbFormatsFolderName));
    WriteFormats();
    const int pageSize = ReadPageSize();

    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value(std::string(kXmlDeclarationVersion).c_str());
    declaration.append_attribute("encoding").set_value(std::string(kXmlDeclarationEncoding).c_str());

    // Whatever happens from here on, the document is saved; an error is passed on afterwards.
    std::exception_ptr failure;
    try {
      pugi::xml_node root = doc.append_child(xmlname::kRoot);
      root.append_attribute(xmlname::kVer).set_value(std::string(kMetadataXmlVersion).c_str());
      SetText(root, xmlname::kPath, transaction.Attachment().Database());
      SetText(root, xmlname::kCharSet, source_.charset.empty() ? std::string(kDefaultCharset) : source_.charset);
      SetNumber(root, xmlname::kSQLDialect, dialect);
      SetNumber(root, xmlname::kPageSize, pageSize);

      {
        TFbStatement query(transaction, kRelationsSql, dialect);
        query.Execute();
        while (query.Fetch()) {
          try {
            const std::int64_t id = IdOf(query, 0, "RDB$RELATION_ID");
            const std::string name = NameOf(query, 1);
            if (name.empty()) continue;
            pugi::xml_node rel = root.append_child(xmlname::kRel);
            SetNumber(rel, xmlname::kRelID, id);
            SetText(rel, xmlname::kRName, name);
          } catch (const std::exception& e) {
            ReportRow(description_ + ": Can't store part of the rdb$relation metadata!", e);
          }
        }
      }
      {
        TFbStatement query(transaction, kFieldsSql, dialect);
        query.Execute();
        while (query.Fetch()) {
          try {
            const std::int64_t relationId = IdOf(query, 0, "RDB$RELATION_ID");
            const std::int64_t fieldId = IdOf(query, 1, "RDB$FIELD_ID");
            const std::string name = NameOf(query, 2);
            if (name.empty()) continue;
            const std::int64_t position = IntOrZero(query, 3), type = IntOrZero(query, 4),
                               length = IntOrZero(query, 5), scale = IntOrZero(query, 6),
                               subType = IntOrZero(query, 7);
            pugi::xml_node fld = root.append_child(xmlname::kFld);
            SetNumber(fld, xmlname::kRelID, relationId);
            SetNumber(fld, xmlname::kNo, fieldId);
            SetText(fld, xmlname::kFName, name);
            SetNumber(fld, xmlname::kPos, position);
            SetNumber(fld, xmlname::kType, type);
            SetNumber(fld, xmlname::kLen, length);
            SetNumber(fld, xmlname::kScale, scale);
            SetNumber(fld, xmlname::kSType, subType);
          } catch (const std::exception& e) {
            ReportRow(description_ + ": Can't store part of the relation-fields metadata!", e);
          }
        }
      }
      // The generators' names as the catalogue holds them, in id order.
      std::vector<std::string> generators;
      {
        TFbStatement query(transaction, kGeneratorsSql, dialect);
        query.Execute();
        while (query.Fetch()) {
          try {
            const std::int64_t id = IntOrZero(query, 0);
            const std::string name = NameOf(query, 1);
            if (name.empty()) continue;
            pugi::xml_node gen = root.append_child(xmlname::kGen);
            SetNumber(gen, xmlname::kRelID, id);
            SetText(gen, xmlname::kRName, name);
            generators.push_back(name);
          } catch (const std::exception& e) {
            ReportRow(description_ + ": Can't store part of the rdb$generators metadata!", e);
          }
        }
      }

      std::ofstream script(folder / std::string(kGeneratorsSqlFileName), std::ios::binary | std::ios::trunc);
      if (!script) throw std::runtime_error("Can not create the file \"" + (folder / kGeneratorsSqlFileName).string() + "\"");
      for (const std::string& name : generators) {
        const std::string written = ScriptName(name, dialect);
        try {
          // A name the script cannot write bare in dialect 1 is refused before anything is asked.
          if (dialect != 3) (void)IdentifierForDialect(name, 1);
          // The value is asked in dialect 3 whatever the connection's dialect: GEN_ID gives a 64-bit
          // number there, but a 32-bit one in dialect 1. The name goes in as a quoted identifier, so
          // no other text of the database reaches the statement.
          TFbStatement query(transaction,
                             "select GEN_ID(" + IdentifierForDialect(name, 3) + ", 0) as GENVALUE from RDB$DATABASE", 3);
          query.Execute();
          std::int64_t value = -1;
          if (query.Fetch() && !query.IsNull(0)) value = query.GetInt64(0);
          script << "SET GENERATOR " << written << " TO " << value << ";" << kCrLf;
        } catch (const std::exception& e) {
          ReportRow(description_ + ": Can't get a value of generator " + written, e);
        }
      }
      script.flush();
      if (!script) throw std::runtime_error("Can not write the file \"" + (folder / kGeneratorsSqlFileName).string() + "\"");
    } catch (...) {
      failure = std::current_exception();
    }

    const fs::path xml = folder / std::string(kMetadataXmlFileName);
    const bool saved = doc.save_file(xml.c_str(), kXmlIndent, pugi::format_default, pugi::encoding_utf8);
    if (saved) path = xml.string();
    if (failure) std::rethrow_exception(failure);
    if (!saved) throw std::runtime_error("Can not save the file \"" + xml.string() + "\"");

    if (transaction.IsActive()) transaction.Commit();
    if (sealer_) sealer_(folder_);
  } catch (const std::exception& e) {
    throw std::runtime_error(description_ + ": TDBMDExtractor.Extract failed:" + kCrLf + ExceptionClassName(e) + kCrLf +
                             e.what());
  } catch (...) {
    throw std::runtime_error(description_ + ": TDBMDExtractor.Extract failed:" + kCrLf + "unknown exception" + kCrLf +
                             "An exception that is not a standard one");
  }
}

std::string SnapshotFolderName(const TSystemTime& time) {
  return IntToStrZ(time.year, 4) + "." + IntToStrZ(time.month, 2) + "." + IntToStrZ(time.day, 2) + "_" +
         IntToStrZ(time.hour, 2) + "h" + IntToStrZ(time.minute, 2) + "m" + IntToStrZ(time.second, 2) + "s" +
         IntToStrZ(time.milliseconds, 3) + "ms";
}

std::string MakeSnapshotFolder(const std::string& parent) {
  return MakeSnapshotFolder(parent, ToSystemTime(std::chrono::system_clock::now()));
}

std::string MakeSnapshotFolder(const std::string& parent, const TSystemTime& time) {
  const fs::path base(parent);
  fs::create_directories(base);
  const std::string name = SnapshotFolderName(time);
  // create_directory says whether it made the folder, so a folder that exists (also one made by
  // another process meanwhile) is never taken; nor is a name that anything else stands at.
  fs::path folder = base / name;
  for (int counter = 2;; ++counter) {
    std::error_code made;
    if (fs::create_directory(folder, made)) break;
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(folder, ignored)))
      throw fs::filesystem_error("Can not create the snapshot folder", folder, made);
    folder = base / (name + "_" + std::to_string(counter));
  }
  std::string result = folder.string();
  if (result.back() != '/') result += '/';
  return result;
}

}  // namespace tolvenik::extractor
