#pragma once
// The file list of a metadata snapshot: every file of a folder tree with its time, size,
// attributes and CRC-32/MPEG-2 hash, scanned from disk or read from hash.xml, and compared.
//
// hash.xml (UTF-8, with an XML declaration):
//
//   <tree ver="1" root="/parent/of/the/snapshot/">       root: the folder holding the snapshot
//     <dir name="snapshot">                              the scanned folder
//       <file name=".." time=".." attr=".." size=".." hash="0376E6E7"/>   files in name order
//       <dir name="RDBFORMATS"> ... </dir>               then sub-folders in name order
//     </dir>
//   </tree>
//
// file attributes, in this order: name; time and attr as unsigned decimal; size as decimal 64-bit;
// hash as 8 upper-case hexadecimal digits. Paths use "/" and end with it. Names are written as
// their bytes (UTF-8 on this system) and read back byte for byte.
//
// On Linux, time and attr stand in for what a Windows file search reports:
//   time  the modification time as local time in the packed DOS form: date in the high 16 bits
//         ((year - 1980) << 9 | month << 5 | day), time of day in the low 16
//         (hour << 11 | minute << 5 | second / 2); years outside 1980..2107 are clamped to the
//         nearest end of that range.
//   attr  0x10 a folder, 0x20 (archive) a regular file, plus 0x01 (read-only) when the owner may
//         not write.

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

namespace tolvenik::extractor {

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

// Folders below the scanned one that Scan and LoadFromFile follow; deeper nesting is an error.
inline constexpr int kMaxFolderDepth = 64;

// hash.xml is read whole into memory, so a larger one is refused unread.
inline constexpr uint64_t kMaxHashXmlSize = 16u * 1024u * 1024u;  // 16 MiB

// The error texts of hash.xml.
inline constexpr std::string_view kErrExpectedTree = "Error in source XML: Expected node: <tree>";
inline constexpr std::string_view kErrNewestXml = "The newest xml detected: ";
inline constexpr std::string_view kErrNoChild = "Wrong xml detected! No child has been found!";
inline constexpr std::string_view kErrDamagedXml = "Wrong or damaged XML format!";
inline constexpr int kHashXmlVersion = 1;

// hash.xml's elements and attributes.
namespace hashxml {
inline constexpr const char* kTree = "tree";
inline constexpr const char* kDir = "dir";
inline constexpr const char* kFile = "file";
inline constexpr const char* kVer = "ver";
inline constexpr const char* kRoot = "root";
inline constexpr const char* kName = "name";
inline constexpr const char* kTime = "time";
inline constexpr const char* kAttr = "attr";
inline constexpr const char* kSize = "size";
inline constexpr const char* kHash = "hash";
}  // namespace hashxml

// A folder path as this code keeps it: ending with "/". An empty path stays empty: it names no
// folder (it does not become "/", the root of the file system).
[[nodiscard]] std::string WithTrailingDelimiter(std::string path);

// The packed DOS date-time of a time_t read as local time (clamped as described above).
[[nodiscard]] uint32_t PackDosDateTime(int64_t unixTime);

// One file of a snapshot.
struct TZTFile {
  uint32_t time = 0;
  uint64_t size = 0;
  uint32_t attr = 0;
  std::string name;
  uint32_t hash = 0xFFFFFFFFu;

  // Reads folder + name (folder ends with "/") and takes its hash; the size is that of the bytes
  // hashed, time and attr come from the caller's look at the folder entry. A symbolic link or a
  // file that is not a regular file is refused. Throws TFileAccessError when the file cannot be read.
  [[nodiscard]] static TZTFile FromDisk(const std::string& folder, const std::string& name, uint32_t time,
                                        uint32_t attr);
  // From a <file> element; throws std::runtime_error(kErrDamagedXml) when an attribute is missing
  // or not a number of its kind.
  [[nodiscard]] static TZTFile CreateFromXML(const pugi::xml_node& element);
  void SaveToXML(pugi::xml_node& parent) const;
  // Size, hash, attributes, time and name equal (the name compared byte for byte).
  [[nodiscard]] bool SameAs(const TZTFile& other) const;
};

// Names matched ignoring letter case (ASCII letters; other bytes as they are), so the match does
// not depend on the machine's locale.
struct TCaseInsensitiveLess {
  [[nodiscard]] bool operator()(const std::string& a, const std::string& b) const;
};
using TZTExclusions = std::set<std::string, TCaseInsensitiveLess>;

// One folder of a snapshot. The exclusions are shared by the whole tree.
class TZTDirectory {
public:
  // path: the folder; a trailing "/" is added when missing.
  TZTDirectory(const std::string& path, const std::vector<std::string>& exclusions);
  TZTDirectory(const std::string& path, std::shared_ptr<const TZTExclusions> exclusions);

  // Reads the folder from disk, depth first. Entries named in the exclusions are skipped at every
  // level. Symbolic links are skipped, neither followed nor recorded: a link can lead out of the
  // snapshot or back up into it, and the snapshot writer never makes one; a snapshot whose file
  // was replaced by a link then no longer matches its hash.xml. Other special files (pipes,
  // sockets, devices) are skipped too, since reading one can block. Throws TFileAccessError when a
  // folder or file cannot be read, and std::runtime_error when folders nest deeper than
  // kMaxFolderDepth.
  void Scan();
  // Writes hash.xml. Throws std::runtime_error when the file cannot be written.
  void SaveToFile(const std::string& fileName) const;
  // Reads hash.xml: path and name come from its root and dir. Throws std::runtime_error with the
  // error texts above (and when the file cannot be read or parsed, or holds more than
  // kMaxHashXmlSize bytes).
  void LoadFromFile(const std::string& fileName);
  // The same from the bytes of a hash.xml already read; sourceName names them in errors.
  void LoadFromBytes(std::span<const uint8_t> bytes, const std::string& sourceName);
  // Same file and sub-folder counts, each file SameAs the one at the same place, each sub-folder
  // SameAs the one at the same place; the folders' own names are not compared.
  [[nodiscard]] bool SameAs(const TZTDirectory& other) const;
  void Clear();

  // This folder's own files and sub-folders (not those below them).
  [[nodiscard]] int64_t FileCount() const { return static_cast<int64_t>(files_.size()); }
  [[nodiscard]] int64_t DirCount() const { return static_cast<int64_t>(folders_.size()); }

  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] const std::vector<TZTFile>& Files() const { return files_; }
  [[nodiscard]] const std::vector<TZTDirectory>& Folders() const { return folders_; }
  [[nodiscard]] const TZTExclusions& Exclusions() const { return *exclusions_; }

private:
  void ScanLevel(int depth);
  void SaveDir(pugi::xml_node& parent) const;
  void LoadDir(const pugi::xml_node& element, const std::string& parentPath, int depth);

  std::string path_;
  std::string name_;
  std::vector<TZTFile> files_;
  std::vector<TZTDirectory> folders_;
  std::shared_ptr<const TZTExclusions> exclusions_;
};

}  // namespace tolvenik::extractor
