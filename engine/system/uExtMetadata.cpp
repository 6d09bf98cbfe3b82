/*
 * Loads saved metadata from a folder and answers lookups of relations, fields and record formats
 * from it. Load picks the JSON or the XML reader; each one empties the tables, reads the header
 * values, checks the version, asks for confirmation unless quiet, and only then fills relations_
 * and fields_. When that succeeds, the descriptor files add the record formats. An entry that is
 * refused is left out and the reading goes on. The lookups search the tables as they stand and
 * report a miss with an empty string, zero or nullptr.
 */
#include "system/uExtMetadata.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "seams/uEngineInterfaces.h"
#include "system/uMetadataXml.h"

namespace tolvenik {
namespace {

namespace fs = std::filesystem;
constexpr const char* kCaption = "Loading metadata";
constexpr const char* kVersionCaption = "Loading External Metadata";
constexpr const char* kNoDataPath = "Data has not been stored!";

void Show(const std::string& text, const char* caption = kCaption, MessageIcon icon = MessageIcon::Information) {
  EngineUi().ShowMessage(text, caption, icon);
}

// Cuts every character up to and including the space from both ends, control characters too. The
// unsigned char parameter keeps bytes above 127, such as those of UTF-8 text, from counting as
// negative and being cut.
std::string Trim(std::string s) {
  const auto notSpace = [](unsigned char c) { return c > ' '; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A value of a JSON object by key: nothing when missing, null or empty.
const nlohmann::json* JsonValue(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (it->is_string() && it->get_ref<const std::string&>().empty()) return nullptr;
  return &*it;
}

// Values that are not strings come back as their JSON text, so a dialect written as 3 and one
// written as "3" both give 3.
std::string JsonString(const std::string& fallback, const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = JsonValue(object, key);
  if (!v) return fallback;
  return v->is_string() ? v->get<std::string>() : v->dump();
}

// Accepts an integer or a string that holds nothing but one, so " 12 " gives 12 while "12x" gives
// the fallback, as stoll stops after two of the three characters. Fractions and booleans also give
// the fallback; a failed conversion is caught here.
int32_t JsonInteger(int32_t fallback, const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = JsonValue(object, key);
  if (!v) return fallback;
  try {
    if (v->is_number_integer()) {
      const int64_t n = v->get<int64_t>();
      return n >= INT32_MIN && n <= INT32_MAX ? static_cast<int32_t>(n) : fallback;
    }
    if (v->is_string()) {
      size_t used = 0;
      const std::string text = Trim(v->get<std::string>());
      const long long n = std::stoll(text, &used);
      return used == text.size() && n >= INT32_MIN && n <= INT32_MAX ? static_cast<int32_t>(n) : fallback;
    }
  } catch (const std::exception&) {
  }
  return fallback;
}

// An integer attribute; raises when it is missing or not a number.
int32_t RequiredInt(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) throw std::runtime_error(std::string("Attribute \"") + name + "\" is missing");
  const std::string text = Trim(a.value());
  size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(text, &used);
  } catch (const std::exception&) {
    // A failed conversion leaves a used count of 0, which differs from the text's length and so
    // reaches the common error below. Empty text has length 0 as well, hence its own test there.
    used = 0;
  }
  if (text.empty() || used != text.size() || n < INT32_MIN || n > INT32_MAX)
    throw std::runtime_error("\"" + text + "\" is not a valid integer value for attribute \"" + name + "\"");
  return static_cast<int32_t>(n);
}

// Only a missing attribute counts as 0; one that is present but malformed still raises.
int32_t OptionalInt(const pugi::xml_node& node, const char* name) {
  return node.attribute(name) ? RequiredInt(node, name) : 0;
}

}  // namespace

// Destroys the formats, so pointers obtained from FindFormat or GetActualFormat must not be used
// afterwards. The header values, such as the path and the page size, stay.
void TExtMetadata::Clear() {
  relations_.clear();
  fields_.clear();
  formats_.clear();
}

// Inserts at the sorted position, which GetFieldName relies on when it counts fields. For a
// repeated key the row added first stays.
bool TExtMetadata::AddField(const TExtField& field) {
  const auto at = std::lower_bound(fields_.begin(), fields_.end(), field, [](const TExtField& a, const TExtField& b) {
    return a.relationId != b.relationId ? a.relationId < b.relationId : a.fieldId < b.fieldId;
  });
  if (at != fields_.end() && at->relationId == field.relationId && at->fieldId == field.fieldId) return false;
  fields_.insert(at, field);
  return true;
}

bool TExtMetadata::Load(const std::string& folder, bool quiet) {
  const fs::path dir(folder);
  bool ok = false;
  // JSON wins when both files exist, and a failed JSON read does not fall back to the XML. With
  // neither file, the function returns before any table is emptied, so earlier data remains.
  if (fs::exists(dir / "metadata.json"))
    ok = ReadJson((dir / "metadata.json").string(), quiet);
  else if (fs::exists(dir / "metadata.xml"))
    ok = ReadXml((dir / "metadata.xml").string(), quiet);
  else {
    Show("No (json or xml) metadata files found!");
    return false;
  }
  if (ok) LoadDescriptorFolder(folder);
  return ok;
}

// Shows the header values, so a reader must have set them before the call. Quiet skips this
// question only; error messages still appear.
bool TExtMetadata::Confirm(bool quiet) {
  if (quiet) return true;
  const std::string text = "Loading metadata" + kCrLf + "Database: " + path_ + kCrLf + "CharSet: \"" + charset_ + "\"" +
                           kCrLf + "SQL Dialect: \"" + dialect_ + "\"" + kCrLf + "PageSize: \"" +
                           std::to_string(pageSize_) + "\"" + kCrLf + "ODS Major: \"" + std::to_string(odsMajor_) +
                           "\"" + kCrLf + "ODS Minor: \"" + std::to_string(odsMinor_) + "\"" + kCrLf + "Continue?";
  return EngineUi().AskYesNo(text, kVersionCaption);
}

bool TExtMetadata::ReadJson(const std::string& file, bool quiet) {
  Clear();
  nlohmann::json root;
  try {
    std::ifstream in(file, std::ios::binary);
    root = nlohmann::json::parse(in);
  } catch (const std::exception&) {
    Show("Loading JSON error!  " + file);
    return false;
  }
  const std::string cls = JsonString("", root, "class");
  std::string lower = cls;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != "metadata") {
    Show("Parsing JSON error: root node must have \"class\" attribute with value \"metadata\" but not \"" + cls + "\"");
    return false;
  }
  version_ = JsonString("", root, "Ver");
  path_ = JsonString(kNoDataPath, root, "Path");
  charset_ = JsonString("", root, "CharSet");
  dialect_ = JsonString("", root, "SQLDialect");
  pageSize_ = JsonInteger(0, root, "PageSize");
  odsMajor_ = JsonInteger(0, root, "ODSMajor");
  odsMinor_ = JsonInteger(0, root, "ODSMinor");
  // A missing version is accepted. Otherwise the text must begin with "2.", so "2.1" passes while
  // "2" and "20.1" are refused.
  if (!version_.empty() && !StartsWith(version_, "2.")) {
    Show("Wrong metadata version! Detected \"" + version_ + "\" but needed 2.x", kVersionCaption, MessageIcon::Error);
    return false;
  }
  if (!Confirm(quiet)) return false;

  const auto skip = [](const std::string& message) {
    Show("Parsing XML error: " + kCrLf + message + kCrLf + "Skip one entry.");
  };
  if (const nlohmann::json* rels = JsonValue(root, "Relations"); rels && rels->is_array()) {
    for (const auto& item : *rels) {
      // An entry without a usable RelID gets id 0, and try_emplace keeps the first relation under
      // an id, so a second such entry is reported as a duplicate.
      const int32_t id = JsonInteger(0, item, "RelID");
      if (!relations_.try_emplace(id, TExtRelation{Trim(JsonString("", item, "RName")), JsonInteger(0, item, "RDataBF"),
                                                   JsonInteger(0, item, "RBlobBF")})
               .second)
        skip("Key violation: relation " + std::to_string(id) + " is listed twice");
    }
  }
  if (const nlohmann::json* fields = JsonValue(root, "Fields"); fields && fields->is_array()) {
    for (const auto& item : *fields) {
      TExtField f{JsonInteger(0, item, "RelID"), JsonInteger(0, item, "No"), Trim(JsonString("", item, "FName")),
                  JsonInteger(0, item, "Pos"), JsonInteger(0, item, "Type"), JsonInteger(0, item, "Len"),
                  JsonInteger(0, item, "Scale"), JsonInteger(0, item, "SType")};
      if (f.name.empty())
        skip("Field \"FieldName\" must have a value");
      else if (!AddField(f))
        skip("Key violation: field " + std::to_string(f.fieldId) + " of relation " + std::to_string(f.relationId) +
             " is listed twice");
    }
  }
  return true;
}

bool TExtMetadata::ReadXml(const std::string& file, bool quiet) {
  Clear();
  pugi::xml_document doc;
  (void)doc.load_file(file.c_str());
  // The load result is not consulted: pugixml keeps what it parsed before an error, and a null
  // root tells that no element was found.
  const pugi::xml_node root = doc.document_element();
  if (!root) {
    Show("Parsing XML error: root node is not assigned!");
    return false;
  }
  if (std::string(root.name()) != "metadata") {
    Show("Parsing XML error: root node must be \"metadata\" but not \"" + std::string(root.name()) + "\"");
    return false;
  }
  if (!root.first_child()) return false;
  try {
    if (auto a = root.attribute("Ver")) version_ = a.value();
    if (auto a = root.attribute("Path")) path_ = DecodeXmlText(a.value());
    if (auto a = root.attribute("CharSet")) charset_ = DecodeXmlText(a.value());
    if (auto a = root.attribute("SQLDialect")) dialect_ = a.value();
    if (root.attribute("PageSize")) pageSize_ = RequiredInt(root, "PageSize");
    if (root.attribute("ODSMajor")) odsMajor_ = RequiredInt(root, "ODSMajor");
    if (root.attribute("ODSMinor")) odsMinor_ = RequiredInt(root, "ODSMinor");
  } catch (const std::exception&) {
  }
  if (!version_.empty() && !StartsWith(version_, "1.")) {
    Show("Wrong metadata version! Detected \"" + version_ + "\" but needed 1.x", kVersionCaption, MessageIcon::Error);
    return false;
  }
  if (!Confirm(quiet)) return false;

  // The try block lies inside the loop so that an error costs one entry. Entries without their key
  // attributes are passed over silently, other errors are shown, and elements of other names are
  // ignored.
  for (const pugi::xml_node& node : root.children()) {
    const std::string name = node.name();
    try {
      if (name == "rel") {
        if (!node.attribute("RelID") || !node.attribute("RName")) continue;
        const int32_t id = RequiredInt(node, "RelID");
        if (!relations_.try_emplace(id, TExtRelation{DecodeXmlText(node.attribute("RName").value()),
                                                     OptionalInt(node, "RDataBF"), OptionalInt(node, "RBlobBF")})
                 .second)
          throw std::runtime_error("Key violation: relation " + std::to_string(id) + " is listed twice");
      } else if (name == "fld") {
        if (!node.attribute("RelID") || !node.attribute("No") || !node.attribute("FName")) continue;
        // Unlike the JSON reader, this one insists on every number of a field: a missing Scale,
        // for instance, raises and the field is left out.
        TExtField f{RequiredInt(node, "RelID"), RequiredInt(node, "No"),
                    DecodeXmlText(node.attribute("FName").value()), RequiredInt(node, "Pos"),
                    RequiredInt(node, "Type"), RequiredInt(node, "Len"), RequiredInt(node, "Scale"),
                    RequiredInt(node, "SType")};
        if (!AddField(f))
          throw std::runtime_error("Key violation: field " + std::to_string(f.fieldId) + " of relation " +
                                   std::to_string(f.relationId) + " is listed twice");
      }
    } catch (const std::exception& e) {
      Show("Parsing XML error: " + kCrLf + e.what() + kCrLf + "Skip one entry.");
    }
  }
  return true;
}

// The first dash and the first dot after it bound the numbers: "128-3.old.bin" gives relation 128
// and format 3. The outputs count only when the result is true, since relationId may be set before
// the format number fails.
bool TExtMetadata::ParseFormatFileName(const std::string& fileName, int32_t& relationId, int32_t& formatNumber) {
  const size_t dash = fileName.find('-');
  if (dash == std::string::npos) return false;
  const size_t dot = fileName.find('.', dash + 1);
  if (dot == std::string::npos) return false;
  const auto parse = [](const std::string& text, int32_t& out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    try {
      size_t used = 0;
      const long long n = std::stoll(t, &used);
      if (used != t.size() || n < INT32_MIN || n > INT32_MAX) return false;
      out = static_cast<int32_t>(n);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  return parse(fileName.substr(0, dash), relationId) && parse(fileName.substr(dash + 1, dot - dash - 1), formatNumber);
}

void TExtMetadata::LoadDescriptorFolder(const std::string& folder) {
  fs::path dir = fs::path(folder) / std::string(kRdbFormatsFolderName);
  if (!fs::is_directory(dir)) dir = fs::path(folder) / std::string(kRdbFormatsFolderAltName);
  if (!fs::is_directory(dir)) {
    Show("No rdb$formats files found in \"" + folder + "\"");
    return;
  }
  // The size follows the ODS pair given at construction, not the ODS numbers in the metadata file.
  const size_t size = DescriptorSize(ods_);
  try {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the order of formats_ repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      int32_t relationId = 0, formatNumber = 0;
      if (!ParseFormatFileName(file.filename().string(), relationId, formatNumber)) continue;
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) {
        Show("Loading RDB$Formats error: " + kCrLf + file.string());
        continue;
      }
      TDescriptorList descriptors;
      // Only whole descriptors are taken: with a size of 12, a file of 30 bytes gives two, at 0
      // and 12, and the last 6 bytes are dropped.
      for (size_t at = 0; at + size <= bytes.size(); at += size)
        descriptors.emplace_back(ods_, ByteSpan(bytes).subspan(at, size));
      formats_.push_back(std::make_unique<TRDBFormat>(structure_, formatNumber, relationId, std::move(descriptors)));
    }
  } catch (const std::exception& e) {
    // Formats added before the exception are kept.
    Show("Loading RDB$Formats error: " + kCrLf + e.what());
  }
}

void TExtMetadata::GetRelationInfo(int32_t relationId, std::string& name, int32_t& blobBlockingFactor) const {
  const auto it = relations_.find(relationId);
  name = it == relations_.end() ? std::string() : it->second.name;
  blobBlockingFactor = it == relations_.end() ? 0 : it->second.blobBlockingFactor;
}

const TRDBFormat* TExtMetadata::FindFormat(int32_t relationId, int32_t formatNumber) const {
  for (const auto& f : formats_)
    if (f->GetRelationId() == relationId && f->GetFormatNumber() == formatNumber) return f.get();
  return nullptr;
}

// The highest format number wins, compared as a number because the files are sorted as text, which
// puts "7-10.x" before "7-9.x". On equal numbers the later file is taken.
const TRDBFormat* TExtMetadata::GetActualFormat(int32_t relationId) const {
  const TRDBFormat* best = nullptr;
  for (const auto& f : formats_)
    if (f->GetRelationId() == relationId && (!best || f->GetFormatNumber() >= best->GetFormatNumber())) best = f.get();
  return best;
}

// Counts positions, not ids: if a relation has the field ids 0, 2 and 5, number 2 gives the field
// with id 2 and number 3 the one with id 5.
std::string TExtMetadata::GetFieldName(int32_t relationId, int32_t fieldNumber) const {
  int32_t n = 0;
  for (const auto& f : fields_)
    if (f.relationId == relationId && ++n == fieldNumber) return f.name;
  return {};
}

std::string TExtMetadata::GetFieldNameByID(int32_t relationId, int32_t fieldId) const {
  for (const auto& f : fields_)
    if (f.relationId == relationId && f.fieldId == fieldId) return f.name;
  return {};
}

}  // namespace tolvenik
