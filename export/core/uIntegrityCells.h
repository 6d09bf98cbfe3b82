#pragma once
// How the integrity views show a store row: the words a cell's stored code stands for, the row's
// colour and font style, a cell's hint, and which per-row commands the row's pop-up offers with
// which captions. No widgets: the views paint and build menus from these.

#include <string>

#include "uStoreDataSets.h"

namespace tolvenik {

// The text a failed check of an external function leaves in a store row's messages, in any case.
inline constexpr const char* kUdfNotFoundText = "Module name or entrypoint could not be found.";
inline constexpr const char* kUdfNotFoundPrefix = "External UDF not found! ";

// A value as its field's text: empty for NULL, decimal for an integer.
[[nodiscard]] std::string StoreValueText(const TStoreValue& value);

enum class TCellColour { Normal, Red, Fuchsia };

struct TIntegrityCellLook {
  std::string text;
  TCellColour colour = TCellColour::Normal;  // red: the last switch failed; fuchsia: an external function is missing
  bool italic = false;                       // inactive in the target
  bool bold = false;                         // switched off by this program
};

// The cell of a row and a column (field names compared without regard to case); an empty look when
// the rows are closed or the row does not exist.
[[nodiscard]] TIntegrityCellLook IntegrityCellLook(const TStoreDataSet& dataSet, int row, const std::string& field);
// The cell's hint: the field's text; a foreign key's temporary index by its name.
[[nodiscard]] std::string IntegrityCellHint(const TStoreDataSet& dataSet, int row, const std::string& field);

// The per-row commands of an integrity pop-up.
enum class TIntegrityCommand { Deactivate, Activate, Count, Delete, Emulate, RemoveEmulation, Copy };
inline constexpr int kIntegrityCommandCount = 7;

struct TIntegrityMenuItem {
  bool visible = false;  // shown and enabled
  std::string caption;
};

struct TIntegrityMenu {
  TIntegrityMenuItem items[kIntegrityCommandCount];
  [[nodiscard]] const TIntegrityMenuItem& Item(TIntegrityCommand command) const {
    return items[static_cast<int>(command)];
  }
};

// The pop-up for the row (every item hidden, with its bare caption, when there is no row): copy
// always; count and delete except for triggers and stored procedures, for indexes only of a unique
// one; for foreign keys emulate or remove the temporary index; deactivate an active row, activate
// a deactivated one, neither for a row found inactive.
[[nodiscard]] TIntegrityMenu IntegrityMenuFor(const TStoreDataSet& dataSet, int row);

}  // namespace tolvenik
