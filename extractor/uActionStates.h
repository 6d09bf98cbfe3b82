#pragma once
// Which of the main window's commands are enabled, by the state of the source and the target, and
// the window's caption. Without a window.

#include <map>
#include <string>

namespace tolvenik::extractor {

struct TActionInputs {
  bool sourceOpen = false;
  bool relationListFilled = false;  // the relation list is open and not empty
  bool targetConnected = false;
  bool allowTargetBeforeSource = false;  // "Allow connect to destination database before corrupted"
};

// Action name ("acOpenSingleFileDB", ...) to enabled, for every command the state decides.
[[nodiscard]] std::map<std::string, bool> ComputeActionStates(const TActionInputs& in);

// The window caption: the application title while no source is open; else "Source: " with the first
// volume's name in double quotes, a blank and the destination: the target path as its prefix (server
// part), "/.../" and its file name in double quotes, or "[no database connected]".
[[nodiscard]] std::string MainCaption(const std::string& applicationTitle, bool sourceOpen,
                                      const std::string& firstFileName, const std::string& targetPath);

}  // namespace tolvenik::extractor
