// The page classes over a page I/O fake: header and layout decoding, the bounds of every count,
// the write road, and garbled images.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SynthDb.h"
#include "TestSupport.h"
#include "pages/uBLOBPage.h"
#include "pages/uBasicPage.h"
#include "pages/uDataPage.h"
#include "pages/uDataPointerPage.h"
#include "pages/uGeneratorPage.h"
#include "pages/uHeaderPage.h"
#include "pages/uIndexPage.h"
#include "pages/uIndexRootPage.h"
#include "pages/uSmallBlobsPage.h"
#include "pages/uTransactionPage.h"

using namespace tolvenik;
using tolvenik::test::EngineFixture;

namespace {

// Major versions the fakes report through GetODSMajor. The index page tests depend on them: nodes
// are decoded under 8 and 10, while 11, 15 and 0x800B give an empty node list.
constexpr uint16_t kOds10 = 10;
constexpr uint16_t kOdsFirebird2 = 0x800B;  // 32779
constexpr uint16_t kOds11 = 11;
constexpr uint16_t kOds8 = 8;

// Pages by number; a number it does not hold reads as an empty image.
class FakePageIO : public IPageIO {
public:
  explicit FakePageIO(uint16_t odsMajor = kOds10) : odsMajor(odsMajor) {}
  // Every call is counted, also one for a page that is not held. The empty image left in that case
  // is shorter than the smallest minimum of 16 bytes, so a load of such a page ends in ReadError.
  void ReadPage(TBuffer& page, uint32_t pageNo) override {
    ++reads;
    const auto it = pages.find(pageNo);
    if (it == pages.end()) {
      page.Image().Clear();
      return;
    }
    page.Image().Assign(ByteSpan(it->second));
  }
  // A write is both logged and stored, so a later LoadPage of the same number sees the new bytes.
  // Writing a number not held yet creates that page, which is what SaveAs to a fresh number relies
  // on.
  void WritePage(uint32_t pageNo, const TBuffer& page) override {
    writes.emplace_back(pageNo, page.Image().Vector());
    pages[pageNo] = page.Image().Vector();
  }
  [[nodiscard]] uint16_t GetODSMajor() const override { return odsMajor; }

  uint16_t odsMajor;
  std::map<uint32_t, std::vector<uint8_t>> pages;
  // All writes in call order, with repeated writes of one page kept apart, so tests can check the
  // number, the target and the bytes of each save.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes;
  int reads = 0;
};

// A page image: zero bytes, then sparse hex rows {offset, "05 00 ff"}.
struct HexRow {
  size_t offset;
  std::string hex;
};

// Rows are applied in order, so a later row overwrites the bytes of an earlier one. Blanks only
// separate bytes, and double blanks merely group fields for the reader. For example {22, "02 00"}
// sets byte 22 to 2 and byte 23 to 0. A row that runs past the size throws out_of_range from at()
// instead of growing the image.
std::vector<uint8_t> Image(size_t size, std::initializer_list<HexRow> rows) {
  std::vector<uint8_t> image(size, 0);
  for (const HexRow& row : rows) {
    std::istringstream in(row.hex);
    std::string byte;
    size_t at = row.offset;
    while (in >> byte) image.at(at++) = static_cast<uint8_t>(std::stoul(byte, nullptr, 16));
  }
  return image;
}

// The 16-byte page header of a sound page of the given type and flags (checksum 12345).
HexRow Header(uint8_t type, uint8_t flags = 0) {
  std::ostringstream out;
  // The casts to int are needed because a uint8_t would be streamed as a character. Type 12
  // without flags gives "c 0 39 30", where 39 30 is 0x3039 = 12345 in little-endian order. Bytes 4
  // to 15 of the header stay zero unless another row sets them.
  out << std::hex << int(type) << ' ' << int(flags) << " 39 30";
  return {0, out.str()};
}

using PageFactory = std::function<std::unique_ptr<TBasicPage>(IPageIO*, uint32_t, ByteSpan)>;

template <class P>
PageFactory Factory() {
  // Wraps the class chosen at compile time in a callable with one common signature, so that tests
  // can loop over different page classes. The result is handed on as a pointer to the base class.
  return [](IPageIO* io, uint32_t n, ByteSpan image) -> std::unique_ptr<TBasicPage> {
    return DecodePage<P>(io, n, image);
  };
}

// One row of the table the all-class tests loop over. The name serves failure messages, decode
// works on bytes given to it, and load fetches the page through the page I/O first.
struct PageClass {
  const char* name;
  PageFactory decode;
  std::function<std::unique_ptr<TBasicPage>(IPageIO*, uint32_t)> load;
  size_t minimumImage;  // the shortest image the class decodes
};

template <class P>
PageClass Class(const char* name, size_t minimumImage) {
  return {name, Factory<P>(),
          [](IPageIO* io, uint32_t n) -> std::unique_ptr<TBasicPage> { return LoadPage<P>(io, n); }, minimumImage};
}

// Most minimums are the offset where the variable part begins: 24 for slots, 28 for blob data, 32
// for pointer entries and generator values, 20 for descriptors and transaction bits. The header
// page needs 80 because its last field read here fills bytes 76 to 79. The index page needs 36
// although its nodes begin at 34. A change of layout has to be followed here.
std::vector<PageClass> AllClasses() {
  return {
      Class<TBasicPage>("TBasicPage", 16),         Class<THeaderPage>("THeaderPage", 80),
      Class<TBlobPage>("TBlobPage", 28),           Class<TDataPointerPage>("TDataPointerPage", 32),
      Class<TDataPage>("TDataPage", 24),           Class<TSmallBlobsPage>("TSmallBlobsPage", 24),
      Class<TIndexRootPage>("TIndexRootPage", 20), Class<TIndexPage>("TIndexPage", 36),
      Class<TGeneratorPage>("TGeneratorPage", 32), Class<TTransactionPage>("TTransactionPage", 20),
  };
}

// Googletest builds a new fixture object for each test, so pages, writes and the read count start
// empty every time.
class Pages : public EngineFixture {
protected:
  FakePageIO io;
};

// --- Page header -----------------------------------------------------------------------------

TEST_F(Pages, KnownTypeIsTheRawTypeUpTo12) {
  const struct {
    uint8_t raw;
    PageType known;
  } cases[] = {{0, PageType::Undefined}, {1, PageType::Header},  {5, PageType::Data},
               {7, PageType::Index},     {12, PageType::SmallBlobs}, {13, PageType::Undefined},
               {200, PageType::Undefined}, {255, PageType::Undefined}};
  // The raw byte is kept whatever its value, and only the known type is narrowed: 12 still maps to
  // SmallBlobs, while 13, 200 and 255 fall back to Undefined.
  for (const auto& c : cases) {
    const auto page = DecodePage<TBasicPage>(&io, 4, Image(64, {Header(c.raw)}));
    EXPECT_EQ(page->GetPageType(), c.raw);
    EXPECT_EQ(page->GetKnownPageType(), c.known) << int(c.raw);
  }
}

TEST_F(Pages, HeaderFieldsAreDecoded) {
  const auto page = DecodePage<TBasicPage>(
      &io, 9, Image(32, {{0, "05 13 39 30  01 02 03 04  ff ff ff ff  0a 00 00 00"}}));
  // Numbers are little-endian: the bytes 01 02 03 04 at offset 4 read as 0x04030201. The page
  // number 9 comes from the caller, not from the image.
  EXPECT_EQ(page->GetPageNo(), 9u);
  EXPECT_EQ(page->GetFlags(), 0x13);
  EXPECT_EQ(page->GetChecksum(), kSoundChecksum);
  EXPECT_EQ(page->GetGeneration(), 0x04030201u);
  EXPECT_EQ(page->GetSeqNo(), 0xFFFFFFFFu);
  EXPECT_EQ(page->GetWord12(), 10u);
}

TEST_F(Pages, FlagZeroIsAlwaysSetAndFlagNineNever) {
  // Flags are numbered from 1, so flag n is bit n - 1 and flag 5 has the mask 0x10: set in 0x13
  // and 0xFF, clear in 0x00. Flag 0 stands for no bit and tests true even when the byte is zero.
  // Numbers above 8 have no bit in the byte and test false.
  for (const uint8_t flags : {0x00, 0x13, 0xFF}) {
    const auto page = DecodePage<TBasicPage>(&io, 1, Image(16, {Header(5, flags)}));
    EXPECT_TRUE(page->TestFlag(0)) << int(flags);
    EXPECT_FALSE(page->TestFlag(9)) << int(flags);
    EXPECT_FALSE(page->TestFlag(255)) << int(flags);
    EXPECT_EQ(page->TestFlag(5), (flags & 0x10) != 0) << int(flags);
  }
}

TEST_F(Pages, SetFlagChangesOnlyItsBit) {
  const struct {
    uint8_t before;
    uint8_t flag;
    bool on;
    uint8_t after;
  } cases[] = {
      {0x13, 5, false, 0x03}, {0x03, 5, true, 0x13},  {0x13, 5, true, 0x13}, {0x03, 5, false, 0x03},
      {0x00, 1, true, 0x01},  {0x80, 8, false, 0x00}, {0xFF, 0, false, 0xFF}, {0x00, 9, true, 0x00},
  };
  // Clearing flag 5 in 0x13 takes away 0x10 and leaves 0x03, and setting it again restores 0x13.
  // Flags 0 and 9 have no bit, so the byte must come back unchanged rather than be hit by a shift
  // out of range.
  for (const auto& c : cases) {
    auto page = DecodePage<TBasicPage>(&io, 1, Image(16, {Header(5, c.before)}));
    page->SetFlag(c.flag, c.on);
    EXPECT_EQ(page->GetFlags(), c.after) << int(c.before) << " flag " << int(c.flag) << " " << c.on;
  }
}

TEST_F(Pages, EachClassDecodesItsShortestImageAndFailsOneByteShorter) {
  for (const PageClass& cls : AllClasses()) {
    // The same type byte 1 serves all classes, since decoding goes by the class asked for and does
    // not refuse a page of another type. All counts are zero here, so nothing past the fixed part
    // is needed.
    const std::vector<uint8_t> image = Image(cls.minimumImage, {Header(1)});
    EXPECT_NO_THROW((void)cls.decode(&io, 3, image)) << cls.name;
    EXPECT_THROW((void)cls.decode(&io, 3, ByteSpan(image).first(cls.minimumImage - 1)), ReadError) << cls.name;
  }
}

TEST_F(Pages, APageNoVolumeHoldsFailsAsEveryClass) {
  for (const PageClass& cls : AllClasses()) EXPECT_THROW((void)cls.load(&io, 99), ReadError) << cls.name;
  // Only the index page says so itself; the others leave it to their caller.
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Creation index page error: 99"});
}

TEST_F(Pages, LoadReadsThroughThePageIOAndDecodeDoesNot) {
  // The relation is the word at 20, 81 00 = 0x0081 = 129, and the sequence is the number at 16.
  io.pages[7] = Image(1024, {Header(5), {16, "02 00 00 00  81 00  00 00"}});
  const auto loaded = LoadPage<TDataPage>(&io, 7);
  EXPECT_EQ(io.reads, 1);
  // Decoding gets the bytes directly, so the read count must still be 1 afterwards, although the
  // page I/O is passed along for later saves.
  const auto decoded = DecodePage<TDataPage>(&io, 7, io.pages[7]);
  EXPECT_EQ(io.reads, 1);
  EXPECT_EQ(loaded->GetRelation(), 129);
  EXPECT_EQ(decoded->GetRelation(), 129);
  EXPECT_EQ(decoded->GetSequence(), 2u);
}

// --- Write road --------------------------------------------------------------------------------

TEST_F(Pages, SaveWritesTheHeaderAsHeldAndGoesThroughThePageIO) {
  // The checksum is 0 here instead of the usual 12345, and byte 100 holds a mark outside the
  // header. Both must survive the save, so the comparison covers the whole image.
  std::vector<uint8_t> original = Image(1024, {{0, "05 00 00 00  aa bb cc dd  01 00 00 00"}, {100, "77"}});
  io.pages[12] = original;
  auto page = LoadPage<TBasicPage>(&io, 12);
  page->SetFlag(5, true);
  page->Save();
  ASSERT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(io.writes[0].first, 12u);
  std::vector<uint8_t> expected = original;
  expected[1] = 0x10;  // the flag; the checksum 0 stays as held, nothing computes it
  EXPECT_EQ(io.writes[0].second, expected);

  // SaveAs writes to the given number and also makes it the number of the page object, so the
  // object stands for page 40 from here on, no longer for page 12.
  page->SaveAs(40);
  ASSERT_EQ(io.writes.size(), 2u);
  EXPECT_EQ(io.writes[1].first, 40u);
  EXPECT_EQ(page->GetPageNo(), 40u);
}

TEST_F(Pages, WithoutPageIOSaveChangesOnlyTheImage) {
  auto page = DecodePage<TBasicPage>(nullptr, 3, Image(32, {Header(7)}));
  page->SetFlag(1, true);
  // Without a page I/O, Save still puts the held fields into the image and then has nowhere to
  // write. Load has no source to read from and throws logic_error, not ReadError.
  page->Save();
  EXPECT_EQ(page->Image().Bytes()[1], 0x01);
  EXPECT_THROW(page->Load(), std::logic_error);
}

// --- Header page -------------------------------------------------------------------------------

TEST_F(Pages, HeaderPageGetters) {
  // The dialect depends on one bit of the little-endian word at 42, the mask 0x0100, which is the
  // lowest bit of byte 43. "ff fe" is 0xFEFF and lacks it, giving dialect 1 although every other
  // bit is set. "00 ff" is 0xFF00 and has it, giving dialect 3.
  const struct {
    const char* flags;  // the word at 42
    int dialect;
  } cases[] = {{"00 01", 3}, {"00 00", 1}, {"ff fe", 1}, {"01 01", 3}, {"00 ff", 3}};
  for (const auto& c : cases) {
    const auto page = DecodePage<THeaderPage>(
        &io, 0,
        Image(1024, {Header(1), {16, "00 10  0b 80  03 00 00 00  00 00 00 00  05 00 00 00  06 00 00 00  64 00 00 00"},
                     {42, c.flags}, {62, "02 00"}, {76, "07 00 00 00"}}));
    // The row at 16 is packed: page size 00 10 = 4096 at 16, version at 18, pointer page at 20,
    // oldest transaction at 28, oldest active at 32 and next transaction at 36. The four bytes at
    // 24 are filler. The minor version is read at 62 and the oldest snapshot at 76.
    EXPECT_EQ(page->GetPageSize(), 4096);
    EXPECT_EQ(page->GetODSVersion(), kOdsFirebird2);
    EXPECT_EQ(page->GetODSMinor(), 2);
    EXPECT_EQ(page->GetPagesPointerPage(), 3u);
    EXPECT_EQ(page->GetOldestTransaction(), 5u);
    EXPECT_EQ(page->GetOldestActive(), 6u);
    EXPECT_EQ(page->GetNextTransaction(), 100u);
    EXPECT_EQ(page->GetOldestSnapshot(), 7u);
    EXPECT_EQ(page->GetDialect(), c.dialect) << c.flags;
  }
}

TEST_F(Pages, HeaderPageSettersReachTheFileOnlyOnSave) {
  io.pages[0] = Image(1024, {Header(1), {16, "00 04  0a 00"}, {36, "64 00 00 00"}, {500, "5a"}});
  const std::vector<uint8_t> original = io.pages[0];
  auto page = LoadPage<THeaderPage>(&io, 0);
  page->SetPageSize(8192);
  page->SetNextTransaction(0x01020304);
  EXPECT_EQ(page->GetPageSize(), 8192);
  // The setters change the held fields, which the getters answer from, and the image keeps its old
  // bytes until Save. Code that looks at the image between a setter and Save sees the old values.
  EXPECT_EQ(page->Image().Vector(), original);
  EXPECT_TRUE(io.writes.empty());

  page->Save();
  ASSERT_EQ(io.writes.size(), 1u);
  std::vector<uint8_t> expected = original;
  // 8192 is 0x2000, stored as 00 20, and 0x01020304 is stored as 04 03 02 01. Only these six bytes
  // are copied into the expected page, so the mark 5a at 500 and everything else must come through
  // the save untouched.
  const auto changes = Image(1024, {{16, "00 20"}, {36, "04 03 02 01"}});
  for (size_t i : {16, 17, 36, 37, 38, 39}) expected[i] = changes[i];
  EXPECT_EQ(io.writes[0].second, expected);
}

// --- Pointer page ------------------------------------------------------------------------------

TEST_F(Pages, PointerPageKeepsCountEntriesAsUnsignedTexts) {
  const auto page = DecodePage<TDataPointerPage>(
      &io, 3,
      Image(1024, {Header(4), {16, "01 00 00 00  2a 00 00 00  03 00  83 00  11 00  22 00"},
                   {32, "07 00 00 00  ff ff ff ff  0c 00 00 00  63 00 00 00"}}));
  // Entries are four bytes each from 32. The count of 3 at 24 ends the list before the fourth
  // entry, 63 00 00 00 at 44, which must not show up. The entry ff ff ff ff appears as 4294967295,
  // not as -1.
  EXPECT_EQ(page->GetSequence(), 1u);
  EXPECT_EQ(page->GetNext(), 42u);
  EXPECT_EQ(page->GetCount(), 3);
  EXPECT_EQ(page->GetRelation(), 131);
  EXPECT_EQ(page->GetWord28(), 0x11);
  EXPECT_EQ(page->GetWord30(), 0x22);
  EXPECT_EQ(page->GetDataPages(), (std::vector<std::string>{"7", "4294967295", "12"}));
  EXPECT_EQ(page->GetDataPageNumbers(), (std::vector<uint32_t>{7, 0xFFFFFFFFu, 12}));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Pages, PointerPageWriteBackConvertsEachTextAsSigned32Bit) {
  // Reading and writing use different ranges. An entry is read as unsigned text, but is accepted
  // on write back only from -2147483648 to 2147483647. So a page with the entry 4294967295 can be
  // read but not written back, while the text "-1" stores the same four bytes ff. Blanks around a
  // number are accepted; empty text, a lone sign or trailing letters are not.
  const struct {
    const char* text;
    bool converts;
    const char* stored;  // the four bytes at 32 when it converts
  } cases[] = {
      {"4294967295", false, ""},          {"2147483648", false, ""},         {"2147483647", true, "ff ff ff 7f"},
      {"0", true, "00 00 00 00"},         {" 42 ", true, "2a 00 00 00"},     {"-1", true, "ff ff ff ff"},
      {"-2147483648", true, "00 00 00 80"}, {"-2147483649", false, ""},      {"abc", false, ""},
      {"", false, ""},                    {"12x", false, ""},                {"-", false, ""},
  };
  for (const auto& c : cases) {
    // The single entry starts as 9, so a failed conversion can be told from one that stored zero:
    // byte 32 has to hold 09 still.
    auto page = DecodePage<TDataPointerPage>(&io, 3, Image(64, {Header(4), {24, "01 00"}, {32, "09 00 00 00"}}));
    page->DataPages()[0] = c.text;
    if (c.converts) {
      ASSERT_NO_THROW(page->WriteHeader()) << c.text;
      EXPECT_EQ(std::vector<uint8_t>(page->Image().Vector().begin() + 32, page->Image().Vector().begin() + 36),
                Image(4, {{0, c.stored}}))
          << c.text;
    } else {
      EXPECT_THROW(page->WriteHeader(), ConvertError) << c.text;
      EXPECT_EQ(page->Image().Bytes()[32], 0x09) << "a failed conversion leaves the image as it was";
    }
  }
}

TEST_F(Pages, PointerPageWithTooLargeCountKeepsTheEntriesReadAndLogs) {
  // 48 bytes hold four entries (32..47); the count claims ten.
  const auto page = DecodePage<TDataPointerPage>(
      &io, 17, Image(48, {Header(4), {24, "0a 00"}, {32, "01 00 00 00  02 00 00 00  03 00 00 00  04 00 00 00"}}));
  // The count field keeps the claimed ten while the list holds the four entries that fit, (48 -
  // 32) / 4. Loops over the entries have to go by the list size, not by GetCount. The overrun is
  // logged and does not throw, unlike on the index root page.
  EXPECT_EQ(page->GetCount(), 10);
  EXPECT_EQ(page->GetDataPages(), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Error in datapage#17"});
}

TEST_F(Pages, PointerPageSaveWritesFieldsAndEntries) {
  io.pages[3] = Image(64, {Header(4), {16, "01 00 00 00  00 00 00 00  02 00  05 00"}, {32, "0a 00 00 00  0b 00 00 00"}});
  auto page = LoadPage<TDataPointerPage>(&io, 3);
  page->DataPages()[1] = "0";  // detach the data page
  page->SetNext(300);
  page->Save();
  ASSERT_EQ(io.writes.size(), 1u);
  // The written bytes are decoded by a fresh object, so the check does not depend on fields still
  // held by the page that was saved. The relation was not touched and must come back as 5.
  const auto reread = DecodePage<TDataPointerPage>(&io, 3, io.writes[0].second);
  EXPECT_EQ(reread->GetNext(), 300u);
  EXPECT_EQ(reread->GetRelation(), 5);
  EXPECT_EQ(reread->GetDataPages(), (std::vector<std::string>{"10", "0"}));
}

// --- Data and small-blob pages -----------------------------------------------------------------

template <class P>
void ExpectSlotBehaviour(IPageIO* io, uint8_t type) {
  // The same checks run for both slot page classes, and the trace tells which page type a failure
  // belongs to.
  SCOPED_TRACE(int(type));
  // Count 0: no slots.
  const auto empty = DecodePage<P>(io, 5, Image(1024, {Header(type), {16, "00 00 00 00  07 00  00 00"}}));
  EXPECT_EQ(empty->GetCount(), 0);
  EXPECT_EQ(empty->GetSlot(0), nullptr);

  // Count 2 on a sound page.
  const auto sound = DecodePage<P>(
      io, 5, Image(1024, {Header(type), {16, "03 00 00 00  07 00  02 00  f0 03 10 00  00 00 00 00"}}));
  // A slot entry is four bytes from 24, offset first and then length: f0 03 10 00 is offset 0x3F0
  // and length 0x10, which ends exactly at 1024. Slot 1 is all zero; it still exists and only
  // counts as empty. Slot 2 lies past the count and gives null.
  EXPECT_EQ(sound->GetSequence(), 3u);
  EXPECT_EQ(sound->GetRelation(), 7);
  ASSERT_NE(sound->GetSlot(0), nullptr);
  EXPECT_EQ(sound->GetSlot(0)->offset, 0x3F0);
  EXPECT_EQ(sound->GetSlot(0)->length, 0x10);
  EXPECT_FALSE(sound->GetSlot(0)->IsEmpty());
  ASSERT_NE(sound->GetSlot(1), nullptr);
  EXPECT_TRUE(sound->GetSlot(1)->IsEmpty());
  EXPECT_EQ(sound->GetSlot(2), nullptr);

  // Count 5 on a 38-byte image: three slots fit (24..35); the first GetSlot fails, later calls
  // answer from the three slots read.
  const auto overrun = DecodePage<P>(
      io, 5, Image(38, {Header(type), {16, "00 00 00 00  07 00  05 00  01 00 02 00  03 00 04 00  05 00 06 00  ff ff"}}));
  // The order of these checks matters. The first call reads the array, keeps the three slots in
  // (38 - 24) / 4 and throws for the missing ones. Later calls do not read again, so slot 0
  // answers now, and slots 3 and 4 give null although the count claims them.
  EXPECT_THROW((void)overrun->GetSlot(0), ReadError);
  ASSERT_NE(overrun->GetSlot(2), nullptr);
  EXPECT_EQ(overrun->GetSlot(2)->offset, 5);
  EXPECT_EQ(overrun->GetSlot(0)->length, 2);
  EXPECT_EQ(overrun->GetSlot(3), nullptr);
  EXPECT_EQ(overrun->GetSlot(4), nullptr);
}

TEST_F(Pages, DataPageSlots) { ExpectSlotBehaviour<TDataPage>(&io, 5); }
TEST_F(Pages, SmallBlobsPageSlots) { ExpectSlotBehaviour<TSmallBlobsPage>(&io, 12); }

TEST_F(Pages, DataPageSlotsAreNotDecodedUntilAsked) {
  // An image whose slot array runs past its end decodes: only GetSlot finds out.
  EXPECT_NO_THROW((void)DecodePage<TDataPage>(&io, 5, Image(24, {Header(5), {22, "ff ff"}})));
}

TEST_F(Pages, EmptyingASlotAndSavingWritesItBack) {
  io.pages[8] = Image(1024, {Header(5), {16, "00 00 00 00  07 00  02 00  f0 03 10 00  e0 03 10 00"}});
  auto page = LoadPage<TDataPage>(&io, 8);
  // GetSlot gives a pointer to the slot the page itself holds. The assignment through it is
  // therefore what Save writes to the slot array, with no separate setter. Slot 0 must keep its
  // offset.
  TDataSlot* slot = page->GetSlot(1);
  ASSERT_NE(slot, nullptr);
  *slot = TDataSlot{};
  page->Save();
  ASSERT_EQ(io.writes.size(), 1u);
  const auto reread = DecodePage<TDataPage>(&io, 8, io.writes[0].second);
  EXPECT_EQ(reread->GetSlot(0)->offset, 0x3F0);
  EXPECT_TRUE(reread->GetSlot(1)->IsEmpty());
}

TEST_F(Pages, SavingADataPageWithAnOverrunningCountWritesTheSlotsRead) {
  auto page = DecodePage<TDataPage>(&io, 5, Image(32, {Header(5), {22, "04 00  01 00 02 00  03 00 04 00"}}));
  // Four slots would need 16 bytes and only 8 follow offset 24. WriteHeader reaches the unread
  // array through GetSlot, so it throws once. That attempt leaves the two readable slots held,
  // which is why the Save after it succeeds. The two lines cannot be swapped.
  EXPECT_THROW(page->WriteHeader(), ReadError);  // the first GetSlot, inside WriteHeader
  EXPECT_NO_THROW(page->Save());                 // then the two slots read
  // The image must not grow to make room for the four slots the count claims.
  EXPECT_EQ(page->GetSize(), 32u);
  ASSERT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(io.writes[0].second, page->Image().Vector());
}

// The checked slots of a 256-byte page (58 slot entries fit: 24..255). Per slot read, the bytes it
// gives as {offset, size} in the image ({0, 0}: none).
struct SlotCheckCase {
  const char* name;
  std::vector<HexRow> rows;  // behind the page header: the count at 22, then the slot array
  std::vector<std::pair<size_t, size_t>> bytes;
  // Numbers of the slots expected to be reported as damaged. A slot with length 0 is empty and
  // does not belong here, whatever its offset.
  std::vector<size_t> damaged;
  // True when the declared count itself is judged wrong. The slots read are then fewer than the
  // count claims.
  bool garbage;
  // Per slot read, the bytes GetHiddenSlotBytes gives, as above; slots past the list give none.
  std::vector<std::pair<size_t, size_t>> hidden = {};
};

template <class P>
void ExpectCheckedSlots(IPageIO* io, uint8_t type, const SlotCheckCase& c) {
  SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
  std::vector<uint8_t> image = Image(256, {Header(type)});
  for (const HexRow& row : c.rows) {
    // Each row is laid into a zeroed page, and everything from its offset to the page end is
    // copied. A row therefore clears all bytes behind it, so the rows of a case have to stand in
    // ascending order of offset, as with 22 and then 0xE0.
    const std::vector<uint8_t> part = Image(256, {row});
    std::copy(part.begin() + static_cast<ptrdiff_t>(row.offset), part.end(), image.begin() + static_cast<ptrdiff_t>(row.offset));
  }
  const auto page = DecodePage<P>(io, 5, image);
  // GetSlotCount is the number of slots the check accepts, which can be lower than the declared
  // count. The assertion stops here on a mismatch, so that the loop does not compare unrelated
  // slots.
  ASSERT_EQ(page->GetSlotCount(), c.bytes.size());
  for (size_t i = 0; i < c.bytes.size(); ++i) {
    const ByteSpan got = page->GetSlotBytes(i);
    const auto [offset, size] = c.bytes[i];
    EXPECT_EQ(got.size(), size) << "slot " << i;
    if (size) {
      // Comparing addresses, not contents, shows that the span points into the page's own image at
      // the expected offset. Contents would prove little, as most of the image is zero.
      EXPECT_EQ(got.data(), page->Image().Bytes().data() + offset) << "slot " << i;
    }
    // Hidden bytes belong to a slot whose record starts inside the record of an earlier slot. With
    // slot 0 at 0xE0 to 0xFF, a slot at 0xE8 of length 8 gives no normal bytes but eight hidden
    // ones. They are cut at the page end too: offset 0xE0 with length 0x40 yields 0x20 bytes.
    const ByteSpan hidden = page->GetHiddenSlotBytes(i);
    const auto [hiddenOffset, hiddenSize] = i < c.hidden.size() ? c.hidden[i] : std::pair<size_t, size_t>{0, 0};
    EXPECT_EQ(hidden.size(), hiddenSize) << "hidden slot " << i;
    if (hiddenSize) {
      EXPECT_EQ(hidden.data(), page->Image().Bytes().data() + hiddenOffset) << "hidden slot " << i;
    }
  }
  EXPECT_TRUE(page->GetSlotBytes(c.bytes.size()).empty()) << "a slot past the count read gives nothing";
  EXPECT_TRUE(page->GetHiddenSlotBytes(c.bytes.size()).empty()) << "a slot past the count read hides nothing";
  EXPECT_EQ(page->GetSlotCheck().damaged, c.damaged);
  // A count of 0x3a = 58 just fits the page, but its array ends at 24 + 58 * 4 = 256 and leaves no
  // room for records. The count is then garbage, and the two leading slots that do hold records
  // are used.
  EXPECT_EQ(page->GetSlotCheck().IsCountGarbage(), c.garbage);
}

TEST_F(Pages, CheckedSlotsGiveRecordBytesOnly) {
  // The entry 80 00 00 00 has an offset but length 0 and is empty; 00 00 28 00 has a length at
  // offset 0 and is damaged. Offset 0x1c = 28 lies inside the array of four entries, 24 to 39, and
  // offset 0x100 is the page end. A record at 0xF8 of length 0x20 is cut to 8 bytes without being
  // damaged. Overlap is judged by where a record starts, so one that merely runs into an earlier
  // record keeps its bytes.
  const std::vector<SlotCheckCase> cases = {
      {"records and empty slots", {{22, "04 00  f0 00 10 00  00 00 00 00  80 00 00 00  e0 00 10 00"}},
       {{0xF0, 0x10}, {0, 0}, {0, 0}, {0xE0, 0x10}}, {}, false},
      {"offset 0 with a length", {{22, "02 00  00 00 28 00  f0 00 10 00"}}, {{0, 0}, {0xF0, 0x10}}, {0}, false},
      {"offset inside the slot array", {{22, "04 00  f0 00 10 00  1c 00 10 00  e0 00 10 00  d0 00 10 00"}},
       {{0xF0, 0x10}, {0, 0}, {0xE0, 0x10}, {0xD0, 0x10}}, {1}, false},
      {"offset at the page end", {{22, "02 00  00 01 04 00  f0 00 10 00"}}, {{0, 0}, {0xF0, 0x10}}, {0}, false},
      {"record cut at the page end", {{22, "01 00  f8 00 20 00"}}, {{0xF8, 8}}, {}, false},
      {"record starting inside an earlier record", {{22, "03 00  e0 00 20 00  e8 00 08 00  c0 00 10 00"}},
       {{0xE0, 0x20}, {0, 0}, {0xC0, 0x10}}, {1}, false, {{0, 0}, {0xE8, 8}}},
      {"record starting at an earlier record's start, cut at the page end",
       {{22, "02 00  e0 00 20 00  e0 00 40 00"}}, {{0xE0, 0x20}, {0, 0}}, {1}, false, {{0, 0}, {0xE0, 0x20}}},
      {"record running into an earlier record keeps its bytes", {{22, "02 00  f0 00 10 00  e0 00 20 00"}},
       {{0xF0, 0x10}, {0xE0, 0x20}}, {}, false},
      // Slot 1 points into the declared array, past its own entry: slot 1 is damaged, not the count,
      // since the declared count keeps five records and the leading run as many.
      {"one slot pointing into the array", {{22, "06 00  f0 00 10 00  2c 00 08 00  e0 00 10 00  d0 00 10 00  c0 00 10 00  b0 00 10 00"}},
       {{0xF0, 0x10}, {0, 0}, {0xE0, 0x10}, {0xD0, 0x10}, {0xC0, 0x10}, {0xB0, 0x10}}, {1}, false},
      // Two records, the count raised past the page: the 58 entries that fit cover both records.
      {"count past the page", {{22, "ff ff  f0 00 10 00  e0 00 10 00"}}, {{0xF0, 0x10}, {0xE0, 0x10}}, {}, true},
      {"count raised to the page's end", {{22, "3a 00  f0 00 10 00  e0 00 10 00"}}, {{0xF0, 0x10}, {0xE0, 0x10}}, {}, true},
      // Count 54: the array ends at 240, over the second record, whose first bytes read as entry 50,
      // a record at 244 that starts inside the first record. Only the first record is left under
      // that count; the two leading slots hold two.
      {"count raised into the records", {{22, "36 00  f0 00 10 00  e0 00 10 00"}, {0xE0, "f4 00 08 00"}},
       {{0xF0, 0x10}, {0xE0, 0x10}}, {}, true},
  };
  // Both classes must give the same verdict on the same bytes, so each case runs under type 5 and
  // type 12.
  for (const auto& c : cases) {
    ExpectCheckedSlots<TDataPage>(&io, 5, c);
    ExpectCheckedSlots<TSmallBlobsPage>(&io, 12, c);
  }
  EXPECT_TRUE(log.lines.empty()) << "the page logs nothing: the walks that read it report";
}

TEST_F(Pages, SavingAPageChecksItsSlotsAnew) {
  auto page = DecodePage<TDataPage>(&io, 8, Image(256, {Header(5), {22, "02 00  f0 00 10 00  00 00 28 00"}}));
  EXPECT_EQ(page->GetSlotCheck().damaged, std::vector<size_t>{1});
  *page->GetSlot(1) = TDataSlot{0xE0, 0x10};
  // The first check has already been taken from the old array, where slot 1 had a length at offset
  // 0. Save has to drop that result. Afterwards slot 1 covers 0xE0 to 0xEF, right below slot 0 at
  // 0xF0, and both are sound.
  page->Save();
  EXPECT_TRUE(page->GetSlotCheck().damaged.empty());
  EXPECT_EQ(page->GetSlotBytes(1).size(), 0x10u);
}

// --- Index root and index pages ----------------------------------------------------------------

TEST_F(Pages, IndexRootPageReadsCountDescriptors) {
  const auto page = DecodePage<TIndexRootPage>(
      &io, 6, Image(1024, {Header(6), {16, "80 00  02 00"}, {20, "01 02 03 04 05 06 07 08 09 0a 0b 0c  0d"}}));
  EXPECT_EQ(page->GetRelation(), 128);
  ASSERT_EQ(page->GetCount(), 2u);
  // A descriptor is 12 bytes, so the first covers 20 to 31 and the byte 0d at 32 opens the second.
  // A count that does not fit makes decoding itself throw, with no partial list and no log line.
  EXPECT_EQ(page->GetDescriptors()[0][11], 0x0C);
  EXPECT_EQ(page->GetDescriptors()[1][0], 0x0D);

  // Three descriptors claimed, two fit in 44 bytes (20..43).
  EXPECT_THROW((void)DecodePage<TIndexRootPage>(&io, 6, Image(44, {Header(6), {18, "03 00"}})), ReadError);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Pages, IndexPageFixedFields) {
  const auto page = DecodePage<TIndexPage>(
      &io, 7,
      Image(1024, {Header(7), {16, "0b 00 00 00  0a 00 00 00  ff 00 00 00  84 00  22 00  03 01"}}));
  EXPECT_EQ(page->GetSibling(), 11u);
  EXPECT_EQ(page->GetLeftSibling(), 10u);
  EXPECT_EQ(page->GetWord24(), 255u);
  EXPECT_EQ(page->GetRelation(), 132);
  EXPECT_EQ(page->GetLength(), 34);
  EXPECT_EQ(page->GetIndexId(), 3);
  EXPECT_EQ(page->GetLevel(), 1);
  // The length 0x22 = 34 is the offset where nodes begin, so the node list is empty by the length
  // alone.
  EXPECT_TRUE(page->GetNodes().empty());
}

TEST_F(Pages, IndexPageNodesByOdsFlagAndLevel) {
  // Two nodes from 34, up to the length 51 at offset 30:
  //   narrow: 34: 00 02 | 05 00 00 00 | key "ab" -> next at 42
  //   wide:   34: 00 02 | 05 00 00 00 | 09 00 00 00 | key "ab" -> next at 46
  const char* narrowNodes = "00 02 05 00 00 00 61 62  01 01 06 00 00 00 63";
  const char* wideNodes = "00 02 05 00 00 00 09 00 00 00 61 62  01 01 06 00 00 00 0a 00 00 00 63";
  const struct {
    // Wide nodes need both the flag 0x10 and a level above 0; with either missing the narrow form
    // is read. The length is an offset in the page, not a size: the narrow nodes take 8 + 7 bytes
    // and end at 34 + 15 = 49 = 0x31, the wide ones take 12 + 11 and end at 57 = 0x39. With 0x2a =
    // 42 the walk stops behind the first narrow node.
    uint16_t ods;
    uint8_t flags;
    uint8_t level;
    const char* nodes;
    const char* length;
    // A narrow node stores no second number, and -7 is what the decoder gives in its place.
    std::vector<TIndexNode> expected;
  } cases[] = {
      {kOds10, 0x00, 0, narrowNodes, "31 00", {{0, 2, 5, -7}, {1, 1, 6, -7}}},
      {kOds10, 0x10, 0, narrowNodes, "31 00", {{0, 2, 5, -7}, {1, 1, 6, -7}}},  // leaf: narrow even with the flag
      {kOds10, 0x00, 1, narrowNodes, "31 00", {{0, 2, 5, -7}, {1, 1, 6, -7}}},
      {kOds10, 0x10, 1, wideNodes, "39 00", {{0, 2, 5, 9}, {1, 1, 6, 10}}},
      {kOds8, 0x00, 0, narrowNodes, "31 00", {{0, 2, 5, -7}, {1, 1, 6, -7}}},
      {kOds10, 0x00, 0, narrowNodes, "2a 00", {{0, 2, 5, -7}}},  // the length ends the walk
      {kOds10, 0x00, 0, narrowNodes, "22 00", {}},
      {kOds10, 0x00, 0, narrowNodes, "00 00", {}},
      {kOdsFirebird2, 0x00, 0, narrowNodes, "31 00", {}},
      {kOds11, 0x00, 0, narrowNodes, "31 00", {}},
      {15, 0x10, 1, wideNodes, "39 00", {}},
  };
  for (const auto& c : cases) {
    // The version comes from the page I/O and not from the page image, so each case needs a fake
    // of its own.
    FakePageIO odsIo(c.ods);
    // The level is printed in decimal and read back by Image as hex, which agrees for the single
    // digits used here.
    const auto page = DecodePage<TIndexPage>(
        &odsIo, 7, Image(1024, {Header(7, c.flags), {30, c.length}, {33, std::to_string(c.level)}, {34, c.nodes}}));
    const auto& nodes = page->GetNodes();
    ASSERT_EQ(nodes.size(), c.expected.size()) << "ODS " << c.ods << " flags " << int(c.flags) << " length " << c.length;
    for (size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i].prefix, c.expected[i].prefix);
      EXPECT_EQ(nodes[i].keyLength, c.expected[i].keyLength);
      EXPECT_EQ(nodes[i].number, c.expected[i].number);
      EXPECT_EQ(nodes[i].secondNumber, c.expected[i].secondNumber);
    }
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Pages, IndexPageNodesRunningPastTheImageFail) {
  const struct {
    size_t imageSize;
    const char* length;
    const char* nodes;
  } cases[] = {
      {40, "ff ff", "00 00 01 00 00 00"},     // second node header starts at the image end
      {44, "ff ff", "00 00 01 00 00 00 00"},  // second node header cut short
      {44, "2c 00", "00 20 01 00 00 00"},     // key of 32 bytes runs past a 44-byte image
  };
  for (const auto& c : cases) {
    // Each case has to log exactly one line of its own, so the line of the case before is cleared.
    // This page both logs and throws.
    log.Clear();
    EXPECT_THROW(
        (void)DecodePage<TIndexPage>(&io, 21, Image(c.imageSize, {Header(7), {30, c.length}, {34, c.nodes}})),
        ReadError)
        << c.imageSize;
    EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Creation index page error: 21"});
  }
}

TEST_F(Pages, IndexPageWithoutPageIOHasNoNodes) {
  // The image holds a complete node at 34 and a length of 48 that covers it. Without a page I/O
  // there is no version to go by, so the nodes are left out rather than guessed.
  const auto page = DecodePage<TIndexPage>(nullptr, 7, Image(64, {Header(7), {30, "30 00"}, {34, "00 02 05 00 00 00"}}));
  EXPECT_TRUE(page->GetNodes().empty());
}

// --- Transaction inventory, generator and blob pages --------------------------------------------

TEST_F(Pages, TransactionPageHoldsFourTransactionsPerByteAfterTheNextLink) {
  // (page size - 20) * 4: two bits per transaction behind the 16-byte header and the 4-byte link.
  const struct {
    size_t size;
    uint32_t capacity;
  } cases[] = {{1024, 4016}, {2048, 8112}, {4096, 16304}, {8192, 32688},
               {16384, 65456}, {20, 0},  {21, 4},          {22, 8}};
  for (const auto& c : cases) {
    const auto page = DecodePage<TTransactionPage>(&io, 2, Image(c.size, {Header(3)}));
    EXPECT_EQ(page->GetCapacity(), c.capacity) << c.size;
    // The static formula works from a page size alone and the member from the image held. Both
    // must agree, since transactions are located by the one and read by the other.
    EXPECT_EQ(TTransactionPage::TransactionsPerPage(static_cast<uint32_t>(c.size)), c.capacity) << c.size;
    EXPECT_EQ(page->GetItemBits(), 2);
  }
  // A size below the 20 fixed bytes must give 0 and not wrap round in unsigned subtraction.
  EXPECT_EQ(TTransactionPage::TransactionsPerPage(0), 0u);
}

TEST_F(Pages, TransactionStatesAreTwoBitsLowestFirst) {
  // Byte 20 = 0b11'10'01'00: transactions 0..3 are active, limbo, dead, committed; byte 21 = 0x03
  // holds 4 committed; 0xc0 at the last byte holds the page's last transaction committed.
  io.pages[2] = Image(64, {Header(3), {16, "0d 00 00 00  e4 03"}, {63, "c0"}});
  auto page = LoadPage<TTransactionPage>(&io, 2);
  EXPECT_EQ(page->GetNextTIP(), 13u);
  const struct {
    uint32_t index;
    TTransactionState state;
  } cases[] = {{0, TTransactionState::Active},    {1, TTransactionState::Limbo},     {2, TTransactionState::Dead},
               {3, TTransactionState::Committed}, {4, TTransactionState::Committed}, {5, TTransactionState::Active},
               {174, TTransactionState::Active},  {175, TTransactionState::Committed}};
  // Transaction n sits in byte 20 + n / 4 at bit 2 * (n % 4). For 175 that is byte 63 and bits 6
  // and 7, hence the c0. GetItem gives the same two bits as a plain number, which equals the value
  // of the state.
  for (const auto& c : cases) {
    EXPECT_EQ(page->GetState(c.index), c.state) << c.index;
    EXPECT_EQ(page->GetItem(c.index), static_cast<int>(c.state)) << c.index;
  }
  // (64 - 20) * 4 = 176, so 175 is the last valid index and 176 the first refused one. The largest
  // 32-bit index is tried as well, so that the bounds hold without overflow.
  ASSERT_EQ(page->GetCapacity(), 176u);
  EXPECT_THROW((void)page->GetState(176), ReadError);
  EXPECT_THROW((void)page->GetItem(176), ReadError);
  EXPECT_THROW((void)page->GetState(0xFFFFFFFFu), ReadError);

  page->SetNextTIP(77);
  page->SaveAs(2);
  std::vector<uint8_t> expected = io.writes.at(0).second;
  EXPECT_EQ(DecodePage<TTransactionPage>(&io, 2, expected)->GetNextTIP(), 77u);
  // With the old link byte put back, the written page must equal the starting image, which proves
  // that the state bytes were not touched.
  expected[16] = 0x0d;
  EXPECT_EQ(expected, Image(64, {Header(3), {16, "0d 00 00 00  e4 03"}, {63, "c0"}})) << "only the link changed";
}

TEST_F(Pages, SettingATransactionStateKeepsItsNeighbours) {
  const auto before = Image(64, {Header(3), {16, "00 00 00 00  e4 ff 00"}});
  // Byte 20 starts as e4 = 11 10 01 00. Setting transaction 1 to dead turns its pair 01 into 10
  // and gives 11 10 10 00 = e8. Setting 3 to active clears the top pair and gives 24. The last
  // case sets a state already held and must leave the byte as it is.
  const struct {
    uint32_t index;
    TTransactionState state;
    size_t byte;
    uint8_t after;  // the byte that holds the transaction, after the change
  } cases[] = {
      {0, TTransactionState::Committed, 20, 0xe7}, {3, TTransactionState::Active, 20, 0x24},
      {1, TTransactionState::Dead, 20, 0xe8},      {6, TTransactionState::Limbo, 21, 0xdf},
      {8, TTransactionState::Committed, 22, 0x03}, {175, TTransactionState::Dead, 63, 0x80},
      {2, TTransactionState::Dead, 20, 0xe4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    auto page = DecodePage<TTransactionPage>(&io, 2, before);
    page->SetState(c.index, c.state);
    EXPECT_EQ(page->GetState(c.index), c.state);
    std::vector<uint8_t> expected = before;
    expected[c.byte] = c.after;
    // SetState changes the image at once, without waiting for Save as the header page setters do.
    EXPECT_EQ(page->Image().Vector(), expected);
  }

  auto page = DecodePage<TTransactionPage>(&io, 2, before);
  EXPECT_THROW(page->SetState(176, TTransactionState::Committed), ReadError);
  EXPECT_EQ(page->Image().Vector(), before) << "a transaction past the page changes nothing";

  // The states go to the file with the page.
  page->SetState(9, TTransactionState::Limbo);
  page->SaveAs(5);
  EXPECT_EQ(LoadPage<TTransactionPage>(&io, 5)->GetState(9), TTransactionState::Limbo);
  // Transaction 9 is the second pair of byte 22, so limbo, 01, is stored as 0x04.
  EXPECT_EQ(io.pages.at(5)[22], 0x04);
}

// The page inventory page shares the base with one bit per page: the base reads the builder's
// PIP as it lays it out (bit set = free, lowest bit first).
TEST_F(Pages, InventoryBaseReadsThePageInventoryBitmapOfTheBuilder) {
  // A minimal concrete page that makes the base's item reading reachable for the test. Its
  // constructor takes the page number before the bits, while the base takes the bits first, so the
  // two arguments change places on the way.
  class TBitmapPage : public TInventoryPage {
  public:
    TBitmapPage(IPageIO* io, uint32_t pageNo, uint8_t bits = 1) : TInventoryPage(io, bits, pageNo) {}
    [[nodiscard]] int GetItem(uint32_t index) const override { return ReadItem(index); }
    [[nodiscard]] uint32_t GetCapacity() const override { return ItemsInImage(); }
  };
  for (const uint32_t pageSize : {1024u, 4096u}) {
    synth::SynthDb db(synth::SynthOptions{.pageSize = pageSize});
    for (int i = 0; i < 5; ++i) (void)db.AddDataPage(130, static_cast<uint32_t>(i));
    const auto pip = DecodePage<TBitmapPage>(&io, 1, db.Page(1));
    ASSERT_EQ(pip->GetCapacity(), synth::SynthDb::PagesPerPip(pageSize));
    EXPECT_EQ(pip->GetCapacity(), (pageSize - 20) * 8);
    // Pages are handed out without gaps from 0, so every number below the page count reads 0, in
    // use, and the rest of the bitmap reads 1, free. The walk covers the whole capacity, 8032
    // pages for a page size of 1024.
    for (uint32_t n = 0; n < pip->GetCapacity(); ++n)
      ASSERT_EQ(pip->GetItem(n), n < db.PageCount() ? 0 : 1) << "page " << n << " of " << pageSize;
    EXPECT_THROW((void)pip->GetItem(pip->GetCapacity()), ReadError);
  }
  EXPECT_THROW(TBitmapPage(nullptr, 1, 3), std::invalid_argument) << "an item of 3 bits would span two bytes";
  // The static function answers 0 for an item size the constructor refuses, so a caller that
  // divides by it has to check first.
  EXPECT_EQ(TInventoryPage::ItemsPerPage(1024, 3), 0u);
}

TEST(TransactionPage, LocatesATransactionBySequenceAndIndex) {
  const struct {
    uint32_t transaction;
    uint32_t pageSize;
    TTipPlace place;
  } cases[] = {{0, 4096, {0, 0}},         {16303, 4096, {0, 16303}}, {16304, 4096, {1, 0}},
               {2249364, 16384, {34, 23860}}, {4016, 1024, {1, 0}},  {0xFFFFFFFFu, 1024, {1069463, 3887}}};
  // The sequence is the transaction divided by the transactions per page, and the index is the
  // remainder. A 16384-byte page holds 65456, so 2249364 = 34 * 65456 + 23860 lands on sequence
  // 34, index 23860.
  for (const auto& c : cases) {
    const auto place = TTransactionPage::LocateTransaction(c.transaction, c.pageSize);
    ASSERT_TRUE(place.has_value()) << c.transaction;
    EXPECT_EQ(*place, c.place) << c.transaction << " on " << c.pageSize;
  }
  // A 20-byte page holds no transactions, so there is no place to give and the result is empty
  // instead of a division by zero.
  EXPECT_FALSE(TTransactionPage::LocateTransaction(1, 20).has_value());
}

TEST_F(Pages, GeneratorValuesAs32And64Bit) {
  const auto page = DecodePage<TGeneratorPage>(
      &io, 9,
      Image(48, {Header(9), {16, "aa"}, {32, "ff ff ff ff  02 00 00 00  00 00 00 80  ff ff ff 7f"}}));
  EXPECT_EQ(page->GetBlock()[0], 0xAA);
  // Both getters read the same bytes from 32 but count in their own width: value n is at 32 + 4n
  // or at 32 + 8n. The first eight bytes are therefore -1 and 2 as 32-bit values, and
  // 0x00000002FFFFFFFF as one 64-bit value with the low half first.
  EXPECT_EQ(page->GetValue32(0), -1);
  EXPECT_EQ(page->GetValue32(1), 2);
  EXPECT_EQ(page->GetValue32(2), INT32_MIN);
  EXPECT_EQ(page->GetValue32(3), INT32_MAX);
  EXPECT_EQ(page->GetValue64(0), 0x00000002FFFFFFFFLL);
  EXPECT_EQ(page->GetValue64(1), 0x7FFFFFFF80000000LL);
  EXPECT_THROW((void)page->GetValue32(4), ReadError);
  EXPECT_THROW((void)page->GetValue64(2), ReadError);
  // Eight times this index does not fit in 32 bits, so the bounds check must not wrap round and
  // accept it.
  EXPECT_THROW((void)page->GetValue64(0xFFFFFFFFu), ReadError);
}

TEST_F(Pages, BlobPageFieldsAndData) {
  const auto page = DecodePage<TBlobPage>(
      &io, 30, Image(64, {Header(8), {16, "1e 00 00 00  02 00 00 00  03 00  00 00  61 62 63"}}));
  EXPECT_EQ(page->GetLeadPage(), 30u);
  EXPECT_EQ(page->GetSequence(), 2u);
  EXPECT_EQ(page->GetLength(), 3);
  EXPECT_EQ(std::string(page->GetData().begin(), page->GetData().end()), "abc");

  // The length 0x40 = 64 exceeds the 36 bytes behind offset 28. The page still decodes, and only
  // asking for the data fails.
  const auto cut = DecodePage<TBlobPage>(&io, 30, Image(64, {Header(8), {24, "40 00"}}));
  EXPECT_THROW((void)cut->GetData(), ReadError);
}

TEST(BlobDataLinks, CompareBySequenceAsUnsigned) {
  // The pair 0x80000000 and 1 would come out the other way round in a signed comparison, and 0
  // against 0xFFFFFFFF would do so if the sign of a 32-bit difference were used. The first field
  // differs between the two links in every case and must have no influence.
  const struct {
    uint32_t a;
    uint32_t b;
    int result;
  } cases[] = {{1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {0x80000000u, 1, 1}, {0, 0xFFFFFFFFu, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CompareBlobDataLinks(TBlobDataLink{1, 9, c.a}, TBlobDataLink{2, 9, c.b}), c.result) << c.a << " " << c.b;
  }
}

// --- Pages of the synthetic database builder -------------------------------------------------

// The builder lays pages out on its own; every class reads back what it wrote.
TEST_F(Pages, ReadsThePagesOfTheSyntheticBuilder) {
  synth::SynthOptions options;
  options.pageSize = 4096;
  options.odsMajor = kOds10;
  options.odsMinor = 1;
  options.dialect3 = true;
  options.nextTransaction = 1234;
  synth::SynthDb db(options);
  const uint32_t dp = db.AddDataPage(130, 0);
  db.AddRecord(dp, synth::SynthRecord{.data = std::vector<uint8_t>(40, 'x')});
  // The empty record takes slot 1, which is checked as an empty slot further down.
  db.AddRawRecord(dp, {});
  const uint32_t pp = db.AddPointerPage(130, 0, 0, {dp, 0xFFFFFFFFu});
  const uint32_t gen = db.AddGeneratorPage({-5, 1LL << 40});
  const uint32_t irt = db.AddIndexRootPage(130, 2);
  // 9000 bytes do not fit on one page of 4096, so the blob spreads over several data pages. Its
  // record also goes on the data page made above, which is why that page is expected to have at
  // least three slots.
  const synth::BlobRef blob = db.AddBlobRecord(dp, synth::SynthBlob{.level = 1, .segments = {std::vector<uint8_t>(9000, 'b')}});

  FakePageIO synthIo(options.odsMajor);
  // The pages are copied after the last Add call. AddBlobRecord still changes the data page, so an
  // earlier copy would miss its slot.
  for (uint32_t n = 0; n < db.PageCount(); ++n) synthIo.pages[n] = db.Page(n);

  const auto header = LoadPage<THeaderPage>(&synthIo, 0);
  EXPECT_EQ(header->GetPageSize(), 4096);
  EXPECT_EQ(header->GetODSVersion(), kOds10);
  EXPECT_EQ(header->GetODSMinor(), 1);
  EXPECT_EQ(header->GetDialect(), 3);
  EXPECT_EQ(header->GetNextTransaction(), 1234u);
  EXPECT_EQ(header->GetChecksum(), kSoundChecksum);

  const auto tip = LoadPage<TTransactionPage>(&synthIo, 2);
  EXPECT_EQ(tip->GetCapacity(), 16304u);
  EXPECT_EQ(tip->GetState(0), TTransactionState::Committed);
  // The next transaction is 1234, so 1233 is the last committed one and 1234 the first still
  // active.
  EXPECT_EQ(tip->GetState(1233), TTransactionState::Committed);
  EXPECT_EQ(tip->GetState(1234), TTransactionState::Active) << "the builder commits those below the next";
  EXPECT_EQ(tip->GetState(16303), TTransactionState::Active);

  const auto data = LoadPage<TDataPage>(&synthIo, dp);
  EXPECT_EQ(data->GetKnownPageType(), PageType::Data);
  EXPECT_EQ(data->GetRelation(), 130);
  ASSERT_GE(data->GetCount(), 3);
  for (uint16_t line = 0; line < data->GetCount(); ++line) {
    // The expected slots are asked from the builder instead of being written down here, so the
    // test does not depend on where it places records.
    const synth::Slot expected = db.GetSlot({dp, line});
    ASSERT_NE(data->GetSlot(line), nullptr);
    EXPECT_EQ(data->GetSlot(line)->offset, expected.offset);
    EXPECT_EQ(data->GetSlot(line)->length, expected.length);
  }
  EXPECT_TRUE(data->GetSlot(1)->IsEmpty());

  const auto pointer = LoadPage<TDataPointerPage>(&synthIo, pp);
  EXPECT_EQ(pointer->GetRelation(), 130);
  EXPECT_EQ(pointer->GetDataPageNumbers(), (std::vector<uint32_t>{dp, 0xFFFFFFFFu}));

  const auto generators = LoadPage<TGeneratorPage>(&synthIo, gen);
  EXPECT_EQ(generators->GetValue64(0), -5);
  EXPECT_EQ(generators->GetValue64(1), 1LL << 40);

  EXPECT_EQ(LoadPage<TIndexRootPage>(&synthIo, irt)->GetCount(), 2u);

  ASSERT_FALSE(blob.dataPages.empty());
  for (size_t i = 0; i < blob.dataPages.size(); ++i) {
    const auto page = LoadPage<TBlobPage>(&synthIo, blob.dataPages[i]);
    EXPECT_EQ(page->GetLeadPage(), blob.leadPage);
    EXPECT_EQ(page->GetSequence(), i);
  }
  EXPECT_TRUE(log.lines.empty());
}

// --- Garbled pages -----------------------------------------------------------------------------

TEST_F(Pages, GarbledImagesNeverCrashAnyClass) {
  // The seed is fixed, so each run produces the same images and a failing round can be repeated.
  std::mt19937 random(20240611);
  const std::vector<PageClass> classes = AllClasses();
  // The sizes gather around the minimums of the classes, such as 15, 16 and 17 or 79 and 80, and
  // include an empty image, so both refused and just accepted lengths occur.
  const size_t sizes[] = {0, 1, 15, 16, 17, 24, 31, 36, 40, 79, 80, 100, 256, 1024};
  const uint16_t odses[] = {kOds8, kOds10, kOdsFirebird2, kOds11, 15};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> image(sizes[random() % std::size(sizes)]);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    // Small counts now and then, so that decoding gets past the counts into the arrays.
    if (image.size() >= 32 && random() % 2) image[22] = image[24] = image[18] = static_cast<uint8_t>(random() % 8);
    // Byte 31 is the high byte of the index page length at 30. Clearing it keeps the length below
    // 256, which lets the node walk end inside the larger images now and then.
    if (image.size() >= 32 && random() % 2) image[31] = 0;
    FakePageIO garbledIo(odses[random() % std::size(odses)]);
    for (const PageClass& cls : classes) {
      // ReadError and ConvertError are the accepted outcomes. Any other exception leaves the loop
      // and fails the test. One throw ends the work on this class for the round, so the steps
      // after it are skipped.
      try {
        auto page = cls.decode(&garbledIo, 1, image);
        (void)page->TestFlag(static_cast<uint8_t>(random()));
        if (auto* dp = dynamic_cast<TDataPage*>(page.get())) {
          // The checked slots give bytes of the image only, never more slots than fit.
          const ByteSpan all = dp->Image().Bytes();
          EXPECT_LE(dp->GetSlotCount(), dp->GetSlotCheck().fitting);
          // The loop goes one past the slot count on purpose, because that index has to give an
          // empty span as well.
          for (size_t i = 0; i <= dp->GetSlotCount(); ++i) {
            const ByteSpan bytes = dp->GetSlotBytes(i);
            if (bytes.empty()) continue;
            // Record bytes must start behind the array of the slots read and end within the image,
            // so a span can overlap neither the slot entries nor memory outside the page.
            EXPECT_GE(bytes.data(), all.data() + SlotArrayEnd(dp->GetSlotCount()));
            EXPECT_LE(bytes.data() + bytes.size(), all.data() + all.size());
          }
          // This comes after the checked slots because GetSlot throws when the declared count
          // overruns the image, and that would skip the checks above.
          for (size_t i = 0; i <= dp->GetCount(); ++i) (void)dp->GetSlot(i);
        } else if (auto* sb = dynamic_cast<TSmallBlobsPage*>(page.get())) {
          for (size_t i = 0; i <= sb->GetCount(); ++i) (void)sb->GetSlot(i);
        } else if (auto* tip = dynamic_cast<TTransactionPage*>(page.get())) {
          (void)tip->GetItem(tip->GetCapacity());
        } else if (auto* gen = dynamic_cast<TGeneratorPage*>(page.get())) {
          (void)gen->GetValue64(static_cast<uint32_t>(random() % 200));
        } else if (auto* blob = dynamic_cast<TBlobPage*>(page.get())) {
          (void)blob->GetData();
        } else if (auto* hp = dynamic_cast<THeaderPage*>(page.get())) {
          (void)hp->GetDialect();
        }
        // Saving sends the decoded fields back through the write road, including lists cut short
        // by the image end. Transaction pages do not get this far, as asking for the item at their
        // capacity throws first.
        page->Save();
      } catch (const ReadError&) {
      } catch (const ConvertError&) {  // a pointer-page entry of 2^31 or more on write back
      }
    }
  }
}

}  // namespace
