#include "uTFolder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>

#include <pugixml.hpp>

#include "BufFileStream.h"
#include "uZTCRCHash.h"

namespace tolvenik::extractor {
namespace {

constexpr char kDelimiter = '/';
constexpr const char* kXmlIndent = "  ";

// The packed DOS date-time.
constexpr int kDosEpochYear = 1980;
constexpr int kDosLastYear = kDosEpochYear + 127;  // seven bits of year
constexpr int kDosYearShift = 9;
constexpr int kDosMonthShift = 5;
constexpr int kDosHourShift = 11;
constexpr int kDosMinuteShift = 5;
constexpr int kDosDateShift = 16;

constexpr int kHashHexDigits = 8;

// "/a/b/snap/" -> root "/a/b/", name "snap".
void SplitFolderPath(const std::string& path, std::string& root, std::string& name) {
  const std::string trimmed = path.size() > 1 ? path.substr(0, path.size() - 1) : std::string();
  const size_t slash = trimmed.rfind(kDelimiter);
  if (slash == std::string::npos) {
    root.clear();
    name = trimmed;
  } else {
    root = trimmed.substr(0, slash + 1);
    name = trimmed.substr(slash + 1);
  }
}

[[noreturn]] void ThrowDamaged() { throw std::runtime_error(std::string(kErrDamagedXml)); }

// Same name ignoring ASCII letter case (element names of hash.xml).
bool NameIs(const char* actual, const char* wanted) {
  const TCaseInsensitiveLess less;
  return !less(actual, wanted) && !less(wanted, actual);
}

pugi::xml_node FirstChildNamed(const pugi::xml_node& parent, const char* name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && NameIs(child.name(), name)) return child;
  return {};
}

// The whole text of an attribute as an unsigned number within max, in the given base.
bool ParseUnsigned(const char* text, int base, uint64_t max, uint64_t& value) {
  const char* end = text + std::strlen(text);
  if (text == end) return false;
  const auto [ptr, ec] = std::from_chars(text, end, value, base);
  return ec == std::errc() && ptr == end && value <= max;
}

uint64_t RequiredUnsigned(const pugi::xml_node& element, const char* attribute, int base, uint64_t max) {
  const pugi::xml_attribute a = element.attribute(attribute);
  uint64_t value = 0;
  if (!a || !ParseUnsigned(a.value(), base, max, value)) ThrowDamaged();
  return value;
}

uint32_t AttrFromMode(mode_t mode) {
  uint32_t attr = S_ISDIR(mode) ? kAttrDirectory : kAttrArchive;
  if ((mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  return attr;
}

// The number of a ver attribute: leading blanks, an optional sign, decimal digits and nothing
// after them. A number beyond int64 counts as the largest one unless it is negative (such a
// version is newer than any this code knows). Empty when the text is not such a number.
std::optional<int64_t> ParseVersion(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  const bool plus = text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int64_t version = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range && text.front() != '-') return INT64_MAX;
  if (ec != std::errc()) return std::nullopt;
  return version;
}

}  // namespace

std::string WithTrailingDelimiter(std::string path) {
  if (!path.empty() && path.back() != kDelimiter) path += kDelimiter;
  return path;
}

uint32_t PackDosDateTime(int64_t unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  const int year = local.tm_year + 1900;
  if (year < kDosEpochYear) return (1u << kDosMonthShift | 1u) << kDosDateShift;  // 1980-01-01 00:00:00
  if (year > kDosLastYear)                                                        // 2107-12-31 23:59:58
    return (127u << kDosYearShift | 12u << kDosMonthShift | 31u) << kDosDateShift |
           (23u << kDosHourShift | 59u << kDosMinuteShift | 29u);
  const uint32_t date = static_cast<uint32_t>(year - kDosEpochYear) << kDosYearShift |
                        static_cast<uint32_t>(local.tm_mon + 1) << kDosMonthShift |
                        static_cast<uint32_t>(local.tm_mday);
  // tm_sec may be 60 on a leap second: 30 would not fit the five bits.
  const uint32_t seconds = static_cast<uint32_t>(std::min(local.tm_sec, 59));
  const uint32_t timeOfDay = static_cast<uint32_t>(local.tm_hour) << kDosHourShift |
                             static_cast<uint32_t>(local.tm_min) << kDosMinuteShift | seconds / 2;
  return date << kDosDateShift | timeOfDay;
}

// ---- TZTFile

TZTFile TZTFile::FromDisk(const std::string& folder, const std::string& name, uint32_t time, uint32_t attr) {
  TZTFile file;
  file.time = time;
  file.attr = attr;
  file.name = name;
  file.hash = kCrcInitial;
  ZTBufFileStream stream(kMaxBufferSize);  // clamped to the file's size
  // No link is followed: the entry was a regular file when the folder was read, and a link put in
  // its place since then must not lead the hash out of the snapshot.
  stream.Open(folder + name, TOpenMode::ReadDenyWrite, TLinks::Refuse);
  // The size of the open file, not of the earlier look at the entry: the bytes hashed are these.
  file.size = stream.Size();
  uint8_t byte = 0;
  while (stream.ReadByte(byte)) file.hash = CrcMpeg2Byte(file.hash, byte);
  stream.Close();
  return file;
}

TZTFile TZTFile::CreateFromXML(const pugi::xml_node& element) {
  TZTFile file;
  const pugi::xml_attribute name = element.attribute(hashxml::kName);
  if (!name) ThrowDamaged();
  file.name = name.value();
  file.time = static_cast<uint32_t>(RequiredUnsigned(element, hashxml::kTime, 10, UINT32_MAX));
  file.attr = static_cast<uint32_t>(RequiredUnsigned(element, hashxml::kAttr, 10, UINT32_MAX));
  file.size = RequiredUnsigned(element, hashxml::kSize, 10, UINT64_MAX);
  file.hash = static_cast<uint32_t>(RequiredUnsigned(element, hashxml::kHash, 16, UINT32_MAX));
  return file;
}

void TZTFile::SaveToXML(pugi::xml_node& parent) const {
  pugi::xml_node element = parent.append_child(hashxml::kFile);
  element.append_attribute(hashxml::kName).set_value(name.c_str());
  element.append_attribute(hashxml::kTime).set_value(std::to_string(time).c_str());
  element.append_attribute(hashxml::kAttr).set_value(std::to_string(attr).c_str());
  element.append_attribute(hashxml::kSize).set_value(std::to_string(size).c_str());
  char hex[kHashHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(hash));
  element.append_attribute(hashxml::kHash).set_value(hex);
}

bool TZTFile::SameAs(const TZTFile& other) const {
  return size == other.size && hash == other.hash && attr == other.attr && time == other.time && name == other.name;
}

bool TCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  const auto lower = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
  });
}

// ---- TZTDirectory

TZTDirectory::TZTDirectory(const std::string& path, const std::vector<std::string>& exclusions)
    : TZTDirectory(path, std::make_shared<const TZTExclusions>(exclusions.begin(), exclusions.end())) {}

TZTDirectory::TZTDirectory(const std::string& path, std::shared_ptr<const TZTExclusions> exclusions)
    : path_(WithTrailingDelimiter(path)), exclusions_(std::move(exclusions)) {
  if (!exclusions_) exclusions_ = std::make_shared<const TZTExclusions>();
  std::string root;
  SplitFolderPath(path_, root, name_);
}

void TZTDirectory::Clear() {
  files_.clear();
  folders_.clear();
}

void TZTDirectory::Scan() { ScanLevel(0); }

void TZTDirectory::ScanLevel(int depth) {
  Clear();
  if (depth > kMaxFolderDepth)
    throw std::runtime_error("Folders nest deeper than " + std::to_string(kMaxFolderDepth) + " levels at \"" + path_ +
                             "\"; the scan stops");

  // Collect the entries first: the folder handle is closed before any file is read.
  struct Entry {
    std::string name;
    struct stat st;
  };
  std::vector<Entry> entries;
  {
    DIR* dir = ::opendir(path_.c_str());
    if (dir == nullptr) {
      const int error = errno;
      throw TFileAccessError("Cannot open folder \"" + path_ + "\": " + std::strerror(error));
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    for (;;) {
      errno = 0;  // readdir tells the end from an error only by errno
      const dirent* d = ::readdir(dir);
      if (d == nullptr) {
        const int error = errno;
        if (error != 0) throw TFileAccessError("Cannot read folder \"" + path_ + "\": " + std::strerror(error));
        break;
      }
      const std::string name = d->d_name;
      if (name == "." || name == ".." || exclusions_->contains(name)) continue;
      Entry entry{name, {}};
      // lstat: a symbolic link is looked at itself, never through.
      const std::string entryPath = path_ + name;
      if (::lstat(entryPath.c_str(), &entry.st) != 0) {
        const int error = errno;
        throw TFileAccessError("Cannot read \"" + entryPath + "\": " + std::strerror(error));
      }
      entries.push_back(std::move(entry));
    }
  }

  for (const Entry& e : entries) {
    const uint32_t time = PackDosDateTime(static_cast<int64_t>(e.st.st_mtime));
    if (S_ISDIR(e.st.st_mode)) {
      folders_.emplace_back(path_ + e.name, exclusions_);
      folders_.back().ScanLevel(depth + 1);
    } else if (S_ISREG(e.st.st_mode)) {
      files_.push_back(TZTFile::FromDisk(path_, e.name, time, AttrFromMode(e.st.st_mode)));
    }
    // Links and special files are skipped (see the header).
  }

  // Name order, letter case significant: the bytes of the (UTF-8) names compared as unsigned
  // values, so the order is the same on every machine whatever its locale. Stable, though names
  // within a folder are distinct anyway.
  std::stable_sort(files_.begin(), files_.end(), [](const TZTFile& a, const TZTFile& b) { return a.name < b.name; });
  std::stable_sort(folders_.begin(), folders_.end(),
                   [](const TZTDirectory& a, const TZTDirectory& b) { return a.name_ < b.name_; });
}

void TZTDirectory::SaveDir(pugi::xml_node& parent) const {
  pugi::xml_node element = parent.append_child(hashxml::kDir);
  element.append_attribute(hashxml::kName).set_value(name_.c_str());
  for (const TZTFile& f : files_) f.SaveToXML(element);
  for (const TZTDirectory& d : folders_) d.SaveDir(element);
}

void TZTDirectory::SaveToFile(const std::string& fileName) const {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");

  // Whatever happens while building, the document is saved; an error is passed on afterwards.
  std::exception_ptr failure;
  try {
    pugi::xml_node tree = doc.append_child(hashxml::kTree);
    tree.append_attribute(hashxml::kVer).set_value(kHashXmlVersion);
    std::string root;
    std::string name;
    SplitFolderPath(path_, root, name);
    tree.append_attribute(hashxml::kRoot).set_value(root.c_str());
    SaveDir(tree);
  } catch (...) {
    failure = std::current_exception();
  }
  const bool saved = doc.save_file(fileName.c_str(), kXmlIndent, pugi::format_default, pugi::encoding_utf8);
  if (failure) std::rethrow_exception(failure);
  if (!saved) throw std::runtime_error("Cannot save the file \"" + fileName + "\"");
}

void TZTDirectory::LoadFromFile(const std::string& fileName) {
  Clear();
  LoadFromBytes(ReadFileBytes(fileName, kMaxHashXmlSize), fileName);
}

void TZTDirectory::LoadFromBytes(std::span<const uint8_t> bytes, const std::string& sourceName) {
  Clear();
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
  if (!parsed)
    throw std::runtime_error("Cannot read \"" + sourceName + "\": " + parsed.description() + " at offset " +
                             std::to_string(parsed.offset));

  const pugi::xml_node tree = doc.document_element();
  if (!tree || !NameIs(tree.name(), hashxml::kTree)) throw std::runtime_error(std::string(kErrExpectedTree));

  // A missing ver counts as 0; one that is not a number is refused as damaged.
  const pugi::xml_attribute ver = tree.attribute(hashxml::kVer);
  if (ver) {
    const std::optional<int64_t> version = ParseVersion(ver.value());
    if (!version) ThrowDamaged();
    if (*version > kHashXmlVersion)
      throw std::runtime_error(std::string(kErrNewestXml) + ver.value() +
                               ". Expected <=" + std::to_string(kHashXmlVersion));
  }
  if (!tree.first_child()) throw std::runtime_error(std::string(kErrNoChild));

  const pugi::xml_node dir = FirstChildNamed(tree, hashxml::kDir);
  if (!dir) ThrowDamaged();
  // The folder holding the snapshot. A missing or empty root leaves it empty, so the snapshot's
  // path is just its name; WithTrailingDelimiter keeps an empty path empty.
  LoadDir(dir, WithTrailingDelimiter(tree.attribute(hashxml::kRoot).value()), 0);
}

void TZTDirectory::LoadDir(const pugi::xml_node& element, const std::string& parentPath, int depth) {
  const pugi::xml_attribute name = element.attribute(hashxml::kName);
  if (!name) ThrowDamaged();
  if (depth > kMaxFolderDepth)
    throw std::runtime_error(std::string(kErrDamagedXml) + " Folders nest deeper than " +
                             std::to_string(kMaxFolderDepth) + " levels.");
  name_ = name.value();
  path_ = parentPath + name_ + kDelimiter;
  files_.clear();
  folders_.clear();
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (NameIs(child.name(), hashxml::kDir)) {
      folders_.emplace_back(path_, exclusions_);
      folders_.back().LoadDir(child, path_, depth + 1);
    } else if (NameIs(child.name(), hashxml::kFile)) {
      files_.push_back(TZTFile::CreateFromXML(child));
    }
  }
}

bool TZTDirectory::SameAs(const TZTDirectory& other) const {
  if (files_.size() != other.files_.size() || folders_.size() != other.folders_.size()) return false;
  for (size_t i = 0; i < files_.size(); ++i)
    if (!files_[i].SameAs(other.files_[i])) return false;
  for (size_t i = 0; i < folders_.size(); ++i)
    if (!folders_[i].SameAs(other.folders_[i])) return false;
  return true;
}

}  // namespace tolvenik::extractor
