#pragma once
// Folders and files of the system: the program's own path, the user's folders, the folder of
// extracted blob files, and thin wrappers over file and folder queries.
//
// Folder texts use "/" as the path delimiter. The functions report failure by their result (empty
// text, 0, false) and raise nothing.

#include <chrono>
#include <cstdint>
#include <string>

namespace tolvenik {

enum class SpecialFolder {
  RoamingAppData,  // $XDG_DATA_HOME, else ~/.local/share
  Temp,            // the temporary folder
  Desktop,         // $XDG_DESKTOP_DIR, else ~/Desktop
};

// Full path of the running program file; empty when the query fails.
[[nodiscard]] std::string GetModuleName();

// Path of a special folder without a trailing delimiter; empty when the system gives none.
[[nodiscard]] std::string GetSpecialFolder(SpecialFolder folder);

// The roaming application-data folder (the temporary folder when there is none) + "/" + the
// program file's name without extension + "/".
[[nodiscard]] std::string GetUserDataFolder();

// The folder of extracted blob files: the temporary folder + "/Extracted_BLOB-<user id>/". The
// temporary folder is shared by all users here, so the folder carries the user's id.
[[nodiscard]] std::string GetExtractedBlobFolder();

// The extracted-blob folder of the run: empty until InitExtractedBlobFolder sets it (to
// GetExtractedBlobFolder() when folder is empty), creating it with all missing parents. The folder
// is used only when it is private: a real folder (not a link) owned by this user that no one else
// may enter. A folder made by someone else in the shared temporary folder, or a link planted
// there, is refused: the run then has no blob folder and false is returned.
// ClearExtractedBlobFolder empties it again at the end of the run.
[[nodiscard]] const std::string& ExtractedBlobFolder();
bool InitExtractedBlobFolder(const std::string& folder = {});
// True when the folder is a real folder of this user that no one else may enter (an own folder
// that others may enter is closed to them first).
[[nodiscard]] bool IsPrivateFolder(const std::string& folder);
void ClearExtractedBlobFolder();

// Deletes a folder, or every file a wildcard pattern matches, silently to the trash where the
// system allows (through the user interface seam). True when the delete succeeded.
bool DeleteFolder(const std::string& path);

// True when the folder holds no file and no sub-folder; a folder that cannot be listed counts as
// empty.
[[nodiscard]] bool IsFolderEmpty(const std::string& folder);

// The folder picker; empty on Cancel.
[[nodiscard]] std::string BrowseForFolder(const std::string& title, const std::string& initialFolder,
                                          const std::string& rootFolder);

// Last-write time of a folder (or file); the zero time point (the epoch) when it does not exist.
[[nodiscard]] std::chrono::system_clock::time_point GetFolderDate(const std::string& folder);

// Size of a file in bytes; 0 when it does not exist or is not a regular file.
[[nodiscard]] int64_t GetFileSizeByName(const std::string& file);

}  // namespace tolvenik
