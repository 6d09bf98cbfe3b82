// The main window's commands that write a real database's metadata, rdb$formats, generators and
// blobs into folders the user picks (and what they do with a folder that is not empty), the stop of
// the blob extraction, and the link of external metadata: metadata written from the intact
// employee file bring back the relations of a copy whose system relations were wiped.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "census/uLowestDBStructure.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uDataPreviewModel.h"
#include "uExtractorApp.h"
#include "uFileSigner.h"
#include "uHighestDBStructure.h"
#include "ufmMDSrcSelector.h"
#include "ufmPleaseWait.h"
#include "ufrDataPreview.h"
#include "ufrTextViewer.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using test::ClickCancel;
using test::ClickSavedFiles;

// Runs the program's main window on sample databases and triggers its commands by action name, as
// a menu click would. A test queues picker and box answers in prompts_, triggers the command, and
// then compares the files written, the log and the window's state. The engine's own messages and
// questions go to ui_ instead, so a test can tell which side spoke. NoNewErrors follows most steps
// and moves the log's baseline forward, so an Error line is charged to the step that wrote it. The
// parameterised fixtures put several commands through one sequence, and the selector dialog is
// also tested alone.
constexpr const char* kEmployee = "fb25-4k-employee.fdb";
const QString kNotEmptyQuestion = QStringLiteral("Destination directory is not empty!\r\nDo you want to extract anyway?");
const QString kLinkWarning = QStringLiteral(
    "Attention!\r\nThe linked metadata and the corrupted database \r\nhas to be of the same generation!\r\n\r\n"
    "Note that the restoration from backup will do cleanup \r\nand will produce the new (incorrect) version of the "
    "metadata!");
// The employee sample's tables (reference/employee.sql).
const std::vector<std::string> kEmployeeTables = {"COUNTRY",  "JOB",          "DEPARTMENT",       "EMPLOYEE",
                                                  "PROJECT",  "EMPLOYEE_PROJECT", "PROJ_DEPT_BUDGET", "SALARY_HISTORY",
                                                  "CUSTOMER", "SALES"};
// The first and the last line of each PROJ_DESC text of the sample's script.
const std::vector<std::pair<std::string, std::string>> kProjectDescriptions = {
    {"Design a video data base management system for", "controlling on-demand video distribution."},
    {"Develop second generation digital pizza maker", "digital ingredient measuring system."},
    {"Develop a prototype for the automobile version of", "the hand-held map browsing device."},
    {"Port the map browsing database software to run", "on the automobile model."},
    {"Integrate the hand-writing recognition module into the", "universal language translator."},
    {"Expand marketing and sales in the Pacific Rim.", "Set up a field office in Australia and Singapore."},
};

// Relation ids of the system tables whose data pages the wiped copy loses. Without their rows the
// file no longer tells which relations exist, which fields they have or how their records are laid
// out.
constexpr int32_t kRelationFieldsId = 5;
constexpr int32_t kRelationsId = 6;
constexpr int32_t kFormatsId = 8;

// Creates the folder before handing back its name, because the fixture calls this from a member
// initialiser and TMPDIR should name an existing folder from then on.
std::string MadeTmpFolder(const fs::path& path) {
  fs::create_directories(path);
  return path.string();
}

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Binary mode keeps "\r\n" as it is on disk, which the comparison of the generator script relies
// on. A file that can't be opened reads as an empty string.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// file is flushed and closed when the statement ends, before any command looks at it.
void WriteTextFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Every file below the folder (relative path -> contents).
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder counts as an empty one; the iterator below would throw on it. Keys are
  // relative paths, so two folders can be compared with a plain == on the maps.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadText(entry.path());
  return files;
}

// Asked while an extraction is running, when the folder may not exist yet. The error_code
// overloads turn a failed open or step into the end of the walk, so the answer is false and the
// next report can ask again. It stops at the first file instead of reading contents as
// FolderContents does.
bool AnyFile(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file()) return true;
  return false;
}

class ExtractCommandsTest : public ::testing::Test {
protected:
  // The services go first because they refer to ui_ and were installed on top of the running
  // program. The program goes before the logger, so that it still has one to write to while it
  // shuts down.
  void TearDown() override {
    services_.reset();
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }

  // Starts the program and opens the file; the engine's boxes and questions go to ui_.
  void Open(const fs::path& file) {
    app_ = test::StartExtractor(dir_.Path(), env_, QSize(1200, 700));
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
    // Installed once the program is up, so that the engine's messages reach ui_ from here on. The
    // window's own boxes still go through prompts_.
    services_.emplace(nullptr, nullptr, &ui_);
    OpenInWindow(file);
  }

  void OpenInWindow(const fs::path& file) {
    w_->OpenDatabase({Q(file)});
    ASSERT_TRUE(w_->IsSourceOpen());
    // The error count starts at 0, so an Error line written while the program started up fails the
    // test here as well.
    NoNewErrors("the open");
  }

  QAction* Action(const char* name) const { return w_->findChild<QAction*>(name); }
  // Triggering a disabled QAction silently does nothing, so without the check a test could go on
  // as though the command had run. The trigger is synchronous: it returns when the command is
  // finished, including any modal dialog it opens.
  void Trigger(const char* name) const {
    QAction* action = Action(name);
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
  }

  // Fails when the text log has Error lines that were not there at the last call.
  void NoNewErrors(const std::string& stage) {
    const std::string log = ReadText(ZTLogger()->FileName());
    // Compares the number of Error lines with the last accepted one and prints just the log text
    // added since. The min is there because substr throws when its start lies beyond the end, as
    // it would if the log had become shorter.
    EXPECT_EQ(ErrorLines(log), errorLines_) << "Error lines after " << stage << ":\n"
                                            << log.substr(std::min(log.size(), errorsEnd_));
    // Takes the new count as the baseline even after a failure, so the same lines are not reported
    // again at the next stage.
    AcceptErrors();
  }
  // Error lines so far are expected ones.
  void AcceptErrors() {
    const std::string log = ReadText(ZTLogger()->FileName());
    errorLines_ = ErrorLines(log);
    errorsEnd_ = log.size();
  }
  // Counts occurrences of the marker, resuming one character after each hit. In "Error> a\nError>
  // b" the hits are at 0 and 9 and the search from 10 finds none, which gives 2.
  static size_t ErrorLines(const std::string& log) {
    size_t count = 0;
    for (size_t at = log.find("Error>"); at != std::string::npos; at = log.find("Error>", at + 1)) ++count;
    return count;
  }

  // Searches the log as a whole, not just what the last command added, so the text has to be
  // specific to the step it is meant to prove.
  bool LogHas(const std::string& text) const { return ReadText(ZTLogger()->FileName()).find(text) != std::string::npos; }

  std::vector<std::string> RelationNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < w_->RelationList().Count(); ++i) names.push_back(w_->RelationList().Row(i).name);
    return names;
  }
  bool Listed(const std::string& name) const {
    const auto names = RelationNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Moves the view's current index as a user's click would, so whatever follows the selection,
  // such as the preview, is brought up to date. This relies on row i of RelationList being row i
  // of the view's model. A name that is not listed returns false and leaves the selection alone.
  bool Select(const std::string& name) {
    auto* view = w_->findChild<QTableView*>("dbgRelList");
    for (size_t i = 0; i < w_->RelationList().Count(); ++i)
      if (w_->RelationList().Row(i).name == name) {
        view->setCurrentIndex(view->model()->index(static_cast<int>(i), 0));
        return true;
      }
    return false;
  }

  bool ExternalInUse() const { return w_->HighestStructure()->GetExternalMetadata() != nullptr; }
  // A running total over the messages collected so far, which is why the tests expect 1, then 2,
  // then 3 for successive links.
  int LinkWarnings() const {
    int n = 0;
    for (const test::ShownMessage& m : prompts_.messages) n += m.text == kLinkWarning ? 1 : 0;
    return n;
  }
  // rfind with position 0 can match at the very start alone, so this is a prefix test and the rest
  // of the message is free. The messages accumulate over the test, so a text shown by an earlier
  // command still counts.
  bool EngineShowed(const std::string& prefix) const {
    for (const test::MessageCall& m : ui_.messages)
      if (m.text.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // The employee file's metadata written by the command into the folder.
  void ExtractMetadataInto(const fs::path& folder) {
    // The folder has to be new or empty. Otherwise the command asks whether to extract anyway, and
    // no answer is queued for that here.
    prompts_.folderAnswers = {Q(folder)};
    Trigger("acExtractAllMetadata");
    ASSERT_TRUE(fs::exists(folder / "metadata.xml"));
    NoNewErrors("the metadata extraction");
  }

  test::TempDir dir_;
  // Needs dir_ already built, so it must stay declared below it. On Unix the temporary folder is
  // taken from TMPDIR, which places the program's temporary files under the test's own folder.
  test::ScopedEnv tmp_{"TMPDIR", MadeTmpFolder(dir_ / "tmp")};
  test::ScriptedPrompts prompts_;
  test::ScriptedUi ui_;
  TMainEnvironment env_;
  std::unique_ptr<TExtractorApp> app_;
  // Optional because the services are installed after the program has started and have to go
  // before it is destroyed.
  std::optional<ScopedEngineServices> services_;
  TfmMain* w_ = nullptr;
  size_t errorLines_ = 0;
  size_t errorsEnd_ = 0;
};

// --- the four folder commands and the generator script ------------------------------------------

TEST_F(ExtractCommandsTest, EachCommandWritesItsFilesAndTheStartFoldersFollow) {
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  // Read before the first command, because each successful extraction moves the remembered folder
  // on.
  const QString startFolder = w_->LastFolder();

  // Metadata: the four parts of the folder.
  const fs::path meta = dir_ / "out" / "meta";
  prompts_.folderAnswers = {Q(meta)};
  Trigger("acExtractAllMetadata");
  NoNewErrors("Extract Metadata");
  ASSERT_EQ(prompts_.folderPicks.size(), 1u);
  EXPECT_EQ(prompts_.folderPicks[0], QStringLiteral("Select directory for extracted metadata"));
  EXPECT_EQ(prompts_.folderPickStarts[0], startFolder);
  EXPECT_EQ(w_->LastFolder(), Q(meta));
  for (const char* file : {"database.txt", "metadata.xml", "generators.sql"}) EXPECT_TRUE(fs::is_regular_file(meta / file)) << file;
  // The number of files has to agree with the number the log reports two checks below, so a blob
  // counted but not written would show.
  const size_t formats = FolderContents(meta / "RDBFORMATS").size();
  EXPECT_GT(formats, 10u);
  EXPECT_TRUE(LogHas("Extracted " + std::to_string(formats) + " blobs of rdb$formats"));
  // The file holds the source's path and nothing else, not even a line end.
  EXPECT_EQ(ReadText(meta / "database.txt"), (test::TestDataDir() / kEmployee).string());
  EXPECT_FALSE(ExternalInUse());
  EXPECT_TRUE(prompts_.questions.empty()) << "a new folder is not asked about";

  // rdb$formats alone, starting where the metadata went.
  const fs::path formatsFolder = dir_ / "out" / "formats";
  prompts_.folderAnswers = {Q(formatsFolder)};
  Trigger("acExtractRDBFormats");
  NoNewErrors("Extract blobs of RDB$FORMATS");
  ASSERT_EQ(prompts_.folderPicks.size(), 2u);
  EXPECT_EQ(prompts_.folderPicks[1], QStringLiteral("Select directory to store rdb$formats"));
  EXPECT_EQ(prompts_.folderPickStarts[1], Q(meta));
  EXPECT_EQ(w_->LastFolder(), Q(formatsFolder));
  // Equal maps mean the same file names with the same bytes: both commands have to write the
  // formats identically.
  EXPECT_EQ(FolderContents(formatsFolder), FolderContents(meta / "RDBFORMATS"));

  // The generator script: both generators with the values the sequence list shows.
  const fs::path script = dir_ / "out" / "scripts" / "gens.sql";
  fs::create_directories(script.parent_path());
  prompts_.fileAnswers = {Q(script)};
  Trigger("acExtractGenerators");
  NoNewErrors("Extract generators");
  ASSERT_EQ(prompts_.savePicks.size(), 1u);
  const desktop::TFilePickRequest& pick = prompts_.savePicks[0];
  EXPECT_EQ(pick.title, QStringLiteral("Select file to store sql-script of generators"));
  EXPECT_EQ(pick.filter, QStringLiteral("SQL files|*.sql|Text files|*.txt|All files|*.*"));
  EXPECT_EQ(pick.defaultExtension, QStringLiteral(".sql"));
  // The suggestion is built on the last remembered folder, here the one the formats went to.
  EXPECT_EQ(pick.initialFile, Q(formatsFolder) + "/generators.sql");
  EXPECT_EQ(w_->LastFolder(), Q(script.parent_path()));
  // The expected script follows the state of the check box instead of assuming a default.
  const bool quote = w_->findChild<QCheckBox*>("cbQuoteNames")->isChecked();
  std::string expected;
  std::set<std::string> names;
  for (const TSequenceRow& row : w_->SequenceList().Rows()) {
    // With quoting on, a row EMP_NO_GEN of value 7 would give SET GENERATOR "EMP_NO_GEN" TO 7; and
    // a CR LF. The rows are taken in the list's order, so the script has to keep that order too.
    expected += "SET GENERATOR " + (quote ? "\"" + row.name + "\"" : row.name) + " TO " + std::to_string(row.value) + ";\r\n";
    names.insert(row.name);
  }
  // Also rules out an empty list, for which the expected script would be empty and match an empty
  // file.
  EXPECT_EQ(names, (std::set<std::string>{"CUST_NO_GEN", "EMP_NO_GEN"}));
  EXPECT_EQ(ReadText(script), expected);
  EXPECT_TRUE(LogHas("Extracted 2 non system generator(s)"));

  // Blobs: their own start folder; the PROJ_DESC texts of the six projects, one file each.
  const fs::path blobs = dir_ / "out" / "blobs";
  prompts_.folderAnswers = {Q(blobs)};
  Trigger("acExtractAllBlobs");
  NoNewErrors("Extract all BLOB as files");
  ASSERT_EQ(prompts_.folderPicks.size(), 3u);
  EXPECT_EQ(prompts_.folderPicks[2], QStringLiteral("Select directory for extrating BLOBs"));
  // Empty although three commands have already moved LastFolder: the blob picker has a memory of
  // its own.
  EXPECT_EQ(prompts_.folderPickStarts[2], QString());
  EXPECT_EQ(w_->LastBlobFolder(), Q(blobs));
  EXPECT_EQ(w_->LastFolder(), Q(script.parent_path())) << "the blob folder is not the metadata folder";
  EXPECT_TRUE(EngineShowed("Extracting complete!"));
  EXPECT_EQ(w_->StatusPanelText(TfmMain::kStatusTextPanel), QString());
  std::vector<std::string> projectBlobs;
  // The prefix has to stand at the start of the path, which keeps out names beginning with
  // EMPLOYEE_PROJECT or PROJ_DEPT_BUDGET.
  for (const auto& [name, contents] : FolderContents(blobs))
    if (name.rfind("PROJECT_", 0) == 0) projectBlobs.push_back(contents);
  ASSERT_EQ(projectBlobs.size(), kProjectDescriptions.size());
  for (const auto& [first, last] : kProjectDescriptions) {
    // Matches by content, so neither file names nor their order matter. The first line must open
    // the blob, while the last may be followed by more, such as a line end.
    const bool found = std::any_of(projectBlobs.begin(), projectBlobs.end(), [&](const std::string& text) {
      return text.rfind(first, 0) == 0 && text.find(last) != std::string::npos;
    });
    EXPECT_TRUE(found) << first;
  }
  EXPECT_GT(FolderContents(blobs).size(), projectBlobs.size()) << "the other relations' blobs too";

  // The blob picker starts where the last blobs went.
  prompts_.folderAnswers = {};
  // With no answer queued the picker counts as cancelled, but the request is still recorded, so
  // its start folder can be checked.
  Trigger("acExtractAllBlobs");
  ASSERT_EQ(prompts_.folderPickStarts.size(), 4u);
  EXPECT_EQ(prompts_.folderPickStarts[3], Q(blobs));
  NoNewErrors("the cancelled blob picker");
}

struct NotEmptyCase {
  const char* name;
  const char* action;
  bool blobFolder;           // the command remembers the blob folder, not LastFolder
  const char* overwritten;   // a file of the folder the command writes again; null: none known
};

class NotEmptyFolderTest : public ExtractCommandsTest, public ::testing::WithParamInterface<NotEmptyCase> {};

// Puts one command through the same busy folder twice. The No pass must leave the files and the
// remembered folder as they were, which also makes the folder a valid starting point for the Yes
// pass.
TEST_P(NotEmptyFolderTest, NoWritesNothingAndYesWritesOverTheFiles) {
  const NotEmptyCase& c = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  const fs::path folder = dir_ / "busy";
  WriteTextFile(folder / "keep.txt", "keep");
  // Junk under a name the command is known to write, so that the Yes pass can prove the file was
  // replaced and not just left in place.
  if (c.overwritten) WriteTextFile(folder / c.overwritten, "junk");
  const auto before = FolderContents(folder);
  const QString remembered = c.blobFolder ? w_->LastBlobFolder() : w_->LastFolder();
  // Read again at each call, whereas remembered keeps the value from before the first run.
  auto memory = [&] { return c.blobFolder ? w_->LastBlobFolder() : w_->LastFolder(); };

  prompts_.folderAnswers = {Q(folder)};
  prompts_.answers = {desktop::TAnswer::No};
  Trigger(c.action);
  NoNewErrors("the answer No");
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0].text, kNotEmptyQuestion);
  EXPECT_EQ(prompts_.questions[0].caption, QString::fromStdString(ApplicationTitle()));
  EXPECT_EQ(prompts_.questions[0].icon, MessageIcon::Question);
  // The maps hold names and contents, so an added, a removed and a changed file would each show
  // here.
  EXPECT_EQ(FolderContents(folder), before);
  EXPECT_EQ(memory(), remembered);
  EXPECT_FALSE(ExternalInUse());

  prompts_.folderAnswers = {Q(folder)};
  prompts_.answers = {desktop::TAnswer::Yes};
  Trigger(c.action);
  NoNewErrors("the answer Yes");
  EXPECT_EQ(prompts_.questions.size(), 2u);
  const auto after = FolderContents(folder);
  // The planted junk file is in both maps, so the count grows only if the command also writes
  // under a new name. For Metadata the folder starts with 2 files, keep.txt and metadata.xml.
  EXPECT_GT(after.size(), before.size());
  EXPECT_EQ(after.at("keep.txt"), "keep");
  if (c.overwritten) {
    EXPECT_NE(after.at(c.overwritten), "junk");
  }
  EXPECT_EQ(memory(), Q(folder));
}

// The name function makes the case name part of the test name, ending in /Blobs for instance.
// GoogleTest wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, NotEmptyFolderTest,
                         ::testing::Values(NotEmptyCase{"Metadata", "acExtractAllMetadata", false, "metadata.xml"},
                                           NotEmptyCase{"Formats", "acExtractRDBFormats", false, nullptr},
                                           NotEmptyCase{"ExtractAndUse", "acExtractAndUse", false, "generators.sql"},
                                           NotEmptyCase{"Blobs", "acExtractAllBlobs", true, nullptr}),
                         [](const ::testing::TestParamInfo<NotEmptyCase>& info) { return std::string(info.param.name); });

// The main window as the engine's host, with a look at the run each time the engine reports to it.
class WatchingHost final : public IEngineHost {
public:
  // Each call is forwarded to the window, so the run behaves as usual. SetProgress,
  // ProcessMessages and SetStatusText then call watch_, after the window has been brought up to
  // date. The window is held by reference and must outlive the host.
  WatchingHost(TfmMain& window, std::function<void()> watch) : w_(window), watch_(std::move(watch)) {}
  void ResetProgress() override { w_.ResetProgress(); }
  void SetProgress(double min, double max, double position) override {
    w_.SetProgress(min, max, position);
    watch_();
  }
  void ProcessMessages() override {
    w_.ProcessMessages();
    watch_();
  }
  void SetStatusText(const std::string& text) override {
    w_.SetStatusText(text);
    watch_();
  }
  int GetManualMaxPageSlotCount() override { return w_.GetManualMaxPageSlotCount(); }
  bool GetLogNullingFields() override { return w_.GetLogNullingFields(); }
  bool GetUse32BitGenerators() override { return w_.GetUse32BitGenerators(); }
  int GetRecordKindFilter() override { return w_.GetRecordKindFilter(); }
  void SetPageTypeCounts(const PageTypeCounts& counts, int pageSize) override { w_.SetPageTypeCounts(counts, pageSize); }
  void LogPageSummary(int totalPages) override { w_.LogPageSummary(totalPages); }

private:
  TfmMain& w_;
  std::function<void()> watch_;
};

TEST_F(ExtractCommandsTest, TerminateEndsTheBlobExtractionAndKeepsWhatWasWritten) {
  // A file whose run reports to its host between blobs written and blobs still to come (the
  // engine finds no blob in fb25-4k-driver-types.gdb).
  constexpr const char* kFile = "ibxe-1k-employee.ib";
  TOLVENIK_REQUIRE_TESTDATA(kFile);
  Open(test::TestDataDir() / kFile);
  const fs::path folder = dir_ / "blobs";
  prompts_.folderAnswers = {Q(folder)};
  // Once files were written, the user presses "Terminate" at the next report of the run.
  bool pressed = false;
  QString caption;
  // Runs inside the engine's own call, in the middle of the extraction, on each watched report.
  WatchingHost host(*w_, [&] {
    desktop::TfmPleaseWait* wait = desktop::CurrentPleaseWait();
    // The disk is looked at last, since that is the costly part: after the press, or while no wait
    // window is up, the first two conditions return without it.
    if (pressed || wait == nullptr || !AnyFile(folder)) return;
    auto* terminate = wait->findChild<QPushButton*>("btCancel");
    ASSERT_NE(terminate, nullptr);
    EXPECT_TRUE(terminate->isVisible());
    caption = wait->windowTitle();
    // Set before the click, because click() runs its handlers at once and a report coming from
    // within them must not press again.
    pressed = true;
    terminate->click();
  });
  {
    // The watching host serves this one run; the whole extraction further down works without it.
    const ScopedEngineServices watching(nullptr, &host, nullptr);
    Trigger("acExtractAllBlobs");
  }
  NoNewErrors("the stopped blob extraction");
  ASSERT_TRUE(pressed) << "the extraction ended before a file was written";
  EXPECT_EQ(caption, QStringLiteral("Extracting BLOB data"));
  EXPECT_FALSE(EngineShowed("Extracting complete!"));
  // A stopped run does not open the destination folder for the user.
  EXPECT_TRUE(ui_.openedFolders.empty());
  const size_t kept = FolderContents(folder).size();
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(desktop::CurrentPleaseWait(), nullptr);
  EXPECT_TRUE(w_->isEnabled());

  // A run to its end writes more.
  const fs::path whole = dir_ / "whole";
  prompts_.folderAnswers = {Q(whole)};
  Trigger("acExtractAllBlobs");
  NoNewErrors("the whole blob extraction");
  EXPECT_TRUE(EngineShowed("Extracting complete!"));
  // Shows that the press really cut the first run short: had it come after the last blob, both
  // folders would hold the same number of files.
  EXPECT_GT(FolderContents(whole).size(), kept);
}

// --- own metadata and external metadata ---------------------------------------------------------

TEST_F(ExtractCommandsTest, ExtractAndUseLoadsTheWrittenFolderQuietly) {
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  // Taken from the file's own metadata, to be compared with the list after the written folder has
  // been loaded in its place.
  const auto names = RelationNames();
  const fs::path folder = dir_ / "own";
  prompts_.folderAnswers = {Q(folder)};
  Trigger("acExtractAndUse");
  NoNewErrors("Extract and use own metadata");
  EXPECT_TRUE(fs::exists(folder / "metadata.xml"));
  EXPECT_TRUE(ExternalInUse());
  EXPECT_TRUE(Action("acUseExtMetadata")->isChecked());
  EXPECT_TRUE(ui_.questions.empty()) << "no confirmation for files just written";
  for (const std::string& name : names) EXPECT_TRUE(Listed(name)) << name;

  // While they are in use the engine refuses a second extraction: nothing is written or loaded.
  const fs::path refused = dir_ / "refused";
  prompts_.folderAnswers = {Q(refused)};
  Trigger("acExtractAndUse");
  EXPECT_TRUE(EngineShowed("Can't extract source metadata while external metadata are included!"));
  // The picker was answered, so the refusal comes after the folder was chosen and before the
  // metadata is written.
  EXPECT_FALSE(fs::exists(refused / "metadata.xml"));
  EXPECT_TRUE(ExternalInUse());
  // The refusal must not be reported as a failed load as well; the engine's message is the one
  // explanation the user gets.
  for (const test::ShownMessage& m : prompts_.messages)
    EXPECT_NE(m.text, QStringLiteral("An error occured while loading metadata!"));
}

TEST_F(ExtractCommandsTest, ExtractAndUseSaysSoWhenTheWrittenFolderDoesNotLoad) {
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  const auto names = RelationNames();
  // Attached after the open, so the resets it counts come from the command and not from filling
  // the list for the first time.
  QSignalSpy resets(w_->findChild<QTableView*>("dbgRelList")->model(), &QAbstractItemModel::modelReset);
  // An older metadata.json in the folder is read in place of the metadata.xml just written.
  const fs::path folder = dir_ / "old";
  WriteTextFile(folder / "metadata.json", "{\"class\": \"something else\"}");
  prompts_.folderAnswers = {Q(folder)};
  // The planted file makes the folder a non-empty one, so the command asks before it extracts.
  prompts_.answers = {desktop::TAnswer::Yes};
  Trigger("acExtractAndUse");
  NoNewErrors("Extract and use own metadata");
  EXPECT_TRUE(fs::exists(folder / "metadata.xml"));
  EXPECT_FALSE(ExternalInUse());
  EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, QStringLiteral("An error occured while loading metadata!"));
  EXPECT_EQ(prompts_.messages[0].caption, QStringLiteral("Loading metadata"));
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Information);
  EXPECT_TRUE(prompts_.messages[0].owned);
  EXPECT_GE(resets.count(), 1) << "the views are built again in either case";
  EXPECT_EQ(RelationNames(), names);
}

// Answers the engine's questions with Yes and notes the main window's state when asked.
class ConfirmingUi final : public test::ScriptedUi {
public:
  // Records the state at the moment of asking, which can't be seen from outside because Trigger
  // returns only after the link has ended.
  explicit ConfirmingUi(QWidget& window) : window_(window) {}
  bool AskYesNo(const std::string& text, const std::string&) override {
    questions.push_back(text);
    windowEnabled = window_.isEnabled();
    hourglass = QApplication::overrideCursor() != nullptr;
    return true;
  }
  // Both flags start as true and the test expects false, so the expectations can't be met unless
  // the question was really asked.
  bool windowEnabled = true;
  bool hourglass = true;

private:
  QWidget& window_;
};

TEST_F(ExtractCommandsTest, SavedMetadataBringBackTheRelationsOfAWipedCopy) {
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  const fs::path meta = dir_ / "meta";
  ExtractMetadataInto(meta);
  w_->CloseDatabase();

  // The pages are zeroed in the file itself, so the damage is done to a copy and the sample stays
  // intact.
  const fs::path copy = dir_.CopyTestFile(kEmployee);
  {
    auto lowest = test::OpenLowest({copy.string()});
    // The pages have to be looked up while the system relations can still be read; once they are
    // zeroed there is nothing left to find them by.
    const std::vector<uint32_t> pages = test::DataPagesOf(*lowest, {kRelationFieldsId, kRelationsId, kFormatsId});
    const uint32_t pageSize = lowest->GetPageSize();
    // Closes the structure before the file is changed under it.
    lowest.reset();
    // Three relations with rows need at least one data page each; fewer would mean the wipe misses
    // one of them.
    ASSERT_GE(pages.size(), 3u);
    test::ZeroPages(copy, pages, pageSize);
  }
  w_->OpenDatabase({Q(copy)});
  ASSERT_TRUE(w_->IsSourceOpen());
  AcceptErrors();  // the copy's relations have no formats without their system relations
  for (const std::string& table : kEmployeeTables) EXPECT_FALSE(Listed(table)) << table;

  int picks = 0;
  // Replaces the snapshot picker with a fixed answer. The counter shows that the link asks for a
  // folder exactly once.
  w_->SetSavedMetadataPicker([&] {
    ++picks;
    return Q(meta);
  });
  // The confirmation of what the folder holds, asked while the main window takes no input and
  // without the hourglass over it.
  ConfirmingUi confirming(*w_);
  {
    const ScopedEngineServices asking(nullptr, nullptr, &confirming);
    // The selector is modal, so Trigger does not return until it is closed. The handlers in the
    // list act on the dialogs in the order in which they open.
    EXPECT_TRUE(test::WithModalDialogs([&] { Trigger("acUseExtMetadata"); }, {ClickSavedFiles}));
  }
  NoNewErrors("the link");
  ASSERT_EQ(confirming.questions.size(), 1u);
  EXPECT_FALSE(confirming.windowEnabled);
  EXPECT_FALSE(confirming.hourglass);
  EXPECT_TRUE(w_->isEnabled());
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(LinkWarnings(), 1);
  EXPECT_TRUE(ExternalInUse());
  EXPECT_TRUE(Action("acUseExtMetadata")->isChecked());
  EXPECT_EQ(w_->LastFolder(), Q(meta));
  EXPECT_EQ(w_->StatusPanelText(TfmMain::kStatusTextPanel), QStringLiteral("Done."));
  EXPECT_TRUE(LogHas("Loading and applying metadata from \"" + meta.string() + "\""));
  EXPECT_TRUE(LogHas("Metadata loading complete. Applying..."));
  for (const std::string& table : kEmployeeTables) EXPECT_TRUE(Listed(table)) << table;

  // EMPLOYEE previews its rows again.
  ASSERT_TRUE(Select("EMPLOYEE"));
  const TDataPreviewModel* model = w_->DataPreview()->Model();
  ASSERT_GT(model->rowCount(), 0);
  std::map<QString, int> columns;
  // Columns are found by their header text, so the check does not depend on their order.
  for (int c = 0; c < model->columnCount(); ++c) columns[model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()] = c;
  // The loop below uses operator[], which would quietly add a missing name as column 0 and compare
  // the wrong cells.
  ASSERT_TRUE(columns.count("EMP_NO") && columns.count("LAST_NAME") && columns.count("FIRST_NAME"));
  // Becomes true when a single row holds all three values; the same values spread over several
  // rows do not count.
  bool nelson = false;
  for (int r = 0; r < model->rowCount(); ++r)
    nelson |= model->CellText(r, columns["EMP_NO"]) == "2" && model->CellText(r, columns["FIRST_NAME"]) == "Robert" &&
              model->CellText(r, columns["LAST_NAME"]) == "Nelson";
  EXPECT_TRUE(nelson);
  NoNewErrors("the preview");

  // The command again drops them: the list is the copy's own at once.
  Trigger("acUseExtMetadata");
  // The list is back to the damaged copy's own metadata, so Error lines like those at its open are
  // accepted again.
  AcceptErrors();
  EXPECT_FALSE(ExternalInUse());
  EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());
  EXPECT_FALSE(Listed("EMPLOYEE"));
  EXPECT_EQ(w_->StatusPanelText(TfmMain::kStatusTextPanel), QStringLiteral("Done."));
  // Still 1: dropping the metadata shows no warning, linking does.
  EXPECT_EQ(LinkWarnings(), 1);

  // And once more it links again: the warning, then the selector. Cancelled, it is not "Done.".
  w_->SetStatusText({});
  EXPECT_TRUE(test::WithModalDialogs([&] { Trigger("acUseExtMetadata"); }, {ClickCancel}));
  EXPECT_EQ(LinkWarnings(), 2);
  EXPECT_EQ(w_->StatusPanelText(TfmMain::kStatusTextPanel), QString());
  EXPECT_FALSE(ExternalInUse());
  EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());
  NoNewErrors("the cancelled link");
}

// Without a picker of its own, the link offers the snapshot picker: its manual choice opens at once,
// the chosen folder shows its seal, and OK loads it.
TEST_F(ExtractCommandsTest, TheSnapshotPickerHandsOverTheFolderChosenThere) {
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  const fs::path meta = dir_ / "meta";
  ExtractMetadataInto(meta);
  // Sealed after the extraction has written its files, so that the seal covers the folder as the
  // picker will find it.
  SealSnapshotFolder(meta.string());
  // The extraction above has already recorded a folder pick. Without clearing it the waiting loop
  // below would end at once, before the picker has asked for anything.
  prompts_.folderPicks.clear();
  prompts_.folderAnswers = {Q(meta)};
  ui_.yesNoAnswers = {true};  // the confirmation of what the folder holds
  QString seal;
  const auto pickTheOnlyRow = [&](QWidget* dialog) {
    ASSERT_EQ(dialog->objectName(), QStringLiteral("fmBackupedMD"));
    // The manual choice is posted when the window shows: a bounded number of event passes.
    for (int pass = 0; pass < 500 && prompts_.folderPicks.empty(); ++pass) {
      // Runs nested in the dialog's own event loop. Because the passes are bounded, a choice that
      // never opens fails at the check below instead of hanging the test.
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(prompts_.folderPicks, std::vector<QString>{QStringLiteral("Select directory with metadata")});
    auto* list = dialog->findChild<QTreeWidget*>("lvMetadata");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // Read before OK is pressed, since the dialog may be gone once it has closed. Columns count
    // from zero, so this is the fourth.
    seal = list->topLevelItem(0)->text(3);
    list->setCurrentItem(list->topLevelItem(0));
    dialog->findChild<QPushButton*>("btOk")->click();
  };
  // Two dialogs follow each other, the selector and then the snapshot picker, and each handler
  // takes one.
  EXPECT_TRUE(test::WithModalDialogs([&] { Trigger("acUseExtMetadata"); }, {ClickSavedFiles, pickTheOnlyRow}));
  NoNewErrors("the link");
  EXPECT_EQ(seal, QStringLiteral("Ok"));
  EXPECT_TRUE(ExternalInUse());
  // cleanPath removes a trailing or doubled separator, so the comparison is about the folder and
  // not about how the path was spelled.
  EXPECT_EQ(QDir::cleanPath(w_->LastFolder()), Q(meta));
  for (const std::string& table : kEmployeeTables) EXPECT_TRUE(Listed(table)) << table;
}

TEST_F(ExtractCommandsTest, TheSelectorComesBackAfterAFailedLoadAndCancelLeavesTheFilesOwnRelations) {
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  const auto names = RelationNames();
  QSignalSpy resets(w_->findChild<QTableView*>("dbgRelList")->model(), &QAbstractItemModel::modelReset);
  const fs::path broken = dir_ / "broken";
  WriteTextFile(broken / "metadata.xml", "no xml at all");
  int picks = 0;
  w_->SetSavedMetadataPicker([&] {
    ++picks;
    return Q(broken);
  });

  // Cancelled at once: false, nothing changed.
  bool linked = true;
  EXPECT_TRUE(test::WithModalDialogs([&] { linked = w_->LinkExternalMetadata(); }, {ClickCancel}));
  EXPECT_FALSE(linked);
  EXPECT_EQ(LinkWarnings(), 1);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(prompts_.messages[0].caption, QString::fromStdString(ApplicationTitle()));
  EXPECT_TRUE(prompts_.messages[0].owned);
  // The picker is not consulted when the selector is cancelled, and the next check shows the views
  // were not rebuilt either.
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_FALSE(ExternalInUse());
  EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());

  // A broken folder: the selector again; its cancel leaves the file's own relations, shown anew.
  linked = true;
  // The second handler is used up by the selector that returns after the failed load. The warning
  // belongs to the attempt as a whole, so its total rises by one although the selector shows
  // twice.
  EXPECT_TRUE(test::WithModalDialogs([&] { linked = w_->LinkExternalMetadata(); }, {ClickSavedFiles, ClickCancel}));
  EXPECT_FALSE(linked);
  EXPECT_EQ(LinkWarnings(), 2);
  EXPECT_EQ(picks, 1);
  ASSERT_EQ(ui_.messages.size(), 1u) << "the engine says why the folder was refused";
  EXPECT_EQ(ui_.messages[0].text, "Parsing XML error: root node is not assigned!");
  EXPECT_FALSE(ExternalInUse());
  EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());
  EXPECT_GE(resets.count(), 1);
  EXPECT_EQ(RelationNames(), names);
  EXPECT_EQ(desktop::CurrentPleaseWait(), nullptr);

  // An empty choice of the picker goes back to the selector too.
  w_->SetSavedMetadataPicker([&] {
    ++picks;
    return QString();
  });
  EXPECT_TRUE(test::WithModalDialogs([&] { linked = w_->LinkExternalMetadata(); }, {ClickSavedFiles, ClickCancel}));
  EXPECT_FALSE(linked);
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(LinkWarnings(), 3);
}

// --- a failing operation -----------------------------------------------------------------------

// The engine's question fails: the link's load ends in an error.
class FailingQuestionUi final : public test::ScriptedUi {
public:
  // The exception leaves from the middle of the load, so the window's state has to be put right
  // while it unwinds.
  bool AskYesNo(const std::string&, const std::string&) override { throw std::runtime_error("the question failed"); }
};

struct FailureCase {
  const char* name;
  const char* action;
  // Answers of the pickers, below the test's folder, where "plain" is a regular file and "taken"
  // holds a regular file named RDBFORMATS: failures that hold for root too.
  const char* folder;  // null: no folder picker
  const char* file;    // null: no save picker
};

class FailingCommandTest : public ExtractCommandsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingCommandTest, TheWindowIsItselfAgainAndOneErrorBoxShows) {
  const FailureCase& c = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(kEmployee);
  Open(test::TestDataDir() / kEmployee);
  WriteTextFile(dir_ / "plain", "a file, no folder");
  WriteTextFile(dir_ / "taken" / "RDBFORMATS", "a file, no folder");
  // Compared as std::string, since == on two char pointers would compare addresses.
  const bool link = std::string(c.action) == "acUseExtMetadata";
  const fs::path meta = dir_ / "meta";
  if (link) {
    // The link gets a folder that loads properly, so the failure comes from the question alone.
    ExtractMetadataInto(meta);
    w_->SetSavedMetadataPicker([&] { return Q(meta); });
  }
  // Drops boxes shown during the preparation, so the errors counted at the end belong to the
  // command under test.
  prompts_.messages.clear();
  if (c.folder) prompts_.folderAnswers = {Q(dir_ / c.folder)};
  if (c.file) prompts_.fileAnswers = {Q(dir_ / c.file)};
  // Needed by the two cases that use "taken"; the paths below "plain" can't exist, so there is
  // nothing there to ask about.
  prompts_.answers = {desktop::TAnswer::Yes};  // into the folder that is not empty
  auto* tabs = w_->findChild<QTabWidget*>();
  // Brings the log's page to the front, so that the check at the end can ask whether the viewer
  // has its file open.
  tabs->setCurrentWidget(w_->LogViewer()->parentWidget());
  auto* progress = w_->findChild<QProgressBar*>();
  // Moves the bar off its minimum first, otherwise the check for a reset bar would pass without
  // any reset.
  w_->SetProgress(0, 100, 50);
  ASSERT_NE(progress->value(), progress->minimum());

  FailingQuestionUi failing;
  {
    const ScopedEngineServices services(nullptr, nullptr, link ? &failing : nullptr);
    if (link)
      EXPECT_TRUE(test::WithModalDialogs([&] { Trigger(c.action); }, {ClickSavedFiles}));
    else
      Trigger(c.action);
  }
  // Error lines are allowed here, so the baseline is moved without a check.
  AcceptErrors();
  EXPECT_TRUE(w_->isEnabled());
  EXPECT_EQ(desktop::CurrentPleaseWait(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(progress->value(), progress->minimum());
  std::vector<QString> errors;
  // Counts boxes with the error icon, because the link also shows its warning through the same
  // list.
  for (const test::ShownMessage& m : prompts_.messages)
    if (m.icon == MessageIcon::Error) errors.push_back(m.text);
  EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_TRUE(w_->LogViewer()->IsFileOpen()) << "the log view reads its file again";
  EXPECT_FALSE(ExternalInUse());
  EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());
  EXPECT_TRUE(Action(c.action)->isEnabled());
}

// Each row makes writing fail by putting a regular file where a folder is needed. With "taken" it
// blocks the RDBFORMATS subfolder, and with "plain" it blocks the parent of the chosen path. Link
// has no path at all and fails through its question.
INSTANTIATE_TEST_SUITE_P(
    Commands, FailingCommandTest,
    ::testing::Values(FailureCase{"Metadata", "acExtractAllMetadata", "taken", nullptr},
                      FailureCase{"Formats", "acExtractRDBFormats", "plain/formats", nullptr},
                      FailureCase{"ExtractAndUse", "acExtractAndUse", "taken", nullptr},
                      FailureCase{"Blobs", "acExtractAllBlobs", "plain/blobs", nullptr},
                      FailureCase{"Generators", "acExtractGenerators", nullptr, "plain/generators.sql"},
                      FailureCase{"Link", "acUseExtMetadata", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// --- the selector -------------------------------------------------------------------------------

TEST(MDSrcSelector, ShowsItsTwoSourcesAndTellsWhichWasChosen) {
  TfmMDSrcSelector selector(nullptr);
  selector.show();
  EXPECT_EQ(selector.windowTitle(), QStringLiteral("Link external metadata"));
  EXPECT_EQ(selector.gbSource->title(), QStringLiteral("Wich source of metadata do you have?"));
  EXPECT_EQ(selector.btFromSavedMD->text(), QStringLiteral("Saved files of metadata"));
  EXPECT_EQ(selector.btFromDB->text(), QStringLiteral("Existing databse"));
  EXPECT_EQ(selector.btCancel->text(), QStringLiteral("Cancel"));
  EXPECT_TRUE(selector.btFromSavedMD->isEnabled());
  EXPECT_TRUE(selector.btFromDB->isEnabled());
  // Saved files are the source even before a button is pressed, so Source() alone doesn't tell
  // that a choice was made; the dialog's result does.
  EXPECT_EQ(selector.Source(), TfmMDSrcSelector::kSourceSavedFiles);
  // Nothing is cut: every button and the group's title get the room they ask for.
  for (QPushButton* button : {selector.btFromSavedMD, selector.btFromDB, selector.btCancel})
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
  // Measured in the group box's own font, so the check follows whatever font the platform gives
  // it.
  EXPECT_GE(selector.gbSource->width(), selector.gbSource->fontMetrics().horizontalAdvance(selector.gbSource->title()));
  test::SaveScreenshot(&selector, QStringLiteral("fmMDSrcSelector"));

  // One click both records the source and closes the dialog as accepted, with no separate OK.
  selector.btFromDB->click();
  EXPECT_EQ(selector.Source(), TfmMDSrcSelector::kSourceDatabase);
  EXPECT_EQ(selector.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace tolvenik::extractor
