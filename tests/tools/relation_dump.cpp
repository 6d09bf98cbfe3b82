// Writes everything the engine reads from one database file as plain text, so that two builds of
// the engine can be compared byte by byte: the relation and column lists, every row of every user
// relation (under the normal filter and with deleted records and old versions), each column's class,
// NULL state and text, blob contents as a length and a checksum, generator values, the index DDL,
// the blob files of the extraction of all blobs, and the log lines of every stage.
//
//   relation_dump <database file> <output file>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "uHighestDBStructure.h"
#if __has_include("rows/uTableExtractor.h")
#include "rows/uTableExtractor.h"
#include "file/uGDBFile.h"
#else  // engine sources of one flat folder
#include "uTableExtractor.h"
#include "uGDBFile.h"
#endif

using namespace tolvenik;

namespace {

// Log lines go into the same stream as the dump, so each one stands among the output of the stage
// that caused it, and a change in the order of messages shows up in a comparison. The stream is
// held by reference and must outlive the log.
class DumpLog : public IEngineLog {
public:
  explicit DumpLog(std::ostream& out) : out_(out) {}
  void Error(const std::string& t) override { Line("Error", t); }
  void Warning(const std::string& t) override { Line("Warning", t); }
  void Info(const std::string& t) override { Line("Info", t); }
  void DebugInfo(const std::string& t) override { Line("DebugInfo", t); }
  void ExportError(const std::string& t) override { Line("ExportError", t); }
  void ExportWarning(const std::string& t) override { Line("ExportWarning", t); }
  void ExportInfo(const std::string& t) override { Line("ExportInfo", t); }

private:
  void Line(const char* level, const std::string& text) {
    // Temporary folder names differ from run to run.
    std::string t = text;
    // The empty check is needed: find("") matches at position 0 and replacing nothing would insert
    // the marker forever. With the root "/tmp/relation_dump.41", the text
    // "/tmp/relation_dump.41/a.bin" becomes "<tmp>/a.bin"; the loop repeats until no occurrence is
    // left.
    if (!tempRoot.empty())
      for (size_t at; (at = t.find(tempRoot)) != std::string::npos;) t.replace(at, tempRoot.size(), "<tmp>");
    out_ << "log " << level << ": " << t << "\n";
  }
  std::ostream& out_;

public:
  // Set after construction; while it is empty, lines are written unchanged.
  std::string tempRoot;
};

// Answers each question with Cancel or no, so a run never waits for a person, and writes the ODS,
// page size and yes/no questions into the dump, where a build that asks something different stands
// out.
class RecordingUi : public IEngineUi {
public:
  explicit RecordingUi(std::ostream& out) : out_(out) {}
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon) override {
    out_ << "message [" << caption << "] " << text << "\n";
  }
  std::optional<std::string> ChooseOds(const std::string&, const std::vector<std::string>&, int) override {
    out_ << "asked: ODS\n";
    return std::nullopt;
  }
  std::optional<std::string> ChoosePageSize(const std::string&, const std::vector<std::string>&, int) override {
    out_ << "asked: page size\n";
    return std::nullopt;
  }
  bool AskYesNo(const std::string& text, const std::string&) override {
    out_ << "asked: " << text << "\n";
    return false;
  }
  void OpenFolder(const std::string&) override { out_ << "opened the output folder\n"; }
  std::string BrowseForFolder(const std::string&, const std::string&, const std::string&) override { return {}; }
  bool DeleteToTrash(const std::string&) override { return false; }

private:
  std::ostream& out_;
};

// Folds the bytes in one at a time, so their order counts; the unsigned product wraps modulo 2^64.
// With size 0 the data pointer is not read and the start value comes back. Dumps are comparable
// only if both were made with the same constants.
uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Zero padding gives a fixed width of 16 digits, for example 255 becomes 00000000000000ff; the
// 17th byte holds the terminator.
std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Walks the relation's data pages by index and writes the records that pass the filter. Nothing is
// caught here, so an exception ends the whole dump in main's handler, not just this relation.
void DumpRows(THighestDBStructure& s, int32_t rel, int filter, std::ostream& out) {
  TTableExtractor& t = s.GetTableExtractor(rel, filter);
  out << "rows of relation " << rel << " filter " << filter << ": " << t.DataPageCount() << " data pages\n";
  std::string text;
  // Page indexes run from 1 up to and including DataPageCount().
  for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    if (!t.GotoPage(i, pageNo, sequence)) {
      out << " page index " << i << ": no rows\n";
      continue;
    }
    out << " page " << pageNo << " sequence " << sequence << "\n";
    // GotoPage has already placed the extractor on the page's first record, so the record is
    // written before Next() is called; calling Next() first would lose one row per page.
    do {
      TDataRecord* r = t.CurrentRecord();
      if (!r) break;
      // A record may have no header; it then shows flags 0 and format -1.
      const TRecordHeader* h = r->GetHeader();
      out << "  slot " << r->GetSlotIndex() << " flags " << (h ? h->GetFlags() : 0) << " format "
          << (h ? static_cast<int>(h->GetFormat()) : -1) << " unreadable " << r->UnreadableCount() << ":";
      // Columns also count from 1, with FieldCount() included.
      for (size_t c = 1; c <= r->FieldCount(); ++c) {
        TAbstractDataField* f = r->Field(c);
        out << " | " << f->ClassName() << (f->IsNull() ? " NULL" : "");
        if (auto* blob = dynamic_cast<TBLOBDataField*>(f)) {
          const TMemStream& m = blob->GetContents();
          out << " blob " << blob->GetBlobId().relationId << ":" << blob->GetBlobId().blobNumber << " " << m.Size()
              << " bytes " << Hex(Fnv1a(m.Bytes().data(), m.Size()));
          continue;
        }
        // The class name and NULL state are already written at this point; an unavailable or
        // deleted column gets no text after them.
        if (dynamic_cast<TUnavailableDataField*>(f) || f->IsDeleted()) continue;
        r->FieldAsString(c, text);
        out << " " << text;
      }
      out << "\n";
    } while (t.Next());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: relation_dump <database file> <output file>\n";
    return 2;
  }
  // Binary mode keeps line ends untranslated. The stream is declared before the log and the user
  // interface, which refer to it, and so is destroyed after them.
  std::ofstream out(argv[2], std::ios::binary);
  DumpLog log(out);
  RecordingUi ui(out);
  ScopedEngineServices services(&log, nullptr, &ui);  // the default host: no progress, options off
  // The process id keeps simultaneous runs out of each other's folder.
  const std::filesystem::path temp =
      std::filesystem::temp_directory_path() / ("relation_dump." + std::to_string(::getpid()));
  log.tempRoot = temp.string();
  try {
    out << "== open\n";
    std::vector<std::unique_ptr<TGDBFile>> volumes;
    bool ask = false;
    TODSPair pair;
    volumes.push_back(std::make_unique<TGDBFile>(argv[1], ask, pair, FileOpenMode::ReadShared));
    TLowestDBStructure lowest(std::move(volumes), 0.0, 0.0, false);
    THighestDBStructure s(&lowest);

    out << "== lists\n";
    const auto& fields = s.GetRelationFieldsList();
    for (const auto& f : fields)
      out << "field " << f.relationId << " " << f.relationName << " #" << f.fieldId << " pos " << f.fieldPosition << " "
          << f.fieldName << " type " << f.fieldType << " len " << f.fieldLength << " scale " << f.fieldScale << " sub "
          << f.fieldSubType << " source " << f.fieldSource << "\n";
    const int32_t first = s.GetMinUserRelationId();
    // Keyed by id, so relations are dumped in ascending order whatever order the engine lists them
    // in.
    std::map<int32_t, std::string> relations;
    for (const auto* r : s.GetRelationsHelper().Records())
      if (r->GetRelationID() >= first) relations[r->GetRelationID()] = r->GetRelationName();
    const TDatapagesLists& lists = lowest.GetDatapagesLists();
    for (size_t i = 0; i < lists.Count(); ++i) {
      int32_t rel = 0;
      (void)lists.GetByIndex(i, rel);
      // try_emplace leaves a name found above untouched and adds an empty one for a relation known
      // only by its data pages, so its rows are dumped too.
      if (rel >= first) relations.try_emplace(rel);
    }
    for (const auto& [rel, name] : relations) out << "relation " << rel << " " << name << "\n";

    out << "== generators\n";
    std::vector<TGeneratorValue> gens;
    (void)s.FillGenerators(gens);
    for (const auto& g : gens) out << "generator " << g.name << " " << g.value << "\n";

    out << "== index DDL\n";
    std::vector<std::string> ddl;
    s.ExtractIndicesDDL(ddl, true);
    for (const auto& line : ddl) out << line << "\n";

    out << "== rows\n";
    for (const auto& [rel, name] : relations) {
      DumpRows(s, rel, kRecordKindNormal, out);
      // The second pass repeats the normal rows among the deleted ones and old versions, which
      // also shows how the wider filter orders them.
      DumpRows(s, rel, kRecordKindNormal | kRecordKindDeleted | kRecordKindOldVersion, out);
    }

    out << "== all blobs\n";
    std::filesystem::create_directories(temp);
    TStopFlag stop{false};
    const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(temp.string(), stop);
    out << "counts " << counts.inlineBlobs << " " << counts.externalBlobs << " " << counts.lostBlobs << "\n";
    // Directory iteration has no defined order; the set sorts the paths so that equal extractions
    // give equal dumps.
    std::set<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp))
      if (e.is_regular_file()) files.insert(e.path());
    for (const auto& p : files) {
      std::ifstream in(p, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      out << "blob file " << std::filesystem::relative(p, temp).string() << " " << bytes.size() << " bytes "
          << Hex(Fnv1a(bytes.data(), bytes.size())) << "\n";
    }
  } catch (const std::exception& e) {
    // The failure becomes a line of the dump after whatever was already written, and the exit code
    // stays 0; only wrong usage returns 2.
    out << "raised: " << e.what() << "\n";
  }
  std::error_code ec;
  // Placed after the handler so the folder also goes when a stage raised; the error_code form
  // reports a failed removal without throwing.
  std::filesystem::remove_all(temp, ec);
  return 0;
}
