// The repair program's lock against the Firebird server: a database the server has attached cannot
// be opened for repair, and a database the repair program holds cannot be attached by the server.
// The server (ServerMode Super) locks its files with flock, exclusively; the repair open takes an
// exclusive flock on the descriptor it reads and writes with, so each excludes the other.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "TestServer.h"
#include "TestSupport.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uRepairOpen.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using fbclient::TFbAttachment;
using fbclient::TFbConnectParams;
using fbclient::TFbError;

namespace {

constexpr const char* kServerFile = "fb30-ods12-4k-fbtest30.fdb";

class RepairOpenServer : public EngineFixture {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    TOLVENIK_REQUIRE_TESTDATA(kServerFile);
    copy_ = std::filesystem::path(server_->dataDir) / ("repair_open_" + std::to_string(::getpid()) + ".fdb");
    std::filesystem::copy_file(TestDataDir() / kServerFile, copy_, std::filesystem::copy_options::overwrite_existing);
    // The test data is read-only; the server attaches a database for writing only.
    std::filesystem::permissions(copy_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  void TearDown() override {
    std::error_code ec;
    if (!copy_.empty()) std::filesystem::remove(copy_, ec);
  }

  [[nodiscard]] TFbAttachment Attach() const {
    TFbConnectParams params;
    params.database = server_->host + "/" + std::to_string(server_->port) + ":" + copy_.string();
    params.user = server_->user;
    params.password = server_->password;
    return TFbAttachment::Attach(params);
  }

  std::optional<TestServer> server_;
  std::filesystem::path copy_;
};

}  // namespace

TEST_F(RepairOpenServer, ADatabaseTheServerHoldsIsRefused) {
  TFbAttachment attachment = Attach();
  ASSERT_TRUE(attachment.IsAttached());
  try {
    (void)OpenRepairDatabase({copy_.string()});
    FAIL() << "the repair open took a file the server holds";
  } catch (const UnrecognizedDatabaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Can't open database file \"" + copy_.string() +
                                         "\"\r\nruntime_error\r\nThe file is in use by another program");
  }
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{kRepairOpenFailedText});
  attachment.Detach();
  EXPECT_NO_THROW((void)OpenRepairDatabase({copy_.string()})) << "free again once the server let it go";
}

TEST_F(RepairOpenServer, TheServerCannotAttachADatabaseTheRepairHolds) {
  {
    auto lowest = OpenRepairDatabase({copy_.string()});
    try {
      (void)Attach();
      ADD_FAILURE() << "the server attached a database the repair holds";
    } catch (const TFbError& e) {
      // The server's own flock on the file fails: its "lock" I/O error, not any other refusal.
      const std::string text = e.what();
      EXPECT_NE(text.find("\"lock\" operation"), std::string::npos) << text;
    }
  }
  TFbAttachment attachment = Attach();
  EXPECT_TRUE(attachment.IsAttached()) << "the server attaches it once the repair closed it";
}
