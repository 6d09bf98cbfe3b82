/*
 * Turns the known ODS pairs into a list of labels with the no-choice entry at the end, preselects
 * the pair read from the file, and maps the label the user picks back to its pair.
 */
#include "seams/ufmODSSelector.h"

#include "seams/uEngineInterfaces.h"

namespace tolvenik {

TfmODSSelector::TfmODSSelector() {
  for (const auto& known : kKnownODSPairs) entries_.emplace_back(known.label);
  entries_.emplace_back(kNoODSChoice);
  selectedIndex_ = static_cast<int>(entries_.size()) - 1;
  cbODSChange();
}

bool TfmODSSelector::IsRealChoice(const std::vector<std::string>& entries, int index) {
  return index >= 0 && index < static_cast<int>(entries.size()) && entries[static_cast<size_t>(index)] != kNoODSChoice;
}

void TfmODSSelector::cbODSChange() { okEnabled_ = IsRealChoice(entries_, selectedIndex_); }

void TfmODSSelector::Prepare(uint16_t minor, uint16_t major) {
  label_ = "ODS version for this database set as " + std::to_string(major) + "." + std::to_string(minor) +
           "\r\nYou can choose desired ODS version from the list below";
  // The index found is used on entries_ unchanged, so the labels must keep the order of
  // kKnownODSPairs. An unknown pair selects the last entry, which leaves OK disabled.
  const auto known = FindKnownODS({major, minor});
  selectedIndex_ = known ? static_cast<int>(*known) : static_cast<int>(entries_.size()) - 1;
  cbODSChange();
}

TODSPair TfmODSSelector::Execute(uint16_t minor, uint16_t major) {
  Prepare(minor, major);
  const auto chosen = EngineUi().ChooseOds(label_, entries_, selectedIndex_);
  if (!chosen) throw SilentAbort();
  for (const auto& known : kKnownODSPairs)
    if (known.label == *chosen) return known.pair;
  return {};
}

}  // namespace tolvenik
