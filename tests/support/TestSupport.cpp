/*
 * Gives tests the pieces they share: queries over recorded log lines, a user interface that
 * answers from queues filled beforehand, a table of real database files, and temporary directories
 * with whole-file reading and writing. Names from the file table are resolved against the test
 * data directory when a file is copied, so changes land on the copy and the source stays as it
 * was. The scripted dialogs record each call before they look for an answer, and an empty queue
 * acts as a cancelled dialog or a "no".
 */
#include "TestSupport.h"

#include <sstream>

#include "seams/uZtLogger2.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tolvenik::test {

std::vector<std::string> RecordingLog::Texts(const std::string& level) const {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.level == level) out.push_back(l.text);
  return out;
}

bool RecordingLog::Has(const std::string& level, const std::string& text) const {
  return std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) { return l.level == level && l.text == text; });
}

// Both the level and the part must match within one line. An empty part matches every line of that
// level, because find returns 0 for it.
bool RecordingLog::HasContaining(const std::string& level, const std::string& part) const {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const LogLine& l) { return l.level == level && l.text.find(part) != std::string::npos; });
}

size_t RecordingLog::Count(const std::string& level) const {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.level == level; }));
}

// Answers are used up front to back, one per call. A queued nullopt and an exhausted queue give
// the caller the same result.
std::optional<std::string> ScriptedUi::ChooseOds(const std::string& label, const std::vector<std::string>& entries,
                                                 int selectedIndex) {
  dialogs.push_back({"ods", label, entries, selectedIndex});
  if (odsAnswers.empty()) return std::nullopt;
  auto answer = odsAnswers.front();
  odsAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedUi::ChoosePageSize(const std::string& label,
                                                      const std::vector<std::string>& entries, int selectedIndex) {
  dialogs.push_back({"pagesize", label, entries, selectedIndex});
  if (pageSizeAnswers.empty()) return std::nullopt;
  auto answer = pageSizeAnswers.front();
  pageSizeAnswers.pop_front();
  return answer;
}

// The second argument is not recorded, so a test can check only the question's text.
bool ScriptedUi::AskYesNo(const std::string& text, const std::string&) {
  questions.push_back(text);
  if (yesNoAnswers.empty()) return false;
  const bool answer = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return answer;
}

// Removes the path outright, directories with their contents. A path that does not exist counts 0
// and gives false.
bool ScriptedUi::DeleteToTrash(const std::string& path) {
  std::error_code ec;
  // On failure remove_all returns the largest uintmax_t, which is also > 0, so the error code has
  // to be checked as well.
  return std::filesystem::remove_all(path, ec) > 0 && !ec;
}

// A variable that is set but empty counts as unset and falls back to the compiled-in directory.
// The result is an empty path when the chosen one is not a directory.
std::filesystem::path TestDataDir() {
  std::filesystem::path dir;
  if (const char* env = std::getenv("TOLVENIK_TESTDATA"); env && *env)
    dir = env;
  else
    dir = TOLVENIK_TESTDATA_DIR;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {};
  return dir;
}

const std::vector<RealFile>& RealFiles() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The last two values of a row are the flags the filters below read: knownPair, then
  // damaged.
  static const std::vector<RealFile> files = {
      {"ods08.0-1k-test.gdb", 1024, 8, 0, true, false},
      {"ods09.1-4k-events.gdb", 4096, 9, 1, false, false},
      {"ods10.0-1k-msg.gdb", 1024, 10, 0, true, false},
      {"ods10.0-4k-isc.gdb", 4096, 10, 0, true, false},
      {"ods10.1-1k-damaged.gdb", 1024, 10, 1, true, true},
      {"ods10.1-1k-charset-none.gdb", 1024, 10, 1, true, false},
      {"ods10.1-4k-as3ap.fdb", 4096, 10, 1, true, false},
      {"ods10.1-8k-memorytest.fdb", 8192, 10, 1, true, false},
      {"fb20-1k-bugdb.gdb", 1024, 0x800b, 0, true, false},
      {"fb20-4k-fbtest.fdb", 4096, 0x800b, 0, true, false},
      {"fb20-4k-partially-restored.fdb", 4096, 0x800b, 0, true, false},
      {"fb20-16k-test2.fdb", 16384, 0x800b, 0, true, false},
      {"fb21-4k-fbtest21.fdb", 4096, 0x800b, 1, true, false},
      {"fb21-4k-employee.fdb", 4096, 0x800b, 1, true, false},
      {"fb21-8k-test.fdb", 8192, 0x800b, 1, true, false},
      {"fb21-16k-codorna.fdb", 16384, 0x800b, 1, true, false},
      {"fb25-4k-employee.fdb", 4096, 0x800b, 2, true, false},
      {"fb25-4k-fbtest25.fdb", 4096, 0x800b, 2, true, false},
      {"fb25-4k-driver-types.gdb", 4096, 0x800b, 2, true, false},
      {"fb25-8k-surfcam.fdb", 8192, 0x800b, 2, true, false},
      {"fb25-16k-taskscheduler.fdb", 16384, 0x800b, 2, true, false},
      {"fb25-16k-dados.fdb", 16384, 0x800b, 2, true, false},
      {"ib75-4k-events.gdb", 4096, 11, 2, true, false},
      {"ib2009-8k-dbutilstest.ib", 8192, 13, 1, true, false},
      {"ib2009-13.2-4k-states.ib", 4096, 13, 2, false, false},
      {"ibxe-1k-employee.ib", 1024, 15, 0, true, false},
      {"ibxe-4k-events.gdb", 4096, 15, 0, true, false},
      {"ibxe-4k-dbdemos.gdb", 4096, 15, 0, true, false},
      {"ibxe3-ods16-4k-pharmacy.ib", 4096, 16, 0, false, false},
      {"fb30-ods12-4k-fbtest30.fdb", 4096, 0x800c, 1, false, false},  // offset 62 holds 1, not the 0 of the folder README
      {"fb40-ods13-8k-fbtest40.fdb", 8192, 0x800d, 0, false, false},
  };
  return files;
}

std::vector<RealFile> KnownPairRealFiles() {
  std::vector<RealFile> out;
  for (const auto& f : RealFiles())
    if (f.knownPair) out.push_back(f);
  return out;
}

// The file marked damaged also has knownPair set, so it passes the first filter and is dropped
// only here.
std::vector<RealFile> SoundKnownPairRealFiles() {
  std::vector<RealFile> out;
  for (const auto& f : KnownPairRealFiles())
    if (!f.damaged) out.push_back(f);
  return out;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, and they must be
// unique: "ods08.0-1k-test.gdb" becomes "ods08_0_1k_test_gdb". Two files whose names differ only
// in punctuation would collide.
std::string RealFileParamName(const ::testing::TestParamInfo<RealFile>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    // The process id keeps parallel test processes apart, the atomic counter the objects within
    // one process.
    path_ = base / ("tolvenik-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // create_directory returns false for a directory that already exists, so one left by an
    // earlier process with the same id is passed over and the next number tried.
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken permissions away from the directory; without them its entries could not
  // be removed. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::CopyTestFile(const std::string& name) const {
  const auto target = path_ / name;
  std::filesystem::copy_file(TestDataDir() / name, target, std::filesystem::copy_options::overwrite_existing);
  // The copy can take over a read-only mode from its source, so the owner's read and write bits
  // are added.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  return target;
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  // Opening at the end makes tellg give the file's size. A file that cannot be opened yields the
  // same empty vector as an empty one.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Cuts the buffer to what was really read, in case the file shrank after its size was taken.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the log back from disk, so text the logger still holds in a buffer does not appear. No
// logger, or a file that cannot be opened, gives an empty string.
std::string TextLogContents() {
  const TZTLogger2* log = ZTLogger();
  if (log == nullptr) return {};
  std::ifstream in(log->FileName(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tolvenik::test
