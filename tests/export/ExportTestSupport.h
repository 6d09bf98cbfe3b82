#pragma once
// What the export's server tests share: a synthetic source database whose relations have named
// columns, record formats and rows (written with the builders of tests/support, opened with the
// engine), row images put together byte by byte, and a fixture that records the engine's log and
// host, connects the data module to a target database of the private server and reads that target
// back through an attachment of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "SynthLargeTable.h"
#include "SynthSystem.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "uData.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uHighestDBStructure.h"
#include "uTableExport.h"

namespace tolvenik::test {

// Column types of the record formats (dtype).
inline constexpr uint8_t kDText = 1, kDVarying = 3, kDShort = 8, kDLong = 9, kDDate = 14, kDTimestamp = 16, kDBlob = 17,
                         kDInt64 = 19;
inline constexpr uint16_t kWin1251 = 52, kUtf8Id = 4;

// A row's data image: the NULL bitmap in the first four bytes, the values at their offsets.
class RowImage {
public:
  explicit RowImage(std::size_t size) : bytes_(size, 0) {}
  RowImage& Int(std::size_t at, std::int64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return *this;
  }
  RowImage& Chars(std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    return *this;
  }
  // CHAR(width): the text padded with blanks.
  RowImage& Char(std::size_t at, const std::string& text, std::size_t width) {
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), width, ' ');
    return Chars(at, text);
  }
  RowImage& Varying(std::size_t at, const std::string& text) {
    return Int(at, static_cast<std::int64_t>(text.size()), 2).Chars(at + 2, text);
  }
  RowImage& Null(int column) {
    bytes_[static_cast<std::size_t>(column) / 8] |= static_cast<uint8_t>(1u << (column % 8));
    return *this;
  }
  [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

// A column of a source relation as RDB$RELATION_FIELDS names it.
struct SourceColumn {
  std::string name;
  int16_t fieldId;
};

struct SourceRelation {
  uint16_t id;
  std::string name;
  std::vector<SourceColumn> columns;  // the columns of the newest format, in field-id order
};

// A Firebird 2.5 source database: its relations' names and columns in the system relations, their
// formats and their rows. It has an empty data page but no record of RDB$DATABASE, so its default charset is unknown
// and the engine says so with one Error line each time it is asked.
class SynthSource {
public:
  static constexpr const char* kNoDatabaseRecord = "Found no records in RDB$DATABASE!";
  static constexpr uint16_t kDatabaseRelation = 1;

  explicit SynthSource(const std::vector<SourceRelation>& relations) {
    namespace sl = synth::system_layout;
    std::vector<std::vector<uint8_t>> relationImages, fieldImages{synth::FieldsRecordImage("DOM", 8, 4)}, columnImages;
    for (const SourceRelation& r : relations) {
      relationImages.push_back(synth::SynthLargeTable::RelationsImage(r.id, r.name, false, 1));
      for (const SourceColumn& c : r.columns)
        columnImages.push_back(synth::RelationFieldsRecordImage(r.name, c.name, "DOM", c.fieldId, c.fieldId));
    }
    AddRecords(synth::layout::kRdbRelationsId, relationImages);
    AddRecords(sl::kFieldsRelation, fieldImages);
    AddRecords(sl::kRelationFieldsRelation, columnImages);
    formats_ = db_.AddDataPage(sl::kFormatsRelation, 0);
    db_.AddDataPage(kDatabaseRelation, 0);  // RDB$DATABASE, without its record
  }

  void Format(uint16_t relation, uint16_t format, const std::vector<synth::FieldDescriptor>& fields) {
    synth::AddFormat(db_, formats_, relation, format, fields);
  }
  uint32_t DataPage(uint16_t relation, uint32_t sequence) { return db_.AddDataPage(relation, sequence); }
  void Row(uint32_t page, const RowImage& image, uint8_t format = 1) {
    db_.AddRecord(page, {.format = format, .data = image.Bytes()});
  }
  // A text blob on the page; its number for the row that points at it.
  uint32_t Blob(uint32_t page, const std::string& text) {
    const auto ref =
        db_.AddBlobRecord(page, {.level = 0, .segments = {std::vector<uint8_t>(text.begin(), text.end())}});
    return db_.BlobNumber(ref.record);
  }

  // The engine's structure over the file as it now stands.
  THighestDBStructure& Open() {
    highest_.reset();
    lowest_ = OpenSynth(db_, dir_, "source" + std::to_string(++opened_) + ".fdb");
    highest_ = std::make_unique<THighestDBStructure>(lowest_.get());
    (void)highest_->GetRelationFieldsList();  // read once, as the program does when it opens a file
    return *highest_;
  }

private:
  void AddRecords(uint16_t relation, const std::vector<std::vector<uint8_t>>& images) {
    const uint32_t page = db_.AddDataPage(relation, 0);
    for (const auto& image : images) db_.AddRecord(page, {.data = image});
  }

  synth::SynthDb db_;
  uint32_t formats_ = 0;
  TempDir dir_;
  int opened_ = 0;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> highest_;
};

// A recording log that also calls a hook on each Export Error line: the one moment a test can act
// (count rows from elsewhere, ask for a stop) while a relation is being exported.
class HookedLog : public RecordingLog {
public:
  void ExportError(const std::string& text) override {
    RecordingLog::ExportError(text);
    if (onExportError) onExportError(text);
  }
  std::function<void(const std::string&)> onExportError;
};

// A summary line with its duration written as "<t>", so that it can be compared whole.
inline std::string WithoutDuration(const std::string& text) {
  static const std::regex duration(" has been added in (?:[0-9]+(?:d|h|m|s|ms) )+;");
  return std::regex_replace(text, duration, " has been added in <t>;");
}

class ExportServerFixture : public ::testing::Test, protected TargetDatabases {
protected:
  void SetUp() override { TOLVENIK_REQUIRE_SERVER(server_); }

  void TearDown() override {
    data_.Disconnect();
    if (server_) DropCreatedNoPasswordIn(log.lines);
  }

  // A new target database made by the statements, with the data module connected to it.
  std::string Target(const std::string& stem, const std::vector<std::string>& statements, int dialect = 3,
                     const std::string& charset = "UTF8") {
    const std::string path = MakeDatabase(stem, dialect, charset);
    RunStatements(path, statements, dialect);
    TTargetParams params = TargetParams(path, dialect);
    data_.ExportDataBase().Connect(params);
    return path;
  }

  std::int64_t Count(const std::string& path, const std::string& table) {
    const auto rows = Rows(path, "select count(*) from " + table);
    return rows.empty() ? -1 : std::stoll(rows.front());
  }

  // The log lines of the given levels in order, "Level: text", summaries without their durations.
  [[nodiscard]] std::vector<std::string> LinesOf(const std::vector<std::string>& levels) const {
    std::vector<std::string> out;
    for (const LogLine& line : log.lines)
      if (std::find(levels.begin(), levels.end(), line.level) != levels.end())
        out.push_back(line.level + ": " + WithoutDuration(line.text));
    return out;
  }
  [[nodiscard]] std::vector<std::string> ExportLines() const {
    return LinesOf({"ExportInfo", "ExportWarning", "ExportError", "Warning"});
  }
  // Error lines but the one every open of a synthetic source writes.
  [[nodiscard]] std::vector<std::string> EngineErrors() const {
    std::vector<std::string> out;
    for (const std::string& text : log.Texts("Error"))
      if (text != SynthSource::kNoDatabaseRecord) out.push_back(text);
    return out;
  }

  HookedLog log;
  RecordingHost host;
  ScriptedUi ui;
  ScopedEngineServices services{&log, &host, &ui};
  TdmData data_;
};

}  // namespace tolvenik::test
