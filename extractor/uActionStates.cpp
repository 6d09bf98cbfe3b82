/*
 * Works out which named actions are enabled and what the main window's caption says. Both
 * functions depend on their arguments alone and keep nothing, so a caller has to ask again after
 * the source or the target changes.
 */
#include "uActionStates.h"

namespace tolvenik::extractor {

std::map<std::string, bool> ComputeActionStates(const TActionInputs& in) {
  const bool exportReady = in.sourceOpen && in.relationListFilled && in.targetConnected;
  // While this is false, even acDisconnect is off, connected or not.
  const bool targetAllowed = in.sourceOpen || in.allowTargetBeforeSource;
  std::map<std::string, bool> states = {
      {"acWizard", true},
      {"acAbout", true},
      {"acExit", true},
      {"acOpenSingleFileDB", !in.sourceOpen},
      {"acOpenMultiFileDB", !in.sourceOpen},
      {"acCloseDB", in.sourceOpen},
      {"acExtractCurrent", exportReady},
      {"acExtractAll", exportReady},
      {"acExportStructure", exportReady},
      {"acUpdateGenerators", in.sourceOpen && in.targetConnected},
      {"acConnecttoDB", targetAllowed && !in.targetConnected},
      {"acCreateNewDB", targetAllowed && !in.targetConnected},
      {"acDisconnect", targetAllowed && in.targetConnected},
      {"acRunScript", targetAllowed && in.targetConnected},
      {"acRefreshSequences", targetAllowed && in.targetConnected},
  };
  // These six need an open source only, so the target's state does not matter to them.
  for (const char* name : {"acExtractAllBlobs", "acExtractRDBFormats", "acExtractGenerators", "acExtractAllMetadata",
                           "acExtractAndUse", "acUseExtMetadata"})
    states[name] = in.sourceOpen;
  return states;
}

std::string MainCaption(const std::string& applicationTitle, bool sourceOpen, const std::string& firstFileName,
                        const std::string& targetPath) {
  if (!sourceOpen) return applicationTitle;
  std::string destination = "[no database connected]";
  if (!targetPath.empty()) {
    // "server:/path/file.fdb" shows "server:/.../"file.fdb"": the prefix is what precedes the path.
    const size_t slash = targetPath.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    const size_t colon = targetPath.find(':');
    // The colon counts only before the last slash: "/data/a:b.fdb" has its colon in the file name
    // and gets no prefix, while "C:\data\a.fdb" keeps "C:".
    const std::string prefix = colon != std::string::npos && (slash == std::string::npos || colon < slash)
                                   ? targetPath.substr(0, colon + 1)
                                   : std::string();
    destination = prefix + "/.../\"" + file + "\"";
  }
  return "Source: \"" + firstFileName + "\" Destination: " + destination;
}

}  // namespace tolvenik::extractor
