/*
 * Checks the file and folder helpers against real files in temporary folders and with changed
 * environment variables. Sizes, dates and emptiness are asked of existing and missing paths. The
 * standard folders are derived from XDG_DATA_HOME, HOME and TMPDIR, each with a fallback. The blob
 * folder is state shared by the whole process: InitExtractedBlobFolder sets it,
 * ExtractedBlobFolder reads it and ClearExtractedBlobFolder empties it, so a test that sets it
 * must clear it again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>
#include <filesystem>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "seams/uFileNames.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

namespace fs = std::filesystem;


TEST(FileNames, FileSizeIsSixtyFourBitAndZeroWhenMissing) {
  TempDir dir;
  EXPECT_EQ(GetFileSizeByName((dir / "missing.fdb").string()), 0);
  EXPECT_EQ(GetFileSizeByName(dir.Path().string()), 0) << "a folder has no file size";

  // A sparse file of 5 GiB: its size does not fit in 32 bits.
  constexpr int64_t kFiveGiB = int64_t{5} << 30;
  const auto big = dir / "big.fdb";
  WriteWholeFile(big, {});
  // Growing the file by resizing writes no data, so on a file system with sparse files the 5 GiB
  // take almost no room.
  fs::resize_file(big, static_cast<uintmax_t>(kFiveGiB));
  EXPECT_EQ(GetFileSizeByName(big.string()), kFiveGiB);
}

TEST(FileNames, FolderIsEmptyWithoutFilesAndSubFolders) {
  TempDir dir;
  const auto folder = dir / "f";
  EXPECT_TRUE(IsFolderEmpty(folder.string())) << "a folder that cannot be listed counts as empty";
  fs::create_directory(folder);
  EXPECT_TRUE(IsFolderEmpty(folder.string()));
  fs::create_directory(folder / "sub");
  EXPECT_FALSE(IsFolderEmpty(folder.string()));
  fs::remove(folder / "sub");
  // A name with a leading dot counts too, so a folder that merely looks empty in a listing is not
  // reported as empty.
  WriteWholeFile(folder / ".hidden", {1});
  EXPECT_FALSE(IsFolderEmpty(folder.string()));
}

TEST(FileNames, UserDataFolderIsTheAppDataFolderAndTheProgramName) {
  // The expected folder name is the program's file name without extension, so the test does not
  // depend on what the test program is called.
  const std::string program = fs::path(GetModuleName()).stem().string();
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(fs::path(GetModuleName()).is_absolute());
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(GetUserDataFolder(), "/data/home/" + program + "/");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    // The trailing slash must not be doubled when the rest of the path is appended.
    ScopedEnv home("HOME", "/home/someone/");
    EXPECT_EQ(GetUserDataFolder(), "/home/someone/.local/share/" + program + "/");
  }
  {
    // No application-data folder at all: the temporary folder stands in.
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv tmp("TMPDIR", "/tmp/");
    EXPECT_EQ(GetUserDataFolder(), "/tmp/" + program + "/");
    // The desktop has no substitute: without HOME the result is empty, unlike the data folder.
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Desktop), "");
  }
}

TEST(FileNames, ATemporaryFolderThatIsNotThereFallsBackToTmpNeverToTheRoot) {
  ScopedEnv tmp("TMPDIR", "/no/such/folder");
  EXPECT_EQ(GetSpecialFolder(SpecialFolder::Temp), "/tmp");
  // rfind with position 0 tests for a prefix; what follows the dash is left open.
  EXPECT_EQ(GetExtractedBlobFolder().rfind("/tmp/Extracted_BLOB-", 0), 0u) << GetExtractedBlobFolder();
}

TEST(FileNames, ExtractedBlobFolderIsCreatedAtStartAndForgottenAtEnd) {
  const std::string standard = GetExtractedBlobFolder();
  EXPECT_EQ(standard.rfind(GetSpecialFolder(SpecialFolder::Temp) + "/Extracted_BLOB", 0), 0u) << standard;
  EXPECT_EQ(standard.back(), '/');

  TempDir dir;
  // The parent "a" does not exist either, so the whole chain has to be created. The final slash
  // belongs to the stored value and comes back unchanged.
  const std::string folder = (dir / "a" / "Extracted_BLOB").string() + "/";
  InitExtractedBlobFolder(folder);
  EXPECT_EQ(ExtractedBlobFolder(), folder);
  EXPECT_TRUE(fs::is_directory(folder));
  ClearExtractedBlobFolder();
  EXPECT_EQ(ExtractedBlobFolder(), "");
}

// The blob folder lies in the shared temporary folder, where anyone may have made it first.
TEST(FileNames, ExtractedBlobFolderIsUsedOnlyWhenPrivate) {
  TempDir dir;
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  // Opened to everyone so that a change made through the link would show: tightened permissions
  // would differ at the end.
  fs::permissions(elsewhere, fs::perms::all);

  struct Case {
    const char* what;
    // Called inside the loop, so each folder, link or file is made just before it is tried.
    std::function<fs::path()> make;
    bool used;
  };
  const std::vector<Case> cases = {
      {"new folder", [&] { return dir / "new" / "Extracted_BLOB"; }, true},
      {"own folder others may enter",
       [&] {
         const fs::path p = dir / "open";
         fs::create_directories(p);
         fs::permissions(p, fs::perms::all);
         return p;
       },
       true},
      {"link to another folder",
       [&] {
         const fs::path p = dir / "link";
         fs::create_directory_symlink(elsewhere, p);
         return p;
       },
       false},
      {"a file", [&] {
         const fs::path p = dir / "file";
         WriteWholeFile(p, {uint8_t{1}});
         return p;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = c.make().string() + "/";
    EXPECT_EQ(InitExtractedBlobFolder(folder), c.used);
    // A refusal leaves the stored folder empty, so callers cannot go on with the refused path.
    EXPECT_EQ(ExtractedBlobFolder(), c.used ? folder : "");
    if (c.used) {
      // The folder open to everyone is accepted, but only after group and others have lost all
      // their rights.
      EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
    // Without this a folder accepted in one case could still be stored when the next one is
    // refused.
    ClearExtractedBlobFolder();
  }
  // The link's target was neither used nor changed.
  EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms::all);
  EXPECT_TRUE(IsFolderEmpty(elsewhere.string()));
}

TEST(FileNames, AnotherUsersBlobFolderIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempDir dir;
  const fs::path p = dir / "theirs";
  fs::create_directories(p);
  // Permissions are already private, so the owner is the one thing left to refuse.
  fs::permissions(p, fs::perms::owner_all);
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(InitExtractedBlobFolder(p.string() + "/"));
  EXPECT_EQ(ExtractedBlobFolder(), "");
}

TEST(FileNames, FolderDateIsZeroWhenMissing) {
  TempDir dir;
  // A default time point is the clock's epoch and serves as the "no date" value.
  EXPECT_EQ(GetFolderDate((dir / "missing").string()), std::chrono::system_clock::time_point{});
  EXPECT_GT(GetFolderDate(dir.Path().string()), std::chrono::system_clock::time_point{});
}

// DeleteFolder works through the user interface, so its test needs the engine fixture, unlike the
// plain tests above.
class FileNamesUiTest : public EngineFixture {};

TEST_F(FileNamesUiTest, DeleteFolderGoesThroughTheUserInterfaceWithoutTrailingDelimiter) {
  TempDir dir;
  const auto folder = dir / "gone";
  fs::create_directory(folder);
  WriteWholeFile(folder / "blob.bin", {1, 2, 3});
  EXPECT_TRUE(DeleteFolder(folder.string() + "/"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(DeleteFolder(""));
}

}  // namespace
