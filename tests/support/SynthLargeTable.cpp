/*
 * Writes a synthetic Firebird 2.5 database whose user relation can be decoded row by row, because
 * the records describing its format are written too. WriteFile first gives each page a role and
 * repeats that plan while RDB$PAGES needs more data pages, since its size shifts the pages behind
 * it. The system pages are then built in memory in the planned order, and a single pass over the
 * roles streams them to disk along with the inventory, pointer and data pages. Row images and
 * descriptors share the same column offsets, so a changed column has to change in both.
 */
#include "SynthLargeTable.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "SynthPages.h"
#include "SynthSystem.h"
#include "base/uByteReader.h"

namespace tolvenik::synth {

using namespace layout;

using namespace pages;

namespace {

constexpr uint16_t kOdsMajor25 = 0x800B;
constexpr uint16_t kOdsMinor25 = 2;
constexpr uint16_t kFirstUserRelation = 128;
constexpr uint32_t kPipFirstPage = 1;
constexpr uint32_t kTipPage = 2;
constexpr uint32_t kFirstSystemPage = 3;
constexpr int16_t kPagesTypeTip = 3;
constexpr int16_t kPagesTypePointer = 4;
constexpr size_t kWriteBufferBytes = size_t{8} << 20;
constexpr char kBlank = ' ';
constexpr uint32_t kFillBitsPerEntry = 2;  // a pointer page's fill map below ODS 12
constexpr const char* kOwner = "SYSDBA";
// The columns of a Mixed row.
constexpr size_t kMixedId = 4;
constexpr size_t kMixedAmount = 8;
// The stored integer counts hundredths: 12345 reads as 123.45.
constexpr int8_t kMixedAmountScale = -2;
constexpr size_t kMixedDate = 12;
// Two 4-byte halves, the day at 16 and the time at 20, ending where the CHAR column starts at 24.
constexpr size_t kMixedTimestamp = 16;


// A CHAR column: the text, cut to its width, padded with blanks.
void PutChars(std::span<uint8_t> image, size_t offset, size_t width, const std::string& text) {
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset), width, static_cast<uint8_t>(kBlank));
  // Longer text is cut without a terminator; the caller must pass an offset and width that lie
  // within the image.
  std::copy_n(text.begin(), std::min(text.size(), width), image.begin() + static_cast<std::ptrdiff_t>(offset));
}


// A page inventory page on which every page of the file it covers is in use; the bits of the
// pages behind the file's end stay set (free).
void WriteFullPip(std::span<uint8_t> page, uint32_t pipPage, uint32_t total, const SynthOptions& o) {
  InitPage(page, PageType::PageInventory, o);
  std::fill(page.begin() + kPipBits, page.end(), uint8_t{0xFF});
  const uint32_t ppp = SynthDb::PagesPerPip(o.pageSize);
  // An inventory page behind the first sits just before the range it covers: with ppp pages per
  // inventory page, page ppp - 1 gives ppp / ppp * ppp = ppp.
  const uint32_t first = pipPage == kPipFirstPage ? 0 : (pipPage + 1) / ppp * ppp;  // the first page it covers
  // If the inventory page is the last page of the file, first equals total, so used is 0 and all
  // bits stay free.
  const uint32_t used = std::min(total - first, ppp);
  // Whole bytes first, then the odd bits: with used = 19, two bytes become 0 and the loop clears
  // bits 0 to 2 of the third, leaving 0xF8.
  std::fill(page.begin() + kPipBits, page.begin() + kPipBits + used / 8, uint8_t{0});
  for (uint32_t b = used / 8 * 8; b < used; ++b) page[kPipBits + b / 8] &= static_cast<uint8_t>(~(1u << (b % 8)));
}



// The system pages of the plan: from page 3, RDB$PAGES' pointer page and its data pages (when it
// has any), then the pointer and data pages of RDB$RELATIONS and of RDB$FORMATS.
struct SystemPlan {
  uint32_t pagesData = 0;  // RDB$PAGES' data pages, from page 4
  uint32_t relationsPointer = 0;
  uint32_t relationsData = 0;
  uint32_t formatsPointer = 0;
  uint32_t formatsData = 0;
  uint32_t firstUser = 0;
  explicit SystemPlan(uint32_t pagesDataPages) : pagesData(pagesDataPages) {
    // Without RDB$PAGES this is page 3 and the user relation starts at 7; with two data pages it
    // is 3 + 1 + 2 = 6 and the user relation starts at 10.
    relationsPointer = kFirstSystemPage + (pagesData > 0 ? 1 + pagesData : 0);
    relationsData = relationsPointer + 1;
    formatsPointer = relationsData + 1;
    formatsData = formatsPointer + 1;
    firstUser = formatsData + 1;
  }
  [[nodiscard]] uint32_t MinPages() const { return firstUser + 2; }  // a pointer page and a data page of the relation
};

// The system pages of the plan, built page by page with the builder.
SynthDb BuildSystemPages(const SynthOptions& options, const SystemPlan& plan, uint16_t relation,
                         const std::string& relationName, SynthRowKind kind) {
  SynthDb db(options);
  // One below the next transaction, so the records belong to a transaction already started; 0 and
  // 1 both give 0 instead of wrapping.
  const uint32_t transaction = options.nextTransaction > 1 ? options.nextTransaction - 1 : 0;
  // The builder hands out page numbers in call order, while pointer pages name their data pages
  // before those exist. This check turns any reordering of the calls below into an exception
  // instead of a file with wrong links.
  auto expect = [](uint32_t got, uint32_t want) {
    if (got != want) throw std::logic_error("SynthLargeTable: the system pages came out of order");
  };

  if (plan.pagesData > 0) {
    std::vector<uint32_t> pagesData;
    for (uint32_t i = 0; i < plan.pagesData; ++i) pagesData.push_back(kFirstSystemPage + 1 + i);
    expect(db.AddPointerPage(system_layout::kPagesRelation, 0, 0, pagesData), kFirstSystemPage);
    for (uint32_t i = 0; i < plan.pagesData; ++i) expect(db.AddDataPage(system_layout::kPagesRelation, i), pagesData[i]);
  }
  expect(db.AddPointerPage(kRdbRelationsId, 0, 0, {plan.relationsData}), plan.relationsPointer);
  expect(db.AddDataPage(kRdbRelationsId, 0), plan.relationsData);
  const struct {
    uint16_t id;
    const char* name;
    bool system;
  } relations[] = {{kRdbRelationsId, "RDB$RELATIONS", true}, {kRdbFormatsId, "RDB$FORMATS", true}};
  for (const auto& r : relations) {
    SynthRecord rec{.transaction = transaction, .format = 0};
    rec.data = SynthLargeTable::RelationsImage(r.id, r.name, r.system, 0);
    (void)db.AddRecord(plan.relationsData, rec);
  }
  SynthRecord user{.transaction = transaction, .format = 0};
  // Here the format number and row kind matter: they tie the relation to the RDB$FORMATS record
  // below and set its column count.
  user.data = SynthLargeTable::RelationsImage(relation, relationName, false, SynthLargeTable::kRowFormat, kind);
  (void)db.AddRecord(plan.relationsData, user);

  expect(db.AddPointerPage(kRdbFormatsId, 0, 0, {plan.formatsData}), plan.formatsPointer);
  expect(db.AddDataPage(kRdbFormatsId, 0), plan.formatsData);
  SynthBlob descriptors;
  descriptors.segments.push_back(SynthLargeTable::RowDescriptors(kind));
  // The blob goes in before the format record because that record stores the blob's number, which
  // is known only once the blob has its slot.
  const BlobRef blob = db.AddBlobRecord(plan.formatsData, descriptors);
  SynthRecord format{.transaction = transaction, .format = 0};
  format.data = SynthLargeTable::FormatsImage(relation, SynthLargeTable::kRowFormat, kRdbFormatsId,
                                              db.BlobNumber(blob.record));
  (void)db.AddRecord(plan.formatsData, format);
  // The user pages are planned from firstUser on, so the builder must end exactly there, with no
  // gap and no overlap.
  expect(db.PageCount(), plan.firstUser);
  return db;
}

// How many RDB$PAGES records fit on one of its data pages.
uint32_t PagesRecordsPerPage(const SynthOptions& options) {
  // Measured on a scratch database by adding sample rows until the page refuses one. The count
  // rises only after a successful add, so the refused row is not included.
  SynthDb db(options);
  const uint32_t data = AddPagesRelation(db);
  uint32_t n = 0;
  try {
    for (;; ++n) (void)AddPagesRecord(db, data, {.page = 1, .relation = 1, .sequence = 1, .type = 1});
  } catch (const std::length_error&) {
  }
  return n;
}

// Closes the file when an exception leaves WriteFile. The result of fclose is dropped here, so the
// successful path closes the file itself and checks it.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

uint16_t SynthLargeTable::ColumnCount(SynthRowKind kind) {
  // Must equal the number of descriptors RowDescriptors emits for the same kind; the extra 1 is
  // the CHAR column behind the integers.
  return kind == SynthRowKind::Mixed ? 5 : static_cast<uint16_t>(std::size(SynthDb::kLargeRecordIntegers) + 1);
}

std::vector<uint8_t> SynthLargeTable::RowDescriptors(SynthRowKind kind) {
  std::vector<uint8_t> blob;
  // Appends one descriptor; the order of the calls is the column order. Bytes not set here, such
  // as the flags, stay zero, and a scale of -2 is stored as the byte 0xFE.
  auto add = [&](uint8_t type, uint16_t length, size_t offset, int8_t scale = 0) {
    std::vector<uint8_t> d(kDscSize);
    d[kDscType] = type;
    d[kDscScale] = static_cast<uint8_t>(scale);
    Put<uint16_t>(d, kDscLength, length);
    Put<uint16_t>(d, kDscSubType, 0);
    Put<uint32_t>(d, kDscOffset, static_cast<uint32_t>(offset));
    blob.insert(blob.end(), d.begin(), d.end());
  };
  if (kind == SynthRowKind::Mixed) {
    add(kDTypeLong, kIntegerLength, kMixedId);
    add(kDTypeLong, kIntegerLength, kMixedAmount, kMixedAmountScale);
    add(kDTypeDate, kIntegerLength, kMixedDate);
    add(kDTypeTimestamp, kTimestampLength, kMixedTimestamp);
  } else {
    for (size_t offset : SynthDb::kLargeRecordIntegers) add(kDTypeLong, kIntegerLength, offset);
  }
  // Both kinds end with the same CHAR column at the same offset, so it is added once for either.
  add(kDTypeText, static_cast<uint16_t>(SynthDb::kLargeRecordCharLength), SynthDb::kLargeRecordChar);
  return blob;
}

std::vector<uint8_t> SynthLargeTable::RelationsImage(uint16_t relationId, const std::string& name, bool system,
                                                     uint16_t format, SynthRowKind kind) {
  std::vector<uint8_t> image(kRelF25ImageSize);
  // The columns flagged NULL keep the zero bytes the vector starts with; a column filled in later
  // also needs its bit removed from this mask.
  Put<uint32_t>(image, 0, kRelF25NullColumns);
  Put<int16_t>(image, kRelF25RelationId, static_cast<int16_t>(relationId));
  Put<int16_t>(image, kRelF25SystemFlag, system ? 1 : 0);
  Put<int16_t>(image, kRelF25DbkeyLength, 8);
  Put<int16_t>(image, kRelF25Format, static_cast<int16_t>(format));
  Put<int16_t>(image, kRelF25FieldId, system ? 0 : static_cast<int16_t>(ColumnCount(kind)));
  PutChars(image, kRelF25RelationName, kFbNameLength, name);
  PutChars(image, kRelF25OwnerName, kFbNameLength, kOwner);
  Put<int16_t>(image, kRelF25RelationType, 0);
  return image;
}

std::vector<uint8_t> SynthLargeTable::FormatsImage(uint16_t relationId, uint16_t format, uint32_t blobRelation,
                                                   uint32_t blobNumber) {
  // The NULL flags at offset 0 stay zero, which marks all columns of the record as present.
  std::vector<uint8_t> image(kFmtImageSize);
  Put<int16_t>(image, kFmtRelationId, static_cast<int16_t>(relationId));
  Put<int16_t>(image, kFmtFormat, static_cast<int16_t>(format));
  Put<uint32_t>(image, kFmtDescriptor + kBlobIdRelation, blobRelation);
  Put<uint32_t>(image, kFmtDescriptor + kBlobIdNumber, blobNumber);
  return image;
}

std::vector<uint8_t> SynthLargeTable::MixedRecordImage(uint64_t index) {
  std::vector<uint8_t> image(SynthDb::kLargeRecordSize);
  // Bit 2 is the third column, the date. Rows 9, 19, 29 and so on have it NULL, though the date
  // bytes are still written below.
  Put<uint32_t>(image, 0, index % 10 == 9 ? 1u << 2 : 0u);
  Put<int32_t>(image, kMixedId, static_cast<int32_t>(index));
  // The remainder lies in 0 to 2000000, so the shift centres it on zero. Row 9 gives 71271 -
  // 1000000 = -928729, read as -9287.29.
  Put<int32_t>(image, kMixedAmount, static_cast<int32_t>(index * 7919 % 2000001) - 1000000);
  Put<int32_t>(image, kMixedDate, kMixedFirstDay + static_cast<int32_t>(index % kMixedDays));
  // Seven rows in a row share a day: rows 0 to 6 get the first day, row 7 the next, so this column
  // moves differently from the date column.
  Put<int32_t>(image, kMixedTimestamp, kMixedFirstDay + static_cast<int32_t>(index / 7 % kMixedDays));
  // The modulus is one day in units of 1/10000 s; row 7 gives 95039, which is 9.5039 s after
  // midnight.
  Put<uint32_t>(image, kMixedTimestamp + 4, static_cast<uint32_t>(index * 13577 % 864000000));
  PutChars(image, SynthDb::kLargeRecordChar, SynthDb::kLargeRecordCharLength, "Row " + std::to_string(index));
  return image;
}

LargeFileStats SynthLargeTable::WriteFile(const std::string& path, uint64_t approxBytes, const SynthOptions& options,
                                          uint16_t relation, const std::string& relationName, SynthRowKind kind,
                                          bool listInPages) {
  if (options.odsMajor != kOdsMajor25 || options.odsMinor != kOdsMinor25)
    throw std::invalid_argument("SynthLargeTable: only ODS 0x800B.2 record images are written");
  if (relation < kFirstUserRelation) throw std::invalid_argument("SynthLargeTable: a user relation id is 128 or above");
  (void)SynthDb(options);  // checks the page size

  const uint32_t pageSize = options.pageSize;
  // As a server fills them: the entries leave room at the page's end for their fill map.
  const uint32_t perPointer =
      static_cast<uint32_t>((pageSize - kPpgEntries) * 8 / (kPpgEntrySize * 8 + kFillBitsPerEntry));
  // Record numbers are built from page sequence * records per page + slot, so a page with more
  // slots than that would collide with the next page's numbers.
  const uint32_t slotLimit = std::max<uint32_t>(1, SynthDb::RecordsPerPage(options));

  // The plan of the user relation's pages, as in WriteLargeFile: page inventory pages where due,
  // else a pointer page followed by up to perPointer data pages.
  enum : uint8_t { kRoleSystem, kRolePip, kRolePointer, kRoleData };
  std::vector<uint8_t> role;
  std::vector<uint32_t> pointerPages;
  uint32_t total = 0;
  auto planUserPages = [&](const SystemPlan& plan) {
    // The size is rounded down to whole pages, then raised to the minimum: 100000 bytes at 4096
    // per page give 24 pages, and 0 bytes give the smallest valid plan.
    const uint64_t wanted = std::max<uint64_t>(approxBytes / pageSize, plan.MinPages());
    if (wanted > UINT32_MAX) throw std::invalid_argument("SynthLargeTable: too many pages");
    total = static_cast<uint32_t>(wanted);
    // Can run several times, so roles and pointer pages from the previous attempt are replaced
    // here.
    role.assign(total, kRoleData);
    pointerPages.clear();
    std::fill_n(role.begin(), plan.firstUser, kRoleSystem);
    // Has to follow the fill above, which also marks page 1 as a system page.
    role[kPipFirstPage] = kRolePip;
    // Starting as if a pointer page were full makes the first free user page a pointer page.
    uint32_t sinceLastPointer = perPointer;
    for (uint32_t p = plan.firstUser; p < total; ++p) {
      // Tested first because inventory pages have fixed positions; they do not count towards the
      // data pages of the current pointer page.
      if (SynthDb::IsPipPosition(p, pageSize)) {
        role[p] = kRolePip;
      } else if (sinceLastPointer == perPointer) {
        role[p] = kRolePointer;
        pointerPages.push_back(p);
        sinceLastPointer = 0;
      } else {
        ++sinceLastPointer;
      }
    }
    if (pointerPages.empty()) throw std::logic_error("SynthLargeTable: no pointer page in the plan");
  };
  // RDB$PAGES lists the transaction inventory page and every pointer page but its own; its data
  // pages push the user pages back, which may add a pointer page: plan until its rows fit.
  SystemPlan plan(0);
  planUserPages(plan);
  if (listInPages) {
    const uint32_t perPage = PagesRecordsPerPage(options);
    // If a page held 100 rows and there were 150 pointer pages, 153 rows would be needed: one page
    // is too few, two are enough. The plan is redone before each test because the pointer count
    // can change with the shift.
    for (uint32_t dataPages = 1;; ++dataPages) {
      plan = SystemPlan(dataPages);
      planUserPages(plan);
      if (uint64_t{dataPages} * perPage >= 3 + pointerPages.size()) break;
    }
  }
  // Built only after the plan has settled, since the page numbers are stored inside these records.
  SynthDb system = BuildSystemPages(options, plan, relation, relationName, kind);
  if (listInPages) {
    std::vector<PagesRow> rows = {{.page = static_cast<int32_t>(kTipPage), .relation = 0, .sequence = 0, .type = kPagesTypeTip},
                                  {.page = static_cast<int32_t>(plan.relationsPointer), .relation = kRdbRelationsId, .sequence = 0, .type = kPagesTypePointer},
                                  {.page = static_cast<int32_t>(plan.formatsPointer), .relation = kRdbFormatsId, .sequence = 0, .type = kPagesTypePointer}};
    // The index is the pointer page's sequence within the relation and must match the sequence
    // written into the page itself further down.
    for (size_t i = 0; i < pointerPages.size(); ++i)
      rows.push_back({.page = static_cast<int32_t>(pointerPages[i]), .relation = static_cast<int16_t>(relation),
                      .sequence = static_cast<int32_t>(i), .type = kPagesTypePointer});
    uint32_t dataPage = kFirstSystemPage + 1;
    // A full page shows itself by length_error; the row then goes to the next page, and filling
    // continues from there. A second failure is not caught and ends the write.
    for (const PagesRow& row : rows) {
      try {
        (void)AddPagesRecord(system, dataPage, row);
      } catch (const std::length_error&) {
        (void)AddPagesRecord(system, ++dataPage, row);  // the plan made room for every row
      }
    }
  }

  LargeFileStats stats;
  stats.pages = total;
  stats.pointerPages = static_cast<uint32_t>(pointerPages.size());

  // Opened only after planning and the system pages have succeeded, because this mode empties an
  // existing file.
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot create " + path);
  const size_t pagesPerBuffer = std::max<size_t>(1, kWriteBufferBytes / pageSize);
  // Reused for each batch without being cleared, so whatever writes a page has to replace all
  // bytes left from an earlier one.
  std::vector<uint8_t> buffer(pagesPerBuffer * pageSize);
  size_t filled = 0;
  // Zero pages is a valid call: the last one has nothing to write when the file ends exactly on a
  // full buffer. Resetting the fill count is left to the caller.
  auto flush = [&](size_t pages) {
    const size_t size = pages * pageSize;
    if (size != 0 && std::fwrite(buffer.data(), 1, size, f.get()) != size) throw std::runtime_error("cannot write " + path);
  };

  // One record object serves all rows; only its data is replaced per row.
  SynthRecord header;
  header.transaction = options.nextTransaction > 1 ? options.nextTransaction - 1 : 0;
  header.format = kRowFormat;
  std::vector<uint32_t> entries;
  entries.reserve(perPointer);
  size_t nextPointerIndex = 0;
  uint32_t dataSequence = 0;
  uint64_t recordIndex = 0;

  for (uint32_t p = 0; p < total; ++p) {
    std::span<uint8_t> page(buffer.data() + filled * pageSize, pageSize);
    // Page 1 is written here and not copied from the builder, because it has to cover the whole
    // file and the builder holds just the system pages.
    if (role[p] == kRolePip) {
      WriteFullPip(page, p, total, options);
    } else if (role[p] == kRoleSystem) {
      const auto& image = system.Page(p);
      std::copy(image.begin(), image.end(), page.begin());
    } else if (role[p] == kRolePointer) {
      entries.clear();
      // Looks ahead to the next pointer page and skips inventory pages in between. The list is
      // empty if the pointer page is the last page of the file.
      for (uint32_t q = p + 1; q < total && role[q] != kRolePointer; ++q)
        if (role[q] == kRoleData) entries.push_back(q);
      const auto sequence = static_cast<uint32_t>(nextPointerIndex);
      // Links the pointer pages into a chain that ends with 0.
      const uint32_t next = nextPointerIndex + 1 < pointerPages.size() ? pointerPages[nextPointerIndex + 1] : 0;
      WritePointerPage(page, relation, sequence, next, entries, options);
      // Pointer pages before the last are full, so a data page's sequence divided by perPointer
      // gives its pointer page, and the remainder its entry there.
      dataSequence = sequence * perPointer;
      ++nextPointerIndex;
    } else {
      InitPage(page, PageType::Data, options);
      Put<uint32_t>(page, kDpgSequence, dataSequence++);
      Put<uint16_t>(page, kDpgRelation, relation);
      uint16_t count = 0;
      size_t freeEnd = pageSize;
      // Slots grow up from the page head while records grow down from the page end, until they
      // would meet or the slot limit is reached.
      while (count < slotLimit) {
        header.data = kind == SynthRowKind::Mixed ? MixedRecordImage(recordIndex) : SynthDb::LargeRecordImage(recordIndex);
        const std::vector<uint8_t> record = SynthDb::EncodeRecord(header);
        const size_t slotsEnd = kDpgSlots + kSlotSize * (size_t{count} + 1);
        // The first test keeps the unsigned subtraction in the second from wrapping. A row that
        // does not fit leaves recordIndex unchanged, so it is encoded again as the first row of
        // the next data page.
        if (slotsEnd > freeEnd || record.size() > freeEnd - slotsEnd) break;
        freeEnd -= record.size();
        std::copy(record.begin(), record.end(), page.begin() + static_cast<std::ptrdiff_t>(freeEnd));
        // A slot holds the record's offset from the page start, then its length.
        Put<uint16_t>(page, kDpgSlots + kSlotSize * count, static_cast<uint16_t>(freeEnd));
        Put<uint16_t>(page, kDpgSlots + kSlotSize * count + 2, static_cast<uint16_t>(record.size()));
        ++count;
        ++recordIndex;
      }
      Put<uint16_t>(page, kDpgCount, count);
      ++stats.dataPages;
    }
    if (++filled == pagesPerBuffer) {
      flush(filled);
      filled = 0;
    }
  }
  flush(filled);
  // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
  // Releasing the pointer first keeps the deleter from closing the file again.
  if (std::fclose(f.release()) != 0) throw std::runtime_error("cannot close " + path);
  stats.records = recordIndex;
  return stats;
}

}  // namespace tolvenik::synth
