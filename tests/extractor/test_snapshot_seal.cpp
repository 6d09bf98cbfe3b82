// The seal of a metadata snapshot: the checksums, the window reader, hash.xml and metadata.prt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "BufFileStream.h"
#include "TestSupport.h"
#include "uFileSigner.h"
#include "uTFolder.h"
#include "uZTCRCHash.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// The view ends before the literal's closing zero, so Bytes("alpha") is exactly five bytes, the
// same five that a file written by WriteText holds.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Creates the parent folders first, so a test can name a file several levels down in an empty
// temporary folder.
void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  WriteWholeFile(path, Bytes(text));
}

// 0, 1, 2, ... 250, 0, 1, ...: no window boundary lines up with the pattern.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The remainder stays within 0 to 250, so the cast loses nothing. Byte 250 is 250, byte 251 is 0
  // again, and the last byte of Pattern(1000) is 999 % 251 = 246.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// A file of the given size without writing its bytes (sparse where the file system allows).
void MakeFileOfSize(const fs::path& path, uint64_t size) {
  // The file is emptied on open and then extended by ftruncate, so its whole content reads as
  // zeros. BufferIsClampedToTheFileSizeAndTheCap relies on that when it checks the first byte.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only in
  // a function returning void.
  ASSERT_GE(fd, 0) << path;
  // EXPECT rather than ASSERT, so the descriptor is still closed when ftruncate fails.
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << path;
  ::close(fd);
}

// Runs the action and gives the text of the std::exception it throws, or an empty string when it
// returns normally. A caller can therefore compare with "" to demand success. An exception of
// another type is not caught here.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// ---- Checksums

TEST(SealChecksums, CheckValuesOfTheStandards) {
  // The usual check input of the CRC catalogues: nine ASCII digits, without a terminating zero.
  const std::vector<uint8_t> check = Bytes("123456789");
  EXPECT_EQ(CrcMpeg2(kCrcInitial, check), 0x0376E6E7u);
  EXPECT_EQ(CrcJam(kCrcInitial, check), 0x340BC6D9u);
  EXPECT_EQ(CrcJam(kCrcInitial, check), ~0xCBF43926u);  // the complement of the common CRC-32
  // An empty range leaves the register as it was. For the same reason an empty file is recorded in
  // hash.xml with the initial value, FFFFFFFF.
  EXPECT_EQ(CrcMpeg2(kCrcInitial, {}), kCrcInitial);
}

// The register returned for the first 333 bytes is passed in as the start value for the other 667,
// and the result must equal one pass over all 1000. A routine that inverted or otherwise finished
// its register before returning would fail here, and files could not be summed window by window.
TEST(SealChecksums, EachRoutineContinuesItsRegisterAcrossRanges) {
  using Routine = uint32_t (*)(uint32_t, std::span<const uint8_t>);
  const std::vector<uint8_t> bytes = Pattern(1000);
  const std::span<const uint8_t> all(bytes);
  for (const Routine routine : {Routine{&CrcMpeg2}, Routine{&CrcJam}, Routine{&RollingChecksum}}) {
    EXPECT_EQ(routine(routine(kCrcInitial, all.first(333)), all.subspan(333)), routine(kCrcInitial, all));
  }
}

TEST(SealChecksums, RollingChecksumSeesEverySingleByteChange) {
  std::vector<uint8_t> bytes = Pattern(64);
  const uint32_t original = RollingChecksum(kCrcInitial, bytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The lowest bit, the highest bit and all eight bits of the byte.
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      bytes[i] ^= flip;
      EXPECT_NE(RollingChecksum(kCrcInitial, bytes), original) << "byte " << i << " xor " << int{flip};
      // The same xor a second time restores the byte, so each comparison is of a buffer that
      // differs from the original in one byte only.
      bytes[i] ^= flip;
    }
  }
}

// ---- The window reader

class SealStream : public ::testing::Test {
protected:
  TempDir dir;
};

// Reads byte by byte through windows far smaller than the file, changing the window size twice on
// the way. Bytes lost or repeated at a window edge would show in the collected bytes and in the
// checksum, which is built up one byte at a time and compared with a single pass.
TEST_F(SealStream, SmallWindowReadsTheSameBytesAsOnePass) {
  const std::vector<uint8_t> bytes = Pattern(1000);
  WriteWholeFile(dir / "data.bin", bytes);
  ZTBufFileStream stream(7);
  stream.Open((dir / "data.bin").string(), TOpenMode::Read);
  EXPECT_EQ(stream.Size(), bytes.size());
  EXPECT_EQ(stream.BufferSize(), 7u);

  std::vector<uint8_t> read;
  uint32_t crc = kCrcInitial;
  uint8_t b = 0;
  while (stream.ReadByte(b)) {
    read.push_back(b);
    crc = CrcMpeg2Byte(crc, b);
    // A new buffer size takes effect at the current position.
    if (read.size() == 100) stream.SetBufferSize(13);
    // Both switches fall inside a window, not on its edge: 100 is 14 windows of 7 plus 2 bytes,
    // and 500 is 100 plus 30 windows of 13 plus 10 bytes. The part of the old window not yet read
    // must be neither skipped nor delivered twice. A window of 1 is the smallest there is.
    if (read.size() == 500) stream.SetBufferSize(1);
  }
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(crc, CrcMpeg2(kCrcInitial, bytes));
  EXPECT_EQ(stream.Position(), stream.Size());
  // The loop ended on a first false; asking again at the end of the file must give false once
  // more.
  EXPECT_FALSE(stream.ReadByte(b));
}

// The buffer size is the smallest of the request, the file size and kMaxBufferSize, but at least
// 1. A request of 10 MiB for a file of 1000 bytes gives 1000, while an empty file with a request
// of 16 would give 0 and is raised to 1. Size() still reports the real file size, so an empty file
// has a buffer of 1 and a size of 0.
TEST_F(SealStream, BufferIsClampedToTheFileSizeAndTheCap) {
  struct Case {
    const char* name;
    uint64_t fileSize;
    uint32_t requested;
    uint32_t buffer;
  };
  const Case cases[] = {
      {"file smaller than the request", 1000, 10u << 20, 1000},
      {"request smaller than the file", 1000, 7, 7},
      {"empty file", 0, 16, 1},
      {"request of 0", 1000, 0, 1},
      // Only the first window is loaded: the file's last byte is not read at Open.
      {"file past the cap", uint64_t{kMaxBufferSize} + 1, UINT32_MAX, kMaxBufferSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "data.bin";
    MakeFileOfSize(file, c.fileSize);
    ZTBufFileStream stream(c.requested);
    stream.Open(file.string(), TOpenMode::ReadDenyWrite);
    EXPECT_EQ(stream.BufferSize(), c.buffer);
    EXPECT_EQ(stream.Size(), c.fileSize);
    EXPECT_EQ(stream.Position(), 0u);
    // A start value that the file does not contain: a ReadByte that returned true without storing
    // anything would leave 0xAA and fail the check for 0 below.
    uint8_t b = 0xAA;
    EXPECT_EQ(stream.ReadByte(b), c.fileSize > 0);
    if (c.fileSize > 0) {
      EXPECT_EQ(b, 0);
    }
  }
}

// Whatever stops the open, the error text must contain both the full path and the reason, and the
// stream must stay closed with size 0 instead of keeping a half-opened state.
TEST_F(SealStream, FileThatCannotBeOpenedNamesFileAndReason) {
  WriteWholeFile(dir / "real.bin", Pattern(10));
  fs::create_symlink(dir / "real.bin", dir / "link.bin");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    TLinks links;
    // Held as a std::string because strerror may reuse its buffer, and the table below calls it
    // twice.
    std::string reason;
  };
  // A pipe without a writer: the open must not wait for one.
  const Case cases[] = {
      {"missing.bin", TLinks::Follow, std::strerror(ENOENT)},
      {"pipe", TLinks::Follow, "not a regular file"},
      {"folder", TLinks::Follow, "not a regular file"},
      {"link.bin", TLinks::Refuse, std::strerror(ELOOP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZTBufFileStream stream(16);
    const std::string path = (dir / c.name).string();
    const std::string error = ErrorOf([&] { stream.Open(path, TOpenMode::Read, c.links); });
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Size(), 0u);
  }
  // The link refused above opens when links are followed, and the size is that of its target, so
  // the refusal came from TLinks::Refuse and not from the link being unusable.
  ZTBufFileStream followed(16);
  followed.Open((dir / "link.bin").string(), TOpenMode::Read, TLinks::Follow);
  EXPECT_EQ(followed.Size(), 10u);
}

// The cap is inclusive: 1000 bytes pass with a cap of 1000 and are refused with 999. A file that
// is too large raises an error naming both numbers; it is not cut short.
TEST_F(SealStream, ReadFileBytesReadsAllWithinTheCapAndRefusesMore) {
  const std::vector<uint8_t> bytes = Pattern(1000);
  WriteWholeFile(dir / "data.bin", bytes);
  EXPECT_EQ(ReadFileBytes((dir / "data.bin").string(), 1000), bytes);
  const std::string error = ErrorOf([&] { (void)ReadFileBytes((dir / "data.bin").string(), 999); });
  EXPECT_NE(error.find("holds 1000 bytes, more than the 999 allowed"), std::string::npos) << error;
}

// ---- hash.xml

class SealFolder : public ::testing::Test {
protected:
  // The packed time is local time: the zone is fixed so the expected values hold on every machine.
  void SetUp() override { ::tzset(); }

  // Sets the modification time to 2024-03-15 13:45:30 UTC.
  static void SetKnownTime(const fs::path& path) {
    // The first entry is the access time, the second the modification time. The nanoseconds are
    // zero, so the file carries exactly kKnownTime.
    const struct timespec times[2] = {{kKnownTime, 0}, {kKnownTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static constexpr time_t kKnownTime = 1710510330;
  // (44 << 9 | 3 << 5 | 15) << 16 | (13 << 11 | 45 << 5 | 30 / 2)
  static constexpr uint32_t kKnownPacked = 0x586F6DAFu;

  // Members are destroyed in reverse order of declaration, so this one has to stay above utc. If
  // it were declared below, tzset would run while TZ is still "UTC" and later tests in the process
  // could keep that zone.
  struct ZoneReset {
    ~ZoneReset() { ::tzset(); }  // runs after utc has put the old zone back
  } zoneReset;
  // Takes effect while the fixture is constructed, which is before SetUp calls tzset to make the C
  // library read the variable.
  test::ScopedEnv utc{"TZ", "UTC"};
  TempDir dir;
};

// An empty path stays empty: with a delimiter added it would become "/", the root of the file
// system. A path that already ends in "/" gets no second one.
TEST(SealFolderPath, TrailingDelimiterIsAddedOnlyToANamedFolder) {
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"/", "/"}, {"a", "a/"}, {"/a/b/", "/a/b/"}};
  for (const auto& [path, expected] : cases) EXPECT_EQ(WithTrailingDelimiter(path), expected) << '"' << path << '"';
}

// The date is in the upper 16 bits, with years counted from 1980, and the time in the lower 16,
// with seconds halved. For the known time the halves are 22528 + 96 + 15 = 22639 = 0x586F and
// 26624 + 1440 + 15 = 28079 = 0x6DAF. Two times within the same even-numbered pair of seconds pack
// to the same value. The earliest date has year 0, month 1 and day 1: 1 << 5 | 1 = 0x21.
TEST_F(SealFolder, PackedTimeIsTheDosDateTime) {
  EXPECT_EQ(PackDosDateTime(kKnownTime), kKnownPacked);
  EXPECT_EQ(PackDosDateTime(0), 0x00210000u);  // before 1980: 1980-01-01 00:00:00
}

// Takes a tree from disk to memory, to hash.xml and back. The expected values are checked on the
// scanned tree first, then the loaded tree is compared with it, and finally the XML is read with
// pugixml directly, so that a mistake made alike in saving and loading would still show.
TEST_F(SealFolder, SaveAndLoadGiveTheSameTree) {
  const fs::path snap = dir / "snap";
  WriteText(snap / "a.txt", "alpha");
  WriteText(snap / "B.txt", "bravo");
  WriteText(snap / "empty", "");
  WriteText(snap / "sub" / "y.txt", "yankee");
  WriteText(snap / "sub" / "inner" / "x.bin", "x-ray");
  fs::create_directories(snap / "Dry");
  // Set after the content is written, since writing changes the modification time. The packed
  // value is checked below in the scanned tree and in the XML.
  SetKnownTime(snap / "a.txt");
  fs::permissions(snap / "B.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  TZTDirectory scanned(snap.string(), std::vector<std::string>{});
  scanned.Scan();
  // FileCount and DirCount cover only the direct entries: y.txt and x.bin belong to the folders
  // below and are not among the three files.
  ASSERT_EQ(scanned.FileCount(), 3);
  ASSERT_EQ(scanned.DirCount(), 2);
  // Byte order, letter case significant: upper case first.
  EXPECT_EQ(scanned.Files()[0].name, "B.txt");
  EXPECT_EQ(scanned.Files()[1].name, "a.txt");
  EXPECT_EQ(scanned.Folders()[0].Name(), "Dry");
  EXPECT_EQ(scanned.Folders()[1].Path(), snap.string() + "/sub/");
  EXPECT_EQ(scanned.Files()[0].attr, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(scanned.Files()[1].attr, kAttrArchive);
  EXPECT_EQ(scanned.Files()[1].time, kKnownPacked);
  EXPECT_EQ(scanned.Files()[1].hash, CrcMpeg2(kCrcInitial, Bytes("alpha")));
  EXPECT_EQ(scanned.Files()[1].size, 5u);

  const fs::path xml = dir / "hash.xml";
  scanned.SaveToFile(xml.string());
  // The path given here is replaced on loading: the new one is the root attribute, then the name
  // of the outermost dir element, then "/".
  TZTDirectory loaded("/elsewhere", std::vector<std::string>{});
  loaded.LoadFromFile(xml.string());
  // Asked in both directions, because a comparison that walked only its own entries would miss
  // extra ones on the other side.
  EXPECT_TRUE(loaded.SameAs(scanned));
  EXPECT_TRUE(scanned.SameAs(loaded));
  EXPECT_EQ(loaded.Path(), snap.string() + "/");
  EXPECT_EQ(loaded.Name(), "snap");
  EXPECT_EQ(loaded.Folders()[1].Folders()[0].Path(), snap.string() + "/sub/inner/");

  pugi::xml_document doc;
  // pugixml drops the XML declaration by default; with parse_declaration it is kept as the first
  // child, where the encoding can be read.
  ASSERT_TRUE(doc.load_file(xml.c_str(), pugi::parse_default | pugi::parse_declaration));
  EXPECT_STREQ(doc.first_child().attribute("encoding").value(), "UTF-8");
  const pugi::xml_node tree = doc.child("tree");
  EXPECT_STREQ(tree.attribute("ver").value(), "1");
  // root holds the parent of the scanned folder, with its trailing "/". The folder's own name is
  // in the first dir element.
  EXPECT_EQ(std::string(tree.attribute("root").value()), dir.Path().string() + "/");
  const pugi::xml_node empty = tree.child("dir").find_child_by_attribute("file", "name", "empty");
  std::vector<std::string> attributes;
  for (const pugi::xml_attribute a : empty.attributes()) attributes.emplace_back(a.name());
  EXPECT_EQ(attributes, (std::vector<std::string>{"name", "time", "attr", "size", "hash"}));
  EXPECT_STREQ(empty.attribute("hash").value(), "FFFFFFFF");
  EXPECT_STREQ(empty.attribute("size").value(), "0");
  EXPECT_STREQ(tree.child("dir").find_child_by_attribute("file", "name", "a.txt").attribute("time").value(),
               std::to_string(kKnownPacked).c_str());
  // Files first, then the folders.
  std::vector<std::string> order;
  for (const pugi::xml_node n : tree.child("dir").children())
    order.push_back(std::string(n.name()) + ":" + n.attribute("name").value());
  EXPECT_EQ(order, (std::vector<std::string>{"file:B.txt", "file:a.txt", "file:empty", "dir:Dry", "dir:sub"}));
}

// The two folders have different names and paths but the same file name, content, attributes and
// time, and count as the same. The times are set by hand because the files are written one after
// the other and their times are part of the comparison.
TEST_F(SealFolder, SameAsComparesContentsNotFolderNames) {
  for (const char* name : {"one", "two"}) {
    WriteText(dir / name / "f.txt", "same");
    SetKnownTime(dir / name / "f.txt");
  }
  TZTDirectory one((dir / "one").string(), std::vector<std::string>{});
  TZTDirectory two((dir / "two").string(), std::vector<std::string>{});
  one.Scan();
  two.Scan();
  EXPECT_TRUE(one.SameAs(two));
  // "SAME" is as long as "same", and the time is put back below, so only the checksum can tell the
  // two files apart.
  WriteText(dir / "two" / "f.txt", "SAME");
  SetKnownTime(dir / "two" / "f.txt");
  two.Scan();
  EXPECT_FALSE(one.SameAs(two));
  two.Clear();
  EXPECT_EQ(two.FileCount(), 0);
}

// Four files are written and one is left. "hash.xml" drops Hash.XML at the top and HASH.xml one
// level down, and "metadata.prt" drops a folder of that name with all it holds. The folder sub is
// still listed, although nothing remains in it.
TEST_F(SealFolder, ExclusionsMatchAtEveryLevelIgnoringCase) {
  WriteText(dir / "s" / "Hash.XML", "x");
  WriteText(dir / "s" / "keep.txt", "x");
  WriteText(dir / "s" / "sub" / "HASH.xml", "x");
  WriteText(dir / "s" / "METADATA.PRT" / "inside", "x");
  TZTDirectory folder((dir / "s").string(), std::vector<std::string>{"hash.xml", "metadata.prt"});
  folder.Scan();
  ASSERT_EQ(folder.FileCount(), 1);
  EXPECT_EQ(folder.Files()[0].name, "keep.txt");
  ASSERT_EQ(folder.DirCount(), 1);
  EXPECT_EQ(folder.Folders()[0].FileCount(), 0);
}

// Only regular files and real folders are recorded. The link "loop" points back to the scanned
// folder, so following it would descend into the same tree again and again.
TEST_F(SealFolder, LinksAndSpecialFilesAreSkipped) {
  WriteText(dir / "outside.txt", "outside");
  WriteText(dir / "s" / "real.txt", "real");
  ASSERT_EQ(::mkfifo((dir / "s" / "pipe").c_str(), 0600), 0);  // no writer: reading it would wait
  fs::create_symlink(dir / "outside.txt", dir / "s" / "link.txt");
  fs::create_directory_symlink(dir / "s", dir / "s" / "loop");
  TZTDirectory folder((dir / "s").string(), std::vector<std::string>{});
  folder.Scan();
  ASSERT_EQ(folder.FileCount(), 1);
  EXPECT_EQ(folder.Files()[0].name, "real.txt");
  EXPECT_EQ(folder.DirCount(), 0);
}

TEST_F(SealFolder, ScanStopsAtTheDepthBound) {
  fs::path deep = dir / "d";
  // Creates kMaxFolderDepth + 2 nested folders, which is past the bound whether or not the top
  // folder itself counts as a level.
  for (int i = 0; i <= kMaxFolderDepth + 1; ++i) deep /= "n";
  fs::create_directories(deep);
  TZTDirectory folder((dir / "d").string(), std::vector<std::string>{});
  const std::string error = ErrorOf([&] { folder.Scan(); });
  EXPECT_NE(error.find("deeper than 64 levels"), std::string::npos) << error;
}

// One document and the exact error text expected for it. The name also becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores only.
struct BrokenXml {
  const char* name;
  const char* xml;
  const char* error;  // empty: loads
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenXml. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BrokenXml& c, std::ostream* out) { *out << c.name; }

constexpr const char* kDamaged = "Wrong or damaged XML format!";
// The ver rows fix how the number is read: leading blanks and one sign are allowed, so "  +1" is
// 1, while "1 " and "+-1" are damaged. A missing ver is 0 and loads. Above 1 the file counts as
// newer, even past 64 bits, and the message repeats the attribute as written, blank and plus
// included. Further down, the attributes of a file element are left out one at a time, and a hash
// of nine hex digits is refused because it exceeds 32 bits.
const BrokenXml kBrokenXml[] = {
    {"good",
     R"(<tree ver="1" root="/r/"><dir name="s">)"
     R"(<file name="f" time="1" attr="32" size="0" hash="FFFFFFFF"/></dir></tree>)",
     ""},
    {"letter_case_of_elements",
     R"(<TREE ver="1" root="/r/"><Dir name="s">)"
     R"(<FILE name="f" time="1" attr="32" size="0" hash="ffffffff"/></Dir></TREE>)",
     ""},
    {"missing_ver_counts_as_0", R"(<tree root="/r/"><dir name="s"/></tree>)", ""},
    {"ver_0", R"(<tree ver="0" root="/r/"><dir name="s"/></tree>)", ""},
    {"ver_with_blanks_and_plus", R"(<tree ver="  +1" root="/r/"><dir name="s"/></tree>)", ""},
    {"ver_past_int64", R"(<tree ver="99999999999999999999" root="/r/"><dir name="s"/></tree>)",
     "The newest xml detected: 99999999999999999999. Expected <=1"},
    {"ver_past_int64_as_written", R"(<tree ver=" +99999999999999999999" root="/r/"><dir name="s"/></tree>)",
     "The newest xml detected:  +99999999999999999999. Expected <=1"},
    {"ver_negative_past_int64", R"(<tree ver="-99999999999999999999" root="/r/"><dir name="s"/></tree>)", kDamaged},
    {"ver_two_signs", R"(<tree ver="+-1" root="/r/"><dir name="s"/></tree>)", kDamaged},
    {"ver_text_after_number", R"(<tree ver="1 " root="/r/"><dir name="s"/></tree>)", kDamaged},
    {"wrong_root", R"(<files ver="1" root="/r/"><dir name="s"/></files>)",
     "Error in source XML: Expected node: <tree>"},
    {"ver_2", R"(<tree ver="2" root="/r/"><dir name="s"/></tree>)", "The newest xml detected: 2. Expected <=1"},
    {"no_child", R"(<tree ver="1" root="/r/"/>)", "Wrong xml detected! No child has been found!"},
    {"dir_without_name", R"(<tree ver="1" root="/r/"><dir/></tree>)", kDamaged},
    {"sub_dir_without_name", R"(<tree ver="1" root="/r/"><dir name="s"><dir/></dir></tree>)", kDamaged},
    {"no_dir", R"(<tree ver="1" root="/r/"><other/></tree>)", kDamaged},
    {"file_without_name", R"(<tree ver="1"><dir name="s"><file time="1" attr="32" size="0" hash="0"/></dir></tree>)",
     kDamaged},
    {"file_without_time", R"(<tree ver="1"><dir name="s"><file name="f" attr="32" size="0" hash="0"/></dir></tree>)",
     kDamaged},
    {"file_without_attr", R"(<tree ver="1"><dir name="s"><file name="f" time="1" size="0" hash="0"/></dir></tree>)",
     kDamaged},
    {"file_without_size", R"(<tree ver="1"><dir name="s"><file name="f" time="1" attr="32" hash="0"/></dir></tree>)",
     kDamaged},
    {"file_without_hash", R"(<tree ver="1"><dir name="s"><file name="f" time="1" attr="32" size="0"/></dir></tree>)",
     kDamaged},
    {"hash_not_hex",
     R"(<tree ver="1"><dir name="s"><file name="f" time="1" attr="32" size="0" hash="XYZ"/></dir></tree>)", kDamaged},
    {"hash_too_wide",
     R"(<tree ver="1"><dir name="s"><file name="f" time="1" attr="32" size="0" hash="123456789"/></dir></tree>)",
     kDamaged},
    {"size_negative",
     R"(<tree ver="1"><dir name="s"><file name="f" time="1" attr="32" size="-1" hash="0"/></dir></tree>)", kDamaged},
};

// Serves TEST_P and TEST_F alike. The TEST_F tests run once, without a parameter, and must not
// call GetParam.
class SealBrokenXml : public ::testing::TestWithParam<BrokenXml> {
protected:
  TempDir dir;
};

TEST_P(SealBrokenXml, LoadGivesTheErrorText) {
  const BrokenXml& c = GetParam();
  const fs::path xml = dir / "hash.xml";
  WriteText(xml, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + c.xml);
  TZTDirectory folder("/x", std::vector<std::string>{});
  // ErrorOf gives an empty text when loading succeeds, so this one comparison serves the good
  // documents as well as the bad ones, and it is exact, not a search within the text.
  EXPECT_EQ(ErrorOf([&] { folder.LoadFromFile(xml.string()); }), c.error);
}

TEST_F(SealBrokenXml, FoldersNestedTooDeepAreRefused) {
  std::string xml = "<tree ver=\"1\" root=\"/r/\">";
  for (int i = 0; i <= kMaxFolderDepth + 1; ++i) xml += "<dir name=\"n\">";
  for (int i = 0; i <= kMaxFolderDepth + 1; ++i) xml += "</dir>";
  xml += "</tree>";
  WriteText(dir / "hash.xml", xml);
  TZTDirectory folder("/x", std::vector<std::string>{});
  const std::string error = ErrorOf([&] { folder.LoadFromFile((dir / "hash.xml").string()); });
  // rfind from position 0 is a test of the beginning only: more text may follow the fixed part.
  EXPECT_EQ(error.rfind("Wrong or damaged XML format!", 0), 0u) << error;
}

// With no root to put in front, the path is just the name and its delimiter, "s/". Nothing of the
// constructor's "/x" is left.
TEST_F(SealBrokenXml, MissingOrEmptyRootLeavesThePathAsTheName) {
  for (const char* tree :
       {R"(<tree ver="1"><dir name="s"/></tree>)", R"(<tree ver="1" root=""><dir name="s"/></tree>)"}) {
    SCOPED_TRACE(tree);
    WriteText(dir / "hash.xml", tree);
    TZTDirectory folder("/x", std::vector<std::string>{});
    folder.LoadFromFile((dir / "hash.xml").string());
    EXPECT_EQ(folder.Path(), "s/");
  }
}

TEST_F(SealBrokenXml, HashXmlPastTheCapIsRefusedUnread) {
  // One byte past the cap, and all zeros. That is no XML, so a loader that parsed before it looked
  // at the size would report a different error.
  MakeFileOfSize(dir / "hash.xml", kMaxHashXmlSize + 1);
  TZTDirectory folder("/x", std::vector<std::string>{});
  const std::string error = ErrorOf([&] { folder.LoadFromFile((dir / "hash.xml").string()); });
  EXPECT_NE(error.find("more than the " + std::to_string(kMaxHashXmlSize) + " allowed"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Documents, SealBrokenXml, ::testing::ValuesIn(kBrokenXml),
                         [](const ::testing::TestParamInfo<BrokenXml>& info) { return std::string(info.param.name); });

// ---- The sealed snapshot folder

class SealSnapshot : public ::testing::Test {
protected:
  // The files must all exist before the folder is sealed, because sealing records the tree as it
  // is at that moment. OtherChangesAfterSealingBreakTheSeal also calls this directly to build a
  // fresh sealed folder for each change.
  void SetUp() override {
    WriteText(snap / "database.txt", "/data/live.fdb");
    WriteText(snap / "metadata.xml", "<?xml version=\"1.0\"?><metadata Ver=\"1.4\"/>");
    WriteText(snap / "generators.sql", "SET GENERATOR G1 TO 7;\r\n");
    WriteText(snap / "RDBFORMATS" / "1-0.blob", "descriptor");
    SealSnapshotFolder(snap.string());
  }
  [[nodiscard]] std::string HashXml() const { return (snap / "hash.xml").string(); }
  [[nodiscard]] std::string Seal() const { return (snap / "metadata.prt").string(); }
  // Checks metadata.prt against hash.xml only. It says nothing about the other files of the
  // folder; SnapshotSealHolds also compares those with what hash.xml records.
  [[nodiscard]] bool Verifies() const { return VerifySignature(HashXml(), Seal()); }

  // Changes one byte of a file, keeping its size and modification time.
  static void FlipByte(const fs::path& path, size_t offset) {
    // Read before the write and put back after it, so the checksum is the only recorded property
    // that changes.
    const auto time = fs::last_write_time(path);
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    ASSERT_LT(offset, bytes.size());
    // The mask is not zero, so the byte differs from before whatever its value was.
    bytes[offset] ^= 0x5A;
    WriteWholeFile(path, bytes);
    fs::last_write_time(path, time);
  }

  TempDir dir;
  // Initialized from dir, so it must stay declared after it.
  fs::path snap = dir / "20240315-134530";
};

TEST_F(SealSnapshot, SealedFolderHolds) {
  EXPECT_TRUE(Verifies());
  EXPECT_TRUE(VerifySignature(ReadWholeFile(HashXml()), Seal()));
  EXPECT_TRUE(SnapshotSealHolds(snap.string()));
  EXPECT_TRUE(SnapshotSealHolds(snap.string() + "/"));
  EXPECT_EQ(fs::file_size(Seal()), seal::kFileSize);

  // No exclusions are given, so the counts below show what sealing recorded and not the effect of
  // a filter in this object.
  TZTDirectory recorded(snap.string(), std::vector<std::string>{});
  recorded.LoadFromFile(HashXml());
  ASSERT_EQ(recorded.FileCount(), 3);  // not hash.xml, not metadata.prt
  ASSERT_EQ(recorded.DirCount(), 1);
  EXPECT_EQ(recorded.Folders()[0].Name(), "RDBFORMATS");
  EXPECT_EQ(recorded.Folders()[0].Files()[0].name, "1-0.blob");
}

// Shows the two halves of the seal apart. The changed file no longer matches the tree recorded in
// hash.xml, while metadata.prt still matches hash.xml. The seal holds only if both checks pass.
TEST_F(SealSnapshot, ContentEditedAfterSealingBreaksTheSeal) {
  FlipByte(snap / "metadata.xml", 10);
  TZTDirectory recorded(snap.string(), std::vector<std::string>{"hash.xml", "metadata.prt"});
  recorded.LoadFromFile(HashXml());
  // hash.xml and metadata.prt are left out of the scan because they are not part of the recorded
  // tree; counting them would make even an untouched folder differ.
  TZTDirectory present(snap.string(), std::vector<std::string>{"hash.xml", "metadata.prt"});
  present.Scan();
  EXPECT_FALSE(present.SameAs(recorded));
  EXPECT_TRUE(Verifies());  // hash.xml itself is untouched
  EXPECT_FALSE(SnapshotSealHolds(snap.string()));
}

TEST_F(SealSnapshot, EditedHashXmlFailsTheSignature) {
  const std::vector<uint8_t> bytes = ReadWholeFile(HashXml());
  const std::string text(bytes.begin(), bytes.end());
  // The search text is six characters long, so this is the first hex digit of the first recorded
  // checksum.
  FlipByte(HashXml(), text.find("hash=\"") + 6);
  EXPECT_FALSE(Verifies());
  EXPECT_FALSE(VerifySignature(ReadWholeFile(HashXml()), Seal()));
  EXPECT_FALSE(SnapshotSealHolds(snap.string()));
}

TEST_F(SealSnapshot, OtherChangesAfterSealingBreakTheSeal) {
  struct Change {
    const char* name;
    std::function<void(const fs::path&)> apply;
  };
  const Change changes[] = {
      {"file added", [](const fs::path& s) { WriteText(s / "RDBFORMATS" / "2-0.blob", "more"); }},
      {"file removed", [](const fs::path& s) { fs::remove(s / "generators.sql"); }},
      {"folder added", [](const fs::path& s) { fs::create_directory(s / "extra"); }},
      {"made read-only",
       [](const fs::path& s) {
         fs::permissions(s / "database.txt", fs::perms::owner_write, fs::perm_options::remove);
       }},
      {"modification time",
       [](const fs::path& s) {
         // Fifty hours is far more than the two-second step of the packed time, so the recorded
         // value is sure to differ.
         fs::last_write_time(s / "database.txt", fs::last_write_time(s / "database.txt") - std::chrono::hours(50));
       }},
      {"file replaced by a link to a copy",
       [](const fs::path& s) {
         // The copy has the same content, but a scan skips links, so metadata.xml is absent from
         // the present tree. The copy lies outside the snapshot so that it does not count as an
         // added file.
         fs::copy_file(s / "metadata.xml", s.parent_path() / "copy.xml", fs::copy_options::copy_symlinks);
         fs::remove(s / "metadata.xml");
         fs::create_symlink(s.parent_path() / "copy.xml", s / "metadata.xml");
       }},
      {"seal missing", [](const fs::path& s) { fs::remove(s / "metadata.prt"); }},
      {"hash.xml missing", [](const fs::path& s) { fs::remove(s / "hash.xml"); }},
      {"hash.xml past the cap", [](const fs::path& s) { MakeFileOfSize(s / "hash.xml", kMaxHashXmlSize + 1); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    fs::remove_all(snap);
    // The copy is not inside snap, so remove_all does not reach it. Removing a file that is not
    // there is no error.
    fs::remove(dir / "copy.xml");
    SetUp();
    // Confirms that the rebuilt folder holds first, so a false result below can only come from the
    // change.
    ASSERT_TRUE(SnapshotSealHolds(snap.string()));
    change.apply(snap);
    EXPECT_FALSE(SnapshotSealHolds(snap.string()));
  }
}

// Signing the unchanged hash.xml again gives different bytes, and both results are valid. A seal
// can therefore not be checked by making a new one and comparing; the recorded values have to be
// read out of it. The first seal is copied away because SignFile writes to the same path.
TEST_F(SealSnapshot, TwoSealsDifferAndBothVerify) {
  const std::vector<uint8_t> first = ReadWholeFile(Seal());
  const std::string firstCopy = (dir / "first.prt").string();
  WriteWholeFile(firstCopy, first);
  SignFile(HashXml(), Seal());
  const std::vector<uint8_t> second = ReadWholeFile(Seal());
  EXPECT_NE(first, second);
  EXPECT_TRUE(VerifySignature(HashXml(), firstCopy));
  EXPECT_TRUE(Verifies());
}

// Marks the body bytes that carry a checksum or the length; the others are filler and must not
// exceed kMaxFillerByte. The marked bytes are passed over because they may take any value. Places
// count from the start of the body, hence kHeaderSize in front of the index.
TEST_F(SealSnapshot, FillerStaysBelow255) {
  const std::vector<uint8_t> bytes = ReadWholeFile(Seal());
  std::vector<bool> placed(seal::kBodySize, false);
  for (const seal::Places& places :
       {seal::kSourceRollingPlaces, seal::kSourceCrcPlaces, seal::kSourceLengthPlaces, seal::kBodyCrcPlaces})
    for (const size_t p : places) placed[p] = true;
  for (size_t i = 0; i < seal::kBodySize; ++i)
    if (!placed[i]) {
      EXPECT_LE(bytes[seal::kHeaderSize + i], seal::kMaxFillerByte) << "body byte " << i;
    }
}

TEST_F(SealSnapshot, AnyChangedSealByteFailsTheCheck) {
  struct Place {
    const char* name;
    size_t offset;  // in metadata.prt
  };
  // At least one byte from each part of the file: header, filler and the four recorded values. A
  // filler byte carries no recorded value, yet changing it must fail the check too.
  const Place places[] = {
      {"header", 0},
      {"header last", seal::kHeaderSize - 1},
      {"filler", seal::kHeaderSize + 0},
      {"filler last", seal::kFileSize - 1},
      {"source rolling checksum", seal::kHeaderSize + seal::kSourceRollingPlaces[3]},
      {"source CRC", seal::kHeaderSize + seal::kSourceCrcPlaces[0]},
      {"source length", seal::kHeaderSize + seal::kSourceLengthPlaces[1]},
      {"body CRC", seal::kHeaderSize + seal::kBodyCrcPlaces[2]},
  };
  const std::vector<uint8_t> good = ReadWholeFile(Seal());
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    WriteWholeFile(Seal(), good);
    FlipByte(Seal(), place.offset);
    EXPECT_FALSE(Verifies());
  }
  // With the good bytes back the seal verifies again, so the failures came from the flipped bytes
  // and not from rewriting the file.
  WriteWholeFile(Seal(), good);
  EXPECT_TRUE(Verifies());
}

// A seal one byte short makes VerifySignature throw instead of returning false, unlike a file that
// does not exist, which gives false. SnapshotSealHolds absorbs the error and reports false.
TEST_F(SealSnapshot, ShortSealIsAReadError) {
  std::vector<uint8_t> bytes = ReadWholeFile(Seal());
  bytes.resize(seal::kFileSize - 1);
  WriteWholeFile(Seal(), bytes);
  EXPECT_THROW((void)Verifies(), TFileAccessError);
  EXPECT_FALSE(SnapshotSealHolds(snap.string()));
}

TEST_F(SealSnapshot, MissingFilesDoNotVerify) {
  EXPECT_FALSE(VerifySignature(HashXml(), (dir / "none.prt").string()));
  EXPECT_FALSE(VerifySignature((dir / "none.xml").string(), Seal()));
  EXPECT_FALSE(SnapshotSealHolds((dir / "no-such-folder").string()));
}

TEST_F(SealSnapshot, EmptyFolderPathIsRefused) {
  // An empty path names no folder: it is neither the current folder nor the file system's root.
  EXPECT_EQ(ErrorOf([] { SealSnapshotFolder(""); }), "Cannot seal a snapshot: no folder was given");
  // ErrorOf keeps only the text, so the type of the exception is checked separately.
  EXPECT_THROW(SealSnapshotFolder(""), std::invalid_argument);
  EXPECT_FALSE(SnapshotSealHolds(""));
  TZTDirectory folder("", std::vector<std::string>{});
  EXPECT_EQ(folder.Path(), "");
  EXPECT_THROW(folder.Scan(), TFileAccessError);
}

}  // namespace
}  // namespace tolvenik::extractor
