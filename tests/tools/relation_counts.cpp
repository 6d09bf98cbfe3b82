// Counts the rows the engine reads from one database file, per user relation, as the export reads
// them: normal records only, with the ODS version given by name (as picked in "Choose ODS") and the
// page size the engine proposes. One line per relation: "<name> <rows>". The acceptance script
// compares these figures with the target's count(*).
//
//   relation_counts <database file> "<ODS entry>"

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uHighestDBStructure.h"
#include "file/uGDBFile.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;

namespace {

// Answers "Choose ODS" with the given entry and "Set Page size" with what it proposes.
class AnsweringUi : public IEngineUi {
public:
  explicit AnsweringUi(std::string ods) : ods_(std::move(ods)) {}
  void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
    std::cerr << "message: " << text << "\n";
  }
  std::optional<std::string> ChooseOds(const std::string&, const std::vector<std::string>&, int) override {
    return ods_;
  }
  std::optional<std::string> ChoosePageSize(const std::string&, const std::vector<std::string>& entries,
                                            int selected) override {
    if (selected < 0 || static_cast<size_t>(selected) >= entries.size()) return std::nullopt;
    return entries[static_cast<size_t>(selected)];
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  void OpenFolder(const std::string&) override {}
  std::string BrowseForFolder(const std::string&, const std::string&, const std::string&) override { return {}; }
  bool DeleteToTrash(const std::string&) override { return false; }

private:
  std::string ods_;
};

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: relation_counts <database file> \"<ODS entry>\"\n";
    return 2;
  }
  AnsweringUi ui(argv[2]);
  // The engine's own null log and host stay in place: only the answers to its questions matter here.
  ScopedEngineServices services(nullptr, nullptr, &ui);
  try {
    std::vector<std::unique_ptr<TGDBFile>> volumes;
    bool ask = true;
    TODSPair pair;
    volumes.push_back(std::make_unique<TGDBFile>(argv[1], ask, pair, FileOpenMode::ReadShared));
    TLowestDBStructure lowest(std::move(volumes), 0.0, 0.0, false);
    THighestDBStructure s(&lowest);
    const int32_t first = s.GetMinUserRelationId();
    std::map<int32_t, std::string> relations;
    // The relations the extractor's relation list shows: user tables of RDB$RELATIONS (views,
    // external and temporary tables keep no rows in the file and are not listed)...
    for (const auto* r : s.GetRelationsHelper().Records())
      if (r->GetRelationID() >= first && r->GetRelationType() <= 0)
        relations.try_emplace(r->GetRelationID(), Trimmed(r->GetRelationName()));
    // ...and every relation with data pages, listed or not (one that no record lists as a table, or
    // that has no name, gets the name the relation list gives it).
    const TDatapagesLists& lists = lowest.GetDatapagesLists();
    for (size_t i = 0; i < lists.Count(); ++i) {
      int32_t rel = 0;
      (void)lists.GetByIndex(i, rel);
      if (rel >= first) relations.try_emplace(rel);
    }
    for (auto& [rel, name] : relations)
      if (name.empty()) name = "unknown_name_" + std::to_string(rel);
    for (const auto& [rel, name] : relations) {
      TTableExtractor& t = s.GetTableExtractor(rel, kRecordKindNormal);
      long long rows = 0;
      for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
        int64_t pageNo = -1;
        int32_t sequence = -1;
        bool ok = false;
        try {
          ok = t.GotoPage(i, pageNo, sequence);
        } catch (const std::exception&) {
          continue;
        }
        if (pageNo < 0) break;
        while (ok) {
          if (t.CurrentRecord() == nullptr) break;
          ++rows;
          ok = t.Next();
        }
      }
      std::cout << name << " " << rows << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "raised: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
