// The parameter sink against the private Firebird 3 server: values bound through it by an INSERT
// read back exactly. Exact numerics at their limits, dates at both ends of the calendar and before
// 1899-12-30, WIN1251 text (also text whose bytes happen to be valid UTF-8) through a UTF8
// attachment, OCTETS bytes unchanged, and a value with a byte WIN1251 does not define still
// inserted. The stored bytes are read on an attachment without a character set, so that the server
// hands them over as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "TestServer.h"
#include "TestTargetDatabases.h"
#include "uFbAttachment.h"
#include "uFbParameterSink.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik {
namespace {

using fbclient::TFbAttachment;
using fbclient::TFbStatement;
using fbclient::TFbTransaction;

constexpr int kWin1251 = fbclient::kCharsetWin1251;
constexpr double kLastUnitOfDay = 863999999.0 / 864000000.0;  // 23:59:59.9999 as a fraction of the day

// Column order of the target table and of the INSERT's parameters.
enum Column { kId, kNumeric, kDecimal, kDate, kTime, kStamp, kChar, kVarchar, kBlob, kOctets, kUtf8, kColumnCount };

constexpr const char* kCreateTable =
    "create table T (ID integer not null primary key, N numeric(18,4), D decimal(9,2), DT date, TM time,"
    " TS timestamp, C char(10) character set WIN1251, V varchar(20) character set WIN1251,"
    " B blob sub_type 1 character set WIN1251, O varchar(20) character set OCTETS,"
    " U varchar(20) character set UTF8)";
constexpr const char* kInsert = "insert into T values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
    out += ' ';
  }
  return out;
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

ByteSpan Span(const std::string& bytes) { return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}; }

class ParameterSinkServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    path_ = MakeDatabase("sink", 3, "NONE");
    RunStatements(path_, {kCreateTable});
  }
  void TearDown() override { DropCreated(); }

  // Binds one row through a sink on an attachment in the given charset and inserts it; the sink's
  // count of converted texts.
  std::int64_t Insert(const std::string& charset, const TTextTarget& target, const std::function<void(IParameterSink&)>& bind) {
    fbclient::TFbConnectParams params = Client(path_);
    params.charset = charset;
    TFbAttachment db = TFbAttachment::Attach(params);
    TFbTransaction transaction(db);
    TFbStatement insert(transaction, kInsert);
    TFbParameterSink sink(insert, target);
    for (int i = 0; i < kColumnCount; ++i) sink.SetNull(i, true);
    bind(sink);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected(), 1);
    transaction.Commit();
    return sink.ConvertedTexts();
  }

  // The row's columns as the server stores them, read with `read` on an attachment without a charset.
  void ReadRow(int id, const std::function<void(TFbStatement&)>& read) {
    TFbAttachment db = TFbAttachment::Attach(Client(path_));
    TFbTransaction transaction(db);
    TFbStatement select(transaction, "select * from T where ID = " + std::to_string(id));
    select.Execute();
    ASSERT_TRUE(select.Fetch()) << "row " << id << " was not inserted";
    read(select);
  }

  static TTextTarget Utf8Target() { return TTextTarget{true, fbclient::kCharsetUtf8, "CP1252"}; }

  std::string path_;
};

TEST_F(ParameterSinkServer, NumbersAndDatesAtTheirLimitsReadBackExactly) {
  struct Case {
    int id;
    const char* numeric;
    const char* decimal;
    std::int64_t numericStored;  // at scale -4
    std::int64_t decimalStored;  // at scale -2
    double date, time, stamp;
    fbclient::TFbDate dateRead;
    fbclient::TFbTime timeRead;
    fbclient::TFbTimestamp stampRead;
  };
  const Case cases[] = {
      {1, "-922337203685477.5808", "-21474836.48", INT64_MIN, -2147483648, -693593.0, kLastUnitOfDay,
       2958465.0 + kLastUnitOfDay, {1, 1, 1}, {23, 59, 59, 9999}, {{9999, 12, 31}, {23, 59, 59, 9999}}},
      {2, "922337203685477.5807", "21474836.47", INT64_MAX, 2147483647, 2958465.0, 0.0, -693593.0, {9999, 12, 31},
       {0, 0, 0, 0}, {{1, 1, 1}, {0, 0, 0, 0}}},
      {3, "-0.05", "70.0", -500, 7000, -15018.0, 0.5, -1.25, {1858, 11, 17}, {12, 0, 0, 0},
       {{1899, 12, 29}, {6, 0, 0, 0}}},
      {4, "123.45", "-0.05", 1234500, -5, -1.0, 0.25, -1.0 - kLastUnitOfDay, {1899, 12, 29}, {6, 0, 0, 0},
       {{1899, 12, 29}, {23, 59, 59, 9999}}},
      // More decimals than the column keeps: the server rounds them away, half away from zero.
      {5, "1.23456", "-1.235", 12346, -124, 0.0, 0.0, 0.0, {1899, 12, 30}, {0, 0, 0, 0}, {{1899, 12, 30}, {0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.id));
    Insert("UTF8", Utf8Target(), [&](IParameterSink& sink) {
      sink.SetInt32(kId, c.id);
      sink.SetVariantText(kNumeric, c.numeric);
      sink.SetVariantText(kDecimal, c.decimal);
      sink.SetDate(kDate, c.date);
      sink.SetTime(kTime, c.time);
      sink.SetDateTime(kStamp, c.stamp);
    });
    ReadRow(c.id, [&](TFbStatement& row) {
      EXPECT_EQ(row.GetInt64(kNumeric, -4), c.numericStored);
      EXPECT_EQ(row.GetInt64(kDecimal, -2), c.decimalStored);
      EXPECT_EQ(row.GetDate(kDate), c.dateRead);
      EXPECT_EQ(row.GetTime(kTime), c.timeRead);
      EXPECT_EQ(row.GetTimestamp(kStamp), c.stampRead);
    });
  }
}

TEST_F(ParameterSinkServer, Win1251TextOnAUtf8AttachmentIsStoredAsItsOwnBytes) {
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";               // "Привет" in WIN1251
  const std::string looksUtf8 = "\xD0\x9F\xD1\x80";                     // "РџСЂ" in WIN1251, "Пр" as UTF-8
  const std::string blob = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!";  // "Привет, мир!"
  const std::string octets = std::string("\x00\xFF\x98\xC3(", 5);
  const std::int64_t converted = Insert("UTF8", Utf8Target(), [&](IParameterSink& sink) {
    sink.SetInt32(kId, 1);
    sink.SetAnsiText(kChar, privet, kWin1251);
    sink.SetUtf8Text(kVarchar, looksUtf8, kWin1251);  // as the engine gives well-formed UTF-8
    sink.SetBlob(kBlob, Span(blob), 1, kWin1251);
    sink.SetAnsiText(kOctets, octets, fbclient::kCharsetOctets);
    sink.SetAnsiText(kUtf8, privet, kWin1251);
  });
  EXPECT_EQ(converted, 4);
  ReadRow(1, [&](TFbStatement& row) {
    EXPECT_EQ(Hex(TrimRight(row.GetText(kChar))), Hex(privet));
    EXPECT_EQ(Hex(row.GetText(kVarchar)), Hex(looksUtf8));
    EXPECT_EQ(Hex(row.GetBlob(kBlob)), Hex(blob));
    EXPECT_EQ(Hex(row.GetText(kOctets)), Hex(octets));
    EXPECT_EQ(row.GetText(kUtf8), "Привет");
  });
}

// 0x98 has no character in WIN1251: the row goes in with "?" in its place (U+FFFD in a UTF8 column
// would fit, but not in the WIN1251 columns a salvaged table most often keeps).
TEST_F(ParameterSinkServer, ByteWin1251DoesNotDefineStillInsertsTheRow) {
  const std::string undefined = "a\x98" "b\xCF";
  Insert("UTF8", Utf8Target(), [&](IParameterSink& sink) {
    sink.SetInt32(kId, 1);
    sink.SetAnsiText(kVarchar, undefined, kWin1251);
    sink.SetAnsiText(kChar, undefined, kWin1251);
    sink.SetBlob(kBlob, Span(undefined), 1, kWin1251);
    sink.SetAnsiText(kUtf8, undefined, kWin1251);
  });
  ReadRow(1, [&](TFbStatement& row) {
    EXPECT_EQ(Hex(row.GetText(kVarchar)), Hex("a?b\xCF"));
    EXPECT_EQ(Hex(TrimRight(row.GetText(kChar))), Hex("a?b\xCF"));
    EXPECT_EQ(Hex(row.GetBlob(kBlob)), Hex("a?b\xCF"));
    EXPECT_EQ(row.GetText(kUtf8), "a?bП");
  });
}

TEST_F(ParameterSinkServer, Win1251AttachmentPassesTheBytes) {
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
  const std::int64_t converted = Insert("WIN1251", TTextTarget{false, kWin1251, "CP1251"}, [&](IParameterSink& sink) {
    sink.SetInt32(kId, 1);
    sink.SetAnsiText(kChar, privet, kWin1251);
    sink.SetAnsiText(kVarchar, privet, 0);  // a column without a charset: the attachment's
    sink.SetBlob(kBlob, Span(privet), 1, kWin1251);
    sink.SetAnsiText(kUtf8, privet, kWin1251);
  });
  EXPECT_EQ(converted, 0);
  ReadRow(1, [&](TFbStatement& row) {
    EXPECT_EQ(Hex(TrimRight(row.GetText(kChar))), Hex(privet));
    EXPECT_EQ(Hex(row.GetText(kVarchar)), Hex(privet));
    EXPECT_EQ(Hex(row.GetBlob(kBlob)), Hex(privet));
    EXPECT_EQ(row.GetText(kUtf8), "Привет");
  });
}

}  // namespace
}  // namespace tolvenik
