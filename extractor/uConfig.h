#pragma once
// The monitoring agent's configuration file (aconfig.ini), read as the agent writes it.

#include <string>

namespace tolvenik::extractor {

// What the configuration's defaults take from the program's settings. The two passwords are held in
// memory only: never logged, shown or written.
struct TAgentConfigDefaults {
  std::string outputRootParent;  // the desktop folder that holds the agent's default output root
  std::string reportPassword = "tulipcat";
  std::string adminPassword = "plumtaver";
};

}  // namespace tolvenik::extractor
