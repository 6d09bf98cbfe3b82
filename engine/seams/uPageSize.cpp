/*
 * Runs the page-size question: Prepare sets the label and the preselected entry, then Execute
 * passes them with the list to the user interface and turns the answer into a number. Call Prepare
 * first, as the label is empty until then.
 */
#include "seams/uPageSize.h"

#include "seams/uEngineInterfaces.h"
#include "base/uODSVersions.h"

namespace tolvenik {

TfrmPageSize::TfrmPageSize() {
  for (uint32_t size : kValidPageSizes) entries_.push_back(std::to_string(size));
}

void TfrmPageSize::Prepare(uint32_t size, bool askFlag) {
  if (IsValidPageSize(size) && askFlag) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i] == std::to_string(size)) selectedIndex_ = static_cast<int>(i);
    label_ = "It is marked that database has \r\n" + std::to_string(size) +
             " bytes page-size\r\nConfirm this value or choose another one.";
  } else {
    selectedIndex_ = 0;
    label_ = "It seems that file is not valid database\r\nor header page is corrupted.\r\nPlease enter page size manually!";
  }
}

uint32_t TfrmPageSize::Execute() {
  const auto chosen = EngineUi().ChoosePageSize(label_, entries_, selectedIndex_);
  if (!chosen) return 0;
  // Compares texts instead of parsing, so an answer outside the list gives 0, just like Cancel.
  for (uint32_t size : kValidPageSizes)
    if (std::to_string(size) == *chosen) return size;
  return 0;
}

}  // namespace tolvenik
