// Reading pages without copying them, as the census does: the file stream's window read in place,
// a volume's page view, and page classes decoding only their fields from bytes they do not keep.
// Each must give exactly what the copying road gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file/PagedFileStream.h"
#include "SynthDb.h"
#include "TestSupport.h"
#include "pages/uBLOBPage.h"
#include "pages/uDataPage.h"
#include "pages/uDataPointerPage.h"
#include "file/uGDBFile.h"
#include "pages/uIndexPage.h"
#include "pages/uIndexRootPage.h"
#include "pages/uSmallBlobsPage.h"
#include "pages/uTransactionPage.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

// --- the file stream -----------------------------------------------------------------------------

constexpr int64_t kSmallWindow = 64;

class StreamTest : public EngineFixture {
protected:
  // A file of `size` bytes, byte i = i % 251 + 1 (never zero, so that zeros past the end show).
  std::string MakeFile(const std::string& name, size_t size) {
    content.resize(size);
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>(i % 251 + 1);
    const auto path = dir / name;
    WriteWholeFile(path, content);
    return path.string();
  }
  // The bytes a read of count bytes at position gives within a window's reach: zeros past the end.
  std::vector<uint8_t> Expected(int64_t position, uint32_t count) const {
    std::vector<uint8_t> bytes(count, 0);
    for (uint32_t i = 0; i < count; ++i)
      if (position + i < static_cast<int64_t>(content.size())) bytes[i] = content[static_cast<size_t>(position) + i];
    return bytes;
  }
  TempDir dir;
  std::vector<uint8_t> content;
};

// Every position and length around the window edges and the end of the file, read by copy and in
// place, in the order that makes the window move back and forth.
TEST_F(StreamTest, ReadAndReadViewGiveTheFileBytesAndZerosPastTheEnd) {
  const auto path = MakeFile("stream.bin", 150);
  ZTPagedFileStream stream(kSmallWindow);
  stream.Open(path, FileOpenMode::ReadShared);
  const int64_t positions[] = {0, 1, 63, 64, 65, 100, 127, 128, 140, 149, 3};
  const uint32_t counts[] = {0, 1, 2, 10, 22, 63, 64};
  for (const int64_t position : positions) {
    for (const uint32_t count : counts) {
      ASSERT_TRUE(stream.Seek(position));
      std::vector<uint8_t> copied(count, 0xEE);
      ASSERT_TRUE(stream.Read(copied.data(), count));
      EXPECT_EQ(copied, Expected(position, count)) << position << "+" << count;
      EXPECT_EQ(stream.Position(), position + count);

      ASSERT_TRUE(stream.Seek(position));
      const std::span<const uint8_t> view = stream.ReadView(count);
      const bool wholeFileBytes = count > 0 && position + count <= static_cast<int64_t>(content.size());
      ASSERT_EQ(!view.empty(), wholeFileBytes) << position << "+" << count;
      if (wholeFileBytes) {
        EXPECT_EQ(std::vector<uint8_t>(view.begin(), view.end()), Expected(position, count));
        EXPECT_EQ(stream.Position(), position + count);
      } else {
        EXPECT_EQ(stream.Position(), position) << "a refused view leaves the position";
      }
    }
  }
}

TEST_F(StreamTest, LongReadsGoByteByByteAndViewsLongerThanTheWindowAreRefused) {
  const auto path = MakeFile("long.bin", 150);
  ZTPagedFileStream stream(kSmallWindow);
  stream.Open(path, FileOpenMode::ReadShared);
  ASSERT_TRUE(stream.Seek(10));
  std::vector<uint8_t> bytes(100);
  EXPECT_TRUE(stream.Read(bytes.data(), 100));
  EXPECT_EQ(bytes, Expected(10, 100));
  ASSERT_TRUE(stream.Seek(10));
  EXPECT_TRUE(stream.ReadView(kSmallWindow + 1).empty());
  EXPECT_EQ(stream.Position(), 10);
  ASSERT_TRUE(stream.Seek(100));
  EXPECT_FALSE(stream.Read(bytes.data(), 100)) << "runs past the end byte by byte";
}

// A read after a seek past the end used to copy whatever the window held before.
TEST_F(StreamTest, AReadAfterASeekPastTheEndGivesZeros) {
  const auto path = MakeFile("end.bin", 150);
  ZTPagedFileStream stream(kSmallWindow);
  stream.Open(path, FileOpenMode::ReadShared);
  EXPECT_FALSE(stream.Seek(150));
  std::vector<uint8_t> bytes(8, 0xEE);
  EXPECT_TRUE(stream.Read(bytes.data(), 8));
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0));
  EXPECT_FALSE(stream.Seek(500));
  EXPECT_TRUE(stream.ReadView(8).empty());
  uint8_t byte = 0xEE;
  EXPECT_FALSE(stream.ReadByte(byte));
}

TEST_F(StreamTest, WritesThatGrowTheFileAreReadBack) {
  const auto path = MakeFile("grow.bin", 10);
  ZTPagedFileStream stream(kSmallWindow);
  stream.Open(path, FileOpenMode::ReadWriteExclusive);
  std::vector<uint8_t> tail(100);
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(200 - i);
  stream.Write(tail.data(), static_cast<uint32_t>(tail.size()), 10);
  EXPECT_EQ(stream.FileSize(), 110);
  content.insert(content.end(), tail.begin(), tail.end());
  for (const int64_t position : {0, 5, 60, 100}) {
    ASSERT_TRUE(stream.Seek(position));
    std::vector<uint8_t> bytes(10);
    ASSERT_TRUE(stream.Read(bytes.data(), 10));
    EXPECT_EQ(bytes, Expected(position, 10)) << position;
  }
}

// A stream that counts its reads of the file and can be made to fail them.
class FlakyStream : public ZTPagedFileStream {
public:
  using ZTPagedFileStream::ZTPagedFileStream;
  bool failReads = false;
  int reads = 0;

protected:
  int64_t ReadAt(uint8_t* dst, int64_t count, int64_t position) override {
    ++reads;
    if (failReads) {
      errno = EIO;
      return -1;
    }
    return ZTPagedFileStream::ReadAt(dst, count, position);
  }
};

// A write inside the window patches it without reading the file. A write whose bytes all reach
// the file while the window cannot follow (the hole before them cannot be read in) succeeds, and
// the next read loads the window from the file instead of giving stale bytes.
TEST_F(StreamTest, AWindowThatCannotBeUpdatedIsDroppedNotLeftStale) {
  const auto path = MakeFile("flaky.bin", 40);
  FlakyStream stream(kSmallWindow);
  stream.Open(path, FileOpenMode::ReadWriteExclusive);
  stream.reads = 0;
  const std::vector<uint8_t> patch(8, 0xEE);
  EXPECT_TRUE(stream.Write(patch.data(), 8, 4));
  EXPECT_EQ(stream.reads, 0) << "the window is patched in place";
  std::copy(patch.begin(), patch.end(), content.begin() + 4);

  stream.failReads = true;
  const std::vector<uint8_t> far(6, 0xAB);
  bool written = false;
  EXPECT_NO_THROW(written = stream.Write(far.data(), 6, 50));
  EXPECT_TRUE(written);
  EXPECT_EQ(stream.FileSize(), 56);
  stream.failReads = false;
  content.resize(50, 0);  // the hole reads as zeros
  content.insert(content.end(), far.begin(), far.end());
  EXPECT_EQ(ReadWholeFile(path), content);
  for (const int64_t position : {0, 4, 38, 44, 50}) {
    ASSERT_TRUE(stream.Seek(position)) << position;
    std::vector<uint8_t> bytes(6);
    ASSERT_TRUE(stream.Read(bytes.data(), 6));
    EXPECT_EQ(bytes, Expected(position, 6)) << position;
  }
}

// --- a volume's page view ------------------------------------------------------------------------

class VolumeViewTest : public EngineFixture {
protected:
  TempDir dir;
};

// Over a file that spans two windows and ends with a cut page: every page viewed in place equals
// the page read by copy, and a page past the end fails alike.
TEST_F(VolumeViewTest, ViewPageEqualsReadPage) {
  const auto path = (dir / "views.fdb").string();
  constexpr uint64_t kSeventeenMiB = 17 * 1024 * 1024;
  (void)synth::SynthDb::WriteLargeFile(path, kSeventeenMiB, {}, 130);
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size - 1000);  // the last page is cut
  bool ask = false;
  TODSPair pair;
  TGDBFile volume(path, ask, pair);
  ASSERT_GT(int64_t{volume.GetPageCount()} * volume.GetPageSize(), ZTPagedFileStream::kDatabaseWindowSize);
  TBuffer copy;
  // Page count: the cut page, read with zeros after the end of the file.
  for (uint32_t p = 0; p <= volume.GetPageCount(); ++p) {
    const ByteSpan view = volume.ViewPage(p);
    volume.ReadPage(copy, p);
    ASSERT_TRUE(std::equal(view.begin(), view.end(), copy.Image().Vector().begin(), copy.Image().Vector().end()))
        << "page " << p;
  }
  const uint32_t past = volume.GetPageCount() + 1;
  std::string viewFailure;
  std::string readFailure;
  try {
    (void)volume.ViewPage(past);
  } catch (const UnrecognizedDatabaseException& e) {
    viewFailure = e.what();
  }
  try {
    volume.ReadPage(copy, past);
  } catch (const UnrecognizedDatabaseException& e) {
    readFailure = e.what();
  }
  EXPECT_EQ(viewFailure, "File \"" + path + "\" is damaged! Unexpected EOF reached while reading page #" +
                             std::to_string(past));
  EXPECT_EQ(viewFailure, readFailure);
}

// --- decoding only the fields --------------------------------------------------------------------

constexpr uint16_t kOds10 = 10;  // index pages carry nodes below ODS 11
constexpr uint16_t kOds11 = 11;

class FieldsPageIO : public IPageIO {
public:
  explicit FieldsPageIO(uint16_t ods) : ods_(ods) {}
  void ReadPage(TBuffer& page, uint32_t) override { page.Image().Clear(); }
  void WritePage(uint32_t, const TBuffer&) override {}
  [[nodiscard]] uint16_t GetODSMajor() const override { return ods_; }

private:
  uint16_t ods_;
};

// Everything a page decodes, as text.
std::string Fields(const TBasicPage& page) {
  std::ostringstream out;
  out << int(page.GetPageType()) << ' ' << int(page.GetFlags()) << ' ' << page.GetChecksum() << ' '
      << page.GetGeneration() << ' ' << page.GetSeqNo() << ' ' << page.GetWord12();
  if (const auto* p = dynamic_cast<const TDataPage*>(&page))
    out << " data " << p->GetSequence() << ' ' << p->GetRelation() << ' ' << p->GetCount();
  if (const auto* p = dynamic_cast<const TSmallBlobsPage*>(&page))
    out << " small blobs " << p->GetSequence() << ' ' << p->GetRelation() << ' ' << p->GetCount();
  if (const auto* p = dynamic_cast<const TBlobPage*>(&page))
    out << " blob " << p->GetLeadPage() << ' ' << p->GetSequence() << ' ' << p->GetLength() << ' ' << p->GetKeptWord();
  if (const auto* p = dynamic_cast<const TDataPointerPage*>(&page)) {
    out << " pointer " << p->GetSequence() << ' ' << p->GetNext() << ' ' << p->GetCount() << ' ' << p->GetRelation()
        << ' ' << p->GetWord28() << ' ' << p->GetWord30() << ':';
    for (const auto& entry : p->GetDataPages()) out << ' ' << entry;
  }
  if (const auto* p = dynamic_cast<const TIndexRootPage*>(&page)) {
    out << " root " << p->GetRelation() << ' ' << p->GetStoredCount() << ':';
    for (const auto& d : p->GetDescriptors())
      for (const uint8_t b : d) out << ' ' << int(b);
  }
  if (const auto* p = dynamic_cast<const TIndexPage*>(&page)) {
    out << " index " << p->GetSibling() << ' ' << p->GetLeftSibling() << ' ' << p->GetWord24() << ' '
        << p->GetRelation() << ' ' << p->GetLength() << ' ' << int(p->GetIndexId()) << ' ' << int(p->GetLevel()) << ':';
    for (const auto& n : p->GetNodes())
      out << ' ' << int(n.prefix) << '/' << int(n.keyLength) << '/' << n.number << '/' << n.secondNumber;
  }
  if (const auto* p = dynamic_cast<const TTransactionPage*>(&page)) out << " tip " << p->GetNextTIP();
  return out.str();
}

// The outcome of one decode: the fields or the failure, and the log lines it wrote.
struct Outcome {
  std::string result;
  std::vector<std::string> logged;
  bool operator==(const Outcome&) const = default;
};

template <class P>
Outcome DecodeOutcome(RecordingLog& log, IPageIO* io, ByteSpan image, bool fieldsOnly, size_t& keptImage) {
  log.Clear();
  Outcome outcome;
  try {
    const auto page = fieldsOnly ? DecodePageFields<P>(io, 5, image) : DecodePage<P>(io, 5, image);
    outcome.result = Fields(*page);
    keptImage = page->GetSize();
  } catch (const ReadError& e) {
    outcome.result = std::string("ReadError: ") + e.what();
  }
  for (const auto& line : log.lines) outcome.logged.push_back(line.level + ": " + line.text);
  return outcome;
}

template <class P>
void ExpectSameOutcome(RecordingLog& log, IPageIO* io, ByteSpan image, const std::string& what) {
  size_t copiedSize = 0;
  size_t fieldsSize = 0;
  const Outcome copied = DecodeOutcome<P>(log, io, image, false, copiedSize);
  const Outcome fields = DecodeOutcome<P>(log, io, image, true, fieldsSize);
  EXPECT_EQ(fields, copied) << what << ": " << copied.result << " / " << fields.result;
  EXPECT_EQ(fieldsSize, 0u) << what << ": the image is not kept";
}

void ExpectSameOutcomeForEveryClass(RecordingLog& log, ByteSpan image, const std::string& what) {
  for (const uint16_t ods : {kOds10, kOds11}) {
    FieldsPageIO io(ods);
    const std::string at = what + " ODS " + std::to_string(ods);
    ExpectSameOutcome<TBasicPage>(log, &io, image, at + " basic");
    ExpectSameOutcome<TDataPage>(log, &io, image, at + " data");
    ExpectSameOutcome<TSmallBlobsPage>(log, &io, image, at + " small blobs");
    ExpectSameOutcome<TBlobPage>(log, &io, image, at + " blob");
    ExpectSameOutcome<TDataPointerPage>(log, &io, image, at + " pointer");
    ExpectSameOutcome<TIndexRootPage>(log, &io, image, at + " index root");
    ExpectSameOutcome<TIndexPage>(log, &io, image, at + " index");
    ExpectSameOutcome<TTransactionPage>(log, &io, image, at + " tip");
  }
}

class FieldsTest : public EngineFixture {};

// The pages of the synthetic builder, each cut at a few lengths, and garbled images: decoding only
// the fields gives the same fields, the same failures and the same log lines as decoding a copy.
TEST_F(FieldsTest, DecodingOnlyTheFieldsMatchesDecodingACopy) {
  synth::SynthDb db({.pageSize = 1024});
  const uint32_t data = db.AddDataPage(130, 4);
  for (int i = 0; i < 5; ++i) db.AddRecord(data, {.data = std::vector<uint8_t>(20, static_cast<uint8_t>(i))});
  db.AddPointerPage(130, 0, 9, {data, 17, 18});
  const uint32_t overrun = db.AddPointerPage(130, 1, 0, {data});
  db.SetBytes(overrun, 24, "ff 00");  // more entries than the page holds: logged, not fatal
  db.AddIndexRootPage(130, 3);
  db.AddBlobRecord(data, {.level = 1, .segments = {std::vector<uint8_t>(1500, 'b')}});
  const uint32_t index = db.AddPage(synth::PageType::Index);
  // Index page: length 51 at 30, level 0 at 33, two narrow nodes from 34.
  db.SetBytes(index, 30, "33 00 00 00  00 02 05 00 00 00 61 62  01 01 06 00 00 00 63");
  const uint32_t badIndex = db.AddPage(synth::PageType::Index);
  db.SetBytes(badIndex, 30, "ff ff 00 00  00 20 01 00 00 00");  // a key that runs past the length
  for (uint32_t p = 0; p < db.PageCount(); ++p) {
    const std::vector<uint8_t>& page = db.Page(p);
    for (const size_t size : {page.size(), size_t{44}, size_t{23}, size_t{16}, size_t{3}, size_t{0}})
      ExpectSameOutcomeForEveryClass(log, ByteSpan(page).first(size),
                                     "page " + std::to_string(p) + " cut to " + std::to_string(size));
  }
  std::mt19937 random(20261217);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> image(random() % 300);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    if (image.size() >= 32 && random() % 2) image[18] = image[22] = image[24] = static_cast<uint8_t>(random() % 8);
    if (image.size() >= 32 && random() % 2) image[31] = 0;
    ExpectSameOutcomeForEveryClass(log, image, "garbled round " + std::to_string(round));
  }
}

}  // namespace
