// The snapshot catalog of "Found Backuped Metadata": which folders are listed, once each, with
// their description and seal state, and the agent's folder layout under its output root.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "seams/uFileNames.h"
#include "uFileSigner.h"
#include "uSnapshotCatalog.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;

// A seal check of the tests, by the snapshot folder's own name (not the folders above it, whatever
// the temporary folder is called): "*sealed*" holds, "*broken*" throws, the rest fail.
bool FakeSeal(const std::string& folder) {
  const std::string name = fs::path(folder).parent_path().filename().string();  // folder ends with "/"
  if (name.find("broken") != std::string::npos) throw std::runtime_error("unreadable seal");
  return name.find("sealed") != std::string::npos;
}

class SnapshotCatalogTest : public ::testing::Test {
protected:
  // A snapshot folder below the temporary folder; with database.txt holding description unless
  // description is null.
  std::string MakeSnapshot(const std::string& relative, const char* description) {
    const fs::path folder = dir_ / relative;
    fs::create_directories(folder);
    if (description != nullptr) std::ofstream(folder / "database.txt", std::ios::binary) << description;
    return folder.string();
  }
  [[nodiscard]] std::string Path(const std::string& relative) const { return (dir_ / relative).string(); }

  test::TempDir dir_;
  TSnapshotCatalog catalog_{FakeSeal};
};

TEST_F(SnapshotCatalogTest, AFolderWithoutDescriptionIsNotListed) {
  EXPECT_FALSE(catalog_.AddFolder(MakeSnapshot("plain", nullptr)));
  EXPECT_FALSE(catalog_.AddFolder(Path("missing")));
  EXPECT_FALSE(catalog_.AddFolder(""));
  EXPECT_TRUE(catalog_.Rows().empty());
}

TEST_F(SnapshotCatalogTest, RowOfAFolder) {
  const std::string folder = MakeSnapshot("one-sealed", "C:\\data\\employee.fdb\r\nsecond line");
  // A known modification time of the folder, in whole seconds.
  const auto written = std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{13} +
                       std::chrono::minutes{14} + std::chrono::seconds{15};
  fs::last_write_time(folder, std::chrono::file_clock::from_sys(written));
  ASSERT_TRUE(catalog_.AddFolder(folder));
  ASSERT_EQ(catalog_.Rows().size(), 1u);
  const TSnapshotRow& row = catalog_.Rows()[0];
  EXPECT_EQ(row.description, "C:\\data\\employee.fdb\r\nsecond line") << "both lines, bytes as written";
  EXPECT_EQ(row.folder, folder + "/");
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(row.folderTime), written);
  EXPECT_TRUE(row.sealOk);
}

// A folder is listed, returned and compared in its absolute, lexically normal form: other spellings
// of it (a relative path, "." and "..", doubled or missing "/") are the same row.
TEST_F(SnapshotCatalogTest, FoldersInTheirAbsoluteNormalForm) {
  const std::string folder = MakeSnapshot("norm/Snap", "employee");
  ASSERT_TRUE(catalog_.AddFolder(Path("norm") + "/./x/../Snap//"));
  ASSERT_EQ(catalog_.Rows().size(), 1u);
  EXPECT_EQ(catalog_.Rows()[0].folder, folder + "/");
  const std::string relative = fs::relative(folder, fs::current_path()).string();
  ASSERT_FALSE(relative.empty());
  ASSERT_NE(relative.front(), '/');
  for (const std::string& other : {folder, folder + "/", folder + "//", relative, relative + "/."})
    EXPECT_FALSE(catalog_.AddFolder(other)) << other;
  EXPECT_EQ(catalog_.Rows().size(), 1u);
}

// A relative folder is taken from the current folder: what is listed is absolute.
TEST_F(SnapshotCatalogTest, RelativeFolderIsListedAbsolute) {
  const std::string folder = MakeSnapshot("rel/s1", "employee");
  ASSERT_TRUE(catalog_.AddFolder(fs::relative(folder, fs::current_path()).string()));
  EXPECT_EQ(catalog_.Rows()[0].folder, folder + "/");
}

TEST_F(SnapshotCatalogTest, SealErrorsCountAsBad) {
  ASSERT_TRUE(catalog_.AddFolder(MakeSnapshot("plain", "a")));
  ASSERT_TRUE(catalog_.AddFolder(MakeSnapshot("broken", "b")));
  EXPECT_FALSE(catalog_.Rows()[0].sealOk);
  EXPECT_FALSE(catalog_.Rows()[1].sealOk) << "an error of the seal check is absorbed";
}

// The real seal: a sealed folder is "Ok" until one of its files changes.
TEST_F(SnapshotCatalogTest, RealSealHoldsUntilAFileChanges) {
  const std::string folder = MakeSnapshot("real", "employee");
  std::ofstream(fs::path(folder) / "metadata.xml") << "<metadata/>";
  SealSnapshotFolder(folder);
  TSnapshotCatalog before(SealOfSnapshot());
  ASSERT_TRUE(before.AddFolder(folder));
  EXPECT_TRUE(before.Rows()[0].sealOk);

  std::ofstream(fs::path(folder) / "metadata.xml", std::ios::app) << "<!-- changed -->";
  TSnapshotCatalog after(SealOfSnapshot());
  ASSERT_TRUE(after.AddFolder(folder));
  EXPECT_FALSE(after.Rows()[0].sealOk);
}

TEST_F(SnapshotCatalogTest, LongDescriptionIsBounded) {
  const std::string big(kMaxDescriptionSize + 100, 'x');
  ASSERT_TRUE(catalog_.AddFolder(MakeSnapshot("big", big.c_str())));
  EXPECT_EQ(catalog_.Rows()[0].description.size(), kMaxDescriptionSize);
}

// The same folder typed in another letter case is listed once. On this file system two spellings of
// one folder only both exist through a link: "SNAP" links to "Snap". The comparison is of the folder
// texts, not of what they point to: "Other", another link to the same folder, is a row of its own.
TEST_F(SnapshotCatalogTest, OneFolderInTwoLetterCasesIsListedOnce) {
  const std::string folder = MakeSnapshot("Snap", "employee");
  fs::create_directory_symlink(folder, Path("SNAP"));
  fs::create_directory_symlink(folder, Path("Other"));

  EXPECT_TRUE(catalog_.AddFolder(folder));
  EXPECT_FALSE(catalog_.AddFolder(Path("SNAP") + "/"));
  EXPECT_FALSE(catalog_.AddFolder(Path("snap")));  // the text alone matches: not looked up
  EXPECT_TRUE(catalog_.AddFolder(Path("Other")));
  ASSERT_EQ(catalog_.Rows().size(), 2u);
  EXPECT_EQ(catalog_.Rows()[0].folder, folder + "/");
}

// An agent output tree: the configured root (written with Windows backslashes, as the agent does)
// holds <server>/<database>/Metadata/<snapshot>/ for each database entry, enabled or not, with
// both names made valid file names.
TEST_F(SnapshotCatalogTest, ListsTheAgentsSnapshots) {
  MakeSnapshot("out/alpha/one.fdb/Metadata/2026.03.01_10h00m00s-sealed", "alpha:one.fdb");
  MakeSnapshot("out/alpha/one.fdb/Metadata/2026.03.02_10h00m00s", "alpha:one.fdb");
  MakeSnapshot("out/alpha/one.fdb/Metadata/no-description", nullptr);
  std::ofstream(dir_ / "out/alpha/one.fdb/Metadata/loose-file.txt") << "not a folder";
  MakeSnapshot("out/beta_x/C__data_two.fdb/Metadata/s1", "beta:C:\\data\\two.fdb");
  MakeSnapshot("out/gamma/unlisted.fdb/Metadata/s1", "not in the configuration");

  const std::string ini = "[SERVICE]\r\nOVOutputRootDir=" + dir_.Path().string() + "\\out\\\r\n" +
                          "[DB1]\r\nEnabled=1\r\nServerName=alpha\r\nDBName=one.fdb\r\n"
                          "[DB2]\r\nEnabled=0\r\nServerName=beta:x\r\nDBName=C:\\data\\two.fdb\r\n"
                          "[DB3]\r\nServerName=delta\r\nDBName=no-folder.fdb\r\n";
  const std::string file = Path("aconfig.ini");
  std::ofstream(file, std::ios::binary) << ini;
  TOVAgentConfig config(TAgentConfigDefaults{dir_.Path().string(), {}, {}});
  config.Load(false, file);

  EXPECT_EQ(catalog_.AddFromConfig(config), 3u);
  std::vector<std::string> folders;
  for (const TSnapshotRow& row : catalog_.Rows()) folders.push_back(row.folder);
  const std::string root = dir_.Path().string() + "/out/";
  EXPECT_EQ(folders, (std::vector<std::string>{root + "alpha/one.fdb/Metadata/2026.03.01_10h00m00s-sealed/",
                                                root + "alpha/one.fdb/Metadata/2026.03.02_10h00m00s/",
                                                root + "beta_x/C__data_two.fdb/Metadata/s1/"}));
  EXPECT_TRUE(catalog_.Rows()[0].sealOk);
  EXPECT_FALSE(catalog_.Rows()[1].sealOk);
  EXPECT_EQ(catalog_.Rows()[2].description, "beta:C:\\data\\two.fdb");
}

// The local time of a fixed instant, with the time zone set to UTC for the test (and put back).
TEST(SnapshotTimeTextTest, FixedFormat) {
  const char* previous = std::getenv("TZ");
  const std::optional<std::string> saved = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const auto instant = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9} +
                       std::chrono::minutes{5} + std::chrono::seconds{7} + std::chrono::milliseconds{890};
  const std::string text = SnapshotTimeText(instant);
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(text, "2026-03-01 09:05:07");
}

}  // namespace
}  // namespace tolvenik::extractor
