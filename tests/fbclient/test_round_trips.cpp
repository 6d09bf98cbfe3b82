// Values through the server and back: each type bound into a column of its own database, committed,
// selected and read back equal. Boundary values of each type, NULL of each type, text in several
// character sets, blobs empty and of 1 MiB, and a blob read with a limit.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "FbTestServer.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik::fbclient::test {
namespace {

// Inserts one row through bind into "t (v)" and reads it back with check.
void InsertAndReadBack(TFbAttachment& db, const std::function<void(TFbStatement&)>& bind,
                       const std::function<void(const TFbStatement&)>& check) {
  {
    // The block ends the writing statement and transaction before the reading ones start, so the
    // value checked comes from committed data.
    TFbTransaction tr(db);
    TFbStatement insert(tr, "insert into t (v) values (?)");
    // A failed ASSERT returns from this helper only, which is why it must return void; the calling
    // test goes on.
    ASSERT_EQ(insert.ParamCount(), 1);
    bind(insert);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected(), 1);
    tr.Commit();
  }
  // Started after the commit, so the new row is visible to it.
  TFbTransaction tr(db, {.read_only = true, .isolation = TFbIsolation::ReadCommitted});
  TFbStatement select(tr, "select v from t");
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  check(select);
  // Exactly one row is expected, so the table must be empty before the call; a second call on the
  // same table would fail here.
  EXPECT_FALSE(select.Fetch());
}

struct ValueCase {
  const char* name;
  const char* column;
  // Binds parameter 0; the matching check reads column 0 of the fetched row.
  std::function<void(TFbStatement&)> bind;
  std::function<void(const TFbStatement&)> check;
};

class ServerRoundTrip : public ServerTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ServerRoundTrip, TheValueReadsBackEqual) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, std::string("create table t (v ") + GetParam().column + ")");
  // A NULL stops the lambda before check runs, so a lost value is reported as NULL and not as a
  // wrong number.
  InsertAndReadBack(db, GetParam().bind, [](const TFbStatement& row) {
    ASSERT_FALSE(row.IsNull(0));
    GetParam().check(row);
  });
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Scales are powers of ten: -35 with scale -1 is -3.5, which reads back as -350 with scale -2. The
// lambdas capture by copy because they run long after this function has returned.
ValueCase Exact(const char* name, const char* column, std::int64_t value, int scale, std::int64_t read, int read_scale) {
  return {name, column, [=](TFbStatement& s) { s.SetInt64(0, value, scale); },
          [=](const TFbStatement& r) { EXPECT_EQ(r.GetInt64(0, read_scale), read); }};
}

// The integer cases sit at the edges of their storage: -2147483 in numeric(9,3) is stored as
// -2147483000, just inside 32 bits. Float is compared with 1.1f widened to double, because the
// double 1.1 is a different number.
INSTANTIATE_TEST_SUITE_P(
    Types, ServerRoundTrip,
    ::testing::Values(
        Exact("BigintMin", "bigint", kMin, 0, kMin, 0), Exact("BigintMax", "bigint", kMax, 0, kMax, 0),
        Exact("Numeric18_4", "numeric(18,4)", 123456789012345678, -4, 123456789012345678, -4),
        // The value's scale is converted to the column's: 327.67 given with two decimals, -3.5 with one.
        Exact("ScaledSmallint", "numeric(4,2)", 32767, -2, 32767, -2),
        Exact("ScaledSmallintFromOtherScale", "numeric(4,2)", -35, -1, -350, -2),
        Exact("ScaledInteger", "numeric(9,3)", -2147483, 0, -2147483000, -3),
        Exact("ScaledIntegerMax", "decimal(9,2)", 2147483647, -2, 2147483647, -2),
        ValueCase{"Float", "float", [](TFbStatement& s) { s.SetFloat(0, 1.1f); },
                  [](const TFbStatement& r) { EXPECT_EQ(r.GetDouble(0), static_cast<double>(1.1f)); }},
        ValueCase{"Double", "double precision", [](TFbStatement& s) { s.SetDouble(0, -1.2345678901234567e300); },
                  [](const TFbStatement& r) { EXPECT_EQ(r.GetDouble(0), -1.2345678901234567e300); }},
        ValueCase{"DateFirst", "date", [](TFbStatement& s) { s.SetDate(0, {1, 1, 1}); },
                  [](const TFbStatement& r) { EXPECT_EQ(r.GetDate(0), (TFbDate{1, 1, 1})); }},
        ValueCase{"DateLast", "date", [](TFbStatement& s) { s.SetDate(0, {9999, 12, 31}); },
                  [](const TFbStatement& r) { EXPECT_EQ(r.GetDate(0), (TFbDate{9999, 12, 31})); }},
        ValueCase{"TimeLast", "time", [](TFbStatement& s) { s.SetTime(0, {23, 59, 59, 9999}); },
                  [](const TFbStatement& r) { EXPECT_EQ(r.GetTime(0), (TFbTime{23, 59, 59, 9999})); }},
        ValueCase{"Timestamp", "timestamp", [](TFbStatement& s) { s.SetTimestamp(0, {{2024, 2, 29}, {12, 34, 56, 789}}); },
                  [](const TFbStatement& r) {
                    // The extra parentheses keep the commas inside the braces from splitting the
                    // macro's arguments.
                    EXPECT_EQ(r.GetTimestamp(0), (TFbTimestamp{{2024, 2, 29}, {12, 34, 56, 789}}));
                  }},
        ValueCase{"BooleanTrue", "boolean", [](TFbStatement& s) { s.SetBoolean(0, true); },
                  [](const TFbStatement& r) { EXPECT_TRUE(r.GetBoolean(0)); }},
        ValueCase{"BooleanFalse", "boolean", [](TFbStatement& s) { s.SetBoolean(0, false); },
                  [](const TFbStatement& r) { EXPECT_FALSE(r.GetBoolean(0)); }}),
    [](const auto& info) { return std::string(info.param.name); });

class ServerNullRoundTrip : public ServerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ServerNullRoundTrip, NullReadsBackAsNull) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, std::string("create table t (v ") + GetParam() + ")");
  // Calls the helper directly, without the NULL guard that ServerRoundTrip puts before its check.
  InsertAndReadBack(db, [](TFbStatement& s) { s.SetNull(0); }, [](const TFbStatement& r) { EXPECT_TRUE(r.IsNull(0)); });
}

INSTANTIATE_TEST_SUITE_P(Types, ServerNullRoundTrip,
                         ::testing::Values("smallint", "integer", "bigint", "numeric(18,4)", "float", "double precision",
                                           "date", "time", "timestamp", "boolean", "varchar(10)", "char(3)",
                                           "blob sub_type text", "blob sub_type binary"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "numeric(18,4)" becomes "numeric_18_4_". Two column types that differ
                           // only in punctuation would clash.
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

struct TextCase {
  const char* name;
  const char* attachment_charset;
  const char* column;
  // The raw bytes to bind, encoded in bound_charset, which may differ from the character sets of
  // both the column and the attachment.
  std::string bound;
  int bound_charset;
  std::string read;  // in the attachment's character set
};

class ServerTextRoundTrip : public ServerTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ServerTextRoundTrip, TheBytesReadBackInTheAttachmentsCharacterSet) {
  const TextCase& c = GetParam();
  // Creates the database only; the test then attaches again with the case's own character set,
  // which decides the encoding of the text read back.
  CreateDatabase();
  TFbAttachment db = TFbAttachment::Attach(Params(LastDatabase(), c.attachment_charset));
  RunSql(db, std::string("create table t (v ") + c.column + ")");
  InsertAndReadBack(db, [&](TFbStatement& s) { s.SetText(0, c.bound, c.bound_charset); },
                    [&](const TFbStatement& r) { EXPECT_EQ(r.GetText(0), c.read); });
}

const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет"
// The same six letters in one byte each, against two bytes each in UTF-8.
const std::string kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
// The literal is split after \x9F because the next letter, e, is a hex digit and would be taken
// into the escape. This string must stay below kPrivetUtf8, which has to be initialised first.
const std::string kGruesseUtf8 = "Gr\xC3\xBC\xC3\x9F" "e, " + kPrivetUtf8;

INSTANTIATE_TEST_SUITE_P(
    Charsets, ServerTextRoundTrip,
    ::testing::Values(
        TextCase{"Utf8Column", "UTF8", "varchar(40) character set utf8", kGruesseUtf8, kCharsetUtf8, kGruesseUtf8},
        TextCase{"Win1251Column", "WIN1251", "varchar(40) character set win1251", kPrivet1251, kCharsetWin1251, kPrivet1251},
        TextCase{"NoneColumn", "NONE", "varchar(40) character set none", "\x01\x80\xFF raw", kCharsetNone, "\x01\x80\xFF raw"},
        // The bound text's own character set is declared: the server transliterates from it.
        TextCase{"Win1251TextIntoUtf8Column", "UTF8", "varchar(40) character set utf8", kPrivet1251, kCharsetWin1251,
                 kPrivetUtf8},
        TextCase{"Utf8TextIntoWin1251Column", "WIN1251", "varchar(40) character set win1251", kPrivetUtf8, kCharsetUtf8,
                 kPrivet1251},
        TextCase{"EmptyText", "UTF8", "varchar(40) character set utf8", "", kCharsetUtf8, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlobCase {
  const char* name;
  const char* column;
  bool text;
  std::size_t size;
};

// Returns exactly size bytes, the same on each run: valid UTF-8 lines for text, pseudo-random
// bytes for binary. Size 0 gives an empty string.
std::string BlobContent(bool text, std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  if (text) {
    while (bytes.size() < size) bytes += kGruesseUtf8 + "\n";
    // Cut back to a whole character.
    while (bytes.size() > size) bytes.pop_back();
    while (!bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 0x80) != 0) bytes.pop_back();
    // Spaces replace what the loop above removed, which is the whole run of non-ASCII bytes at the
    // end. For 1 MiB, 47662 lines of 22 bytes leave 12 bytes of the next line; its last three are
    // non-ASCII, so they go and three spaces take their place.
    bytes.resize(size, ' ');
  } else {
    // A xorshift generator with a fixed seed. The seed must not be zero, since zero would yield
    // only zeros, and the type must stay 32-bit unsigned so that the left shifts drop their high
    // bits. The first byte produced is 0x63.
    std::uint32_t x = 2463534242U;
    for (std::size_t i = 0; i < size; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes += static_cast<char>(x & 0xFF);
    }
  }
  return bytes;
}

class ServerBlobRoundTrip : public ServerTest, public ::testing::WithParamInterface<BlobCase> {};

TEST_P(ServerBlobRoundTrip, TheContentReadsBackEqual) {
  const BlobCase& c = GetParam();
  const std::string content = BlobContent(c.text, c.size);
  // Makes sure the generator kept to the requested size before the server is involved.
  ASSERT_EQ(content.size(), c.size);
  TFbAttachment db = CreateDatabase();
  RunSql(db, std::string("create table t (v ") + c.column + ")");
  InsertAndReadBack(
      db,
      [&](TFbStatement& s) {
        // Text declares its character set on the way in, while binary content goes in as plain
        // bytes.
        if (c.text) s.SetText(0, content, kCharsetUtf8);
        else s.SetBlob(0, content);
      },
      [&](const TFbStatement& r) {
        const std::string read = c.text ? r.GetText(0) : r.GetBlob(0);
        EXPECT_EQ(read.size(), content.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of up to 1
        // MiB; the size check above gives the first hint.
        EXPECT_TRUE(read == content);
      });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ServerBlobRoundTrip,
                         ::testing::Values(BlobCase{"TextEmpty", "blob sub_type text character set utf8", true, 0},
                                           BlobCase{"Text1MiB", "blob sub_type text character set utf8", true, 1 << 20},
                                           BlobCase{"BinaryEmpty", "blob sub_type binary", false, 0},
                                           BlobCase{"Binary1MiB", "blob sub_type binary", false, 1 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// A blob read with a limit: read whole up to the limit, refused with a TFbError that names the limit
// once it is passed; the row can be read again afterwards.
TEST_F(ServerTest, ABlobReadStopsAtItsLimit) {
  // A segment's length is a 16-bit number, at most 65535, so this content cannot fit in one.
  constexpr std::size_t kSize = 100000;  // several segments
  const std::string content = BlobContent(false, kSize);
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v blob sub_type binary)");
  InsertAndReadBack(db, [&](TFbStatement& s) { s.SetBlob(0, content); }, [&](const TFbStatement& r) {
    struct LimitCase {
      std::size_t limit;
      bool read;
    };
    // The limit is inclusive: 100000 bytes pass a limit of 100000 and are refused at 99999. A
    // limit of 0 means no bytes allowed, not unlimited. The refusals come last, so each follows
    // other reads of the same row.
    for (const LimitCase c : {LimitCase{kSize, true}, LimitCase{kSize + 1, true}, LimitCase{kSize - 1, false},
                              LimitCase{1000, false}, LimitCase{0, false}}) {
      // Adds the limit to any failure message, since all the cases share the same lines.
      SCOPED_TRACE(c.limit);
      if (c.read) {
        EXPECT_TRUE(r.GetBlob(0, c.limit) == content);
        continue;
      }
      try {
        (void)r.GetBlob(0, c.limit);
        // Records the failure without returning, so the remaining limits are still tried.
        ADD_FAILURE() << "no error raised";
      } catch (const TFbError& e) {
        EXPECT_NE(std::string(e.what()).find("the blob is longer than the limit of " + std::to_string(c.limit) + " bytes"),
                  std::string::npos)
            << e.what();
      }
    }
    // With no limit given the whole blob is read, which also shows that the refused reads left the
    // row usable.
    EXPECT_TRUE(r.GetBlob(0) == content);
  });
}

}  // namespace
}  // namespace tolvenik::fbclient::test
