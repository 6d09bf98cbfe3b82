#pragma once
// The target-database data module: the connection to the database the salvaged structure and
// data are exported into, and the stop flag of the long actions.

#include "seams/uEngineInterfaces.h"

namespace tolvenik {

class TdmData {
public:
  TdmData() = default;
  TdmData(const TdmData&) = delete;
  TdmData& operator=(const TdmData&) = delete;

  // Set by the please-wait window's "Terminate"; long actions poll it between items.
  TStopFlag Terminated{false};

  // True while a target database is connected.
  [[nodiscard]] bool IsConnected() const { return false; }
};

}  // namespace tolvenik
