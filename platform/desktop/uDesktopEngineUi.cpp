#include "uDesktopEngineUi.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>
#include <string_view>

#include "uPageSize.h"
#include "uPrompts.h"
#include "uTextCodec.h"

namespace tolvenik::desktop {

namespace fs = std::filesystem;

namespace {

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// * matches any run of bytes, ? one character (one byte, or one UTF-8 sequence), any other byte
// itself; case counts, as it does for the file system.
bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      ++n;
      while (n < name.size() && IsUtf8Continuation(name[n])) ++n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsGone(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return status.type() == fs::file_type::not_found;
}

// A folder that exists afterwards; one made here is closed to other users.
bool EnsurePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::create_directories(folder, ec) && !ec)
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return fs::is_directory(folder, ec);
}

// The user's home trash, set up before Qt is asked to use it: when Qt cannot set it up itself it
// still reports success but leaves the entry in "files" under the current folder. False when there
// is no usable home trash; the entry is then deleted instead.
bool HomeTrashReady() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) return false;
  const fs::path trash = fs::path(ToFileName(data)) / "Trash";
  return EnsurePrivateFolder(fs::path(ToFileName(data))) && EnsurePrivateFolder(trash) &&
         EnsurePrivateFolder(trash / "files") && EnsurePrivateFolder(trash / "info");
}

// One entry to the trash, or deleted where the trash refuses it. A symbolic link is removed itself.
bool RemoveEntry(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return false;
  if (fs::is_symlink(status)) return fs::remove(path, ec) && !ec;
  if (HomeTrashReady() && QFile::moveToTrash(FromFileName(path.string()))) return IsGone(path);
  if (fs::is_directory(status))
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
  return !ec && IsGone(path);
}

bool RemoveMatchingFiles(const fs::path& folder, const std::string& pattern) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  std::vector<fs::path> matching;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code statusError;
    if (it->symlink_status(statusError).type() != fs::file_type::regular) continue;
    if (MatchesWildcard(it->path().filename().string(), pattern)) matching.push_back(it->path());
  }
  if (ec) return false;
  bool all = true;
  for (const auto& file : matching) {
    // Checked again right before: an entry replaced by a link or a folder meanwhile is left alone.
    std::error_code statusError;
    if (fs::symlink_status(file, statusError).type() != fs::file_type::regular) {
      all = false;
      continue;
    }
    all = RemoveEntry(file) && all;
  }
  return all;
}

}  // namespace

TDesktopEngineUi::TDesktopEngineUi(TfmODSSelector* odsSelector, QWidget* owner)
    : odsSelector_(odsSelector), owner_(owner) {}

void TDesktopEngineUi::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
  Prompts().ShowMessage(owner_, FromAnsi(text), FromAnsi(caption), icon);
}

std::optional<std::string> TDesktopEngineUi::ChooseOds(const std::string& label, const std::vector<std::string>& entries,
                                                       int selectedIndex) {
  std::optional<int> chosen;
  if (odsSelector_) {
    chosen = odsSelector_->Choose(label, entries, selectedIndex);
  } else {
    QPointer<TfmODSSelector> window = new TfmODSSelector(owner_);
    chosen = window->Choose(label, entries, selectedIndex);
    delete window.data();
  }
  if (!chosen || *chosen < 0 || static_cast<size_t>(*chosen) >= entries.size()) return std::nullopt;
  return entries[static_cast<size_t>(*chosen)];
}

std::optional<std::string> TDesktopEngineUi::ChoosePageSize(const std::string& label,
                                                            const std::vector<std::string>& entries,
                                                            int selectedIndex) {
  QPointer<TfrmPageSize> window = new TfrmPageSize(owner_);
  const std::optional<int> chosen = window->Choose(label, entries, selectedIndex);
  delete window.data();
  if (!chosen || *chosen < 0 || static_cast<size_t>(*chosen) >= entries.size()) return std::nullopt;
  return entries[static_cast<size_t>(*chosen)];
}

bool TDesktopEngineUi::AskYesNo(const std::string& text, const std::string& caption) {
  return Prompts().AskYesNo(owner_, FromAnsi(text), FromAnsi(caption));
}

void TDesktopEngineUi::OpenFolder(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(FromFileName(path)));
}

std::string TDesktopEngineUi::BrowseForFolder(const std::string& title, const std::string& initialFolder,
                                              const std::string& /*rootFolder*/) {
  return ToFileName(Prompts().PickFolder(owner_, FromAnsi(title), FromFileName(initialFolder)));
}

bool TDesktopEngineUi::DeleteToTrash(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();  // the entry, not what it leads to
  if (trimmed.empty()) return false;
  const fs::path target(trimmed);
  const std::string last = target.filename().string();
  if (last.find_first_of("*?") == std::string::npos) return RemoveEntry(target);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return RemoveMatchingFiles(folder, last);
}

}  // namespace tolvenik::desktop
