// The chain from scripts/test-all.sh to a test: the private Firebird 3 server the environment names
// answers, and a test can run a second private server of its own and stop it again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "TestServer.h"
#include "TestSupport.h"

namespace tolvenik::test {
namespace {

// Does 127.0.0.1:<port> accept a TCP connection?
bool AcceptsTcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Asks the server for its version as one user; the password goes through the environment only.
ProgramRun ServerVersion(int port, const std::string& user, const std::string& password) {
  return RunProgram({"fbsvcmgr", "127.0.0.1/" + std::to_string(port) + ":service_mgr", "-info_server_version"},
                    {{"ISC_USER", user}, {"ISC_PASSWORD", password}});
}

TEST(ServerSmoke, EnvironmentServerAnswersBothUsers) {
  std::optional<TestServer> server;
  TOLVENIK_REQUIRE_SERVER(server);
  EXPECT_EQ(server->host, "127.0.0.1");
  EXPECT_TRUE(std::filesystem::is_directory(server->dataDir)) << server->dataDir;
  EXPECT_TRUE(std::filesystem::is_regular_file(server->script)) << server->script;
  ASSERT_TRUE(AcceptsTcp(server->port)) << "nothing listens on 127.0.0.1:" << server->port;

  const auto admin = ServerVersion(server->port, server->user, server->password);
  EXPECT_EQ(admin.exitCode, 0) << admin.output;
  EXPECT_NE(admin.output.find("Firebird 3.0"), std::string::npos) << admin.output;
  const auto plain = ServerVersion(server->port, server->user2, server->password2);
  EXPECT_EQ(plain.exitCode, 0) << plain.output;
  // The second user's password is not SYSDBA's.
  const auto refused = ServerVersion(server->port, server->user, server->password2);
  EXPECT_NE(refused.exitCode, 0) << refused.output;
}

TEST(ServerSmoke, SecondPrivateServerStartsAnswersAndStops) {
  std::optional<TestServer> server;
  TOLVENIK_REQUIRE_SERVER(server);
  const TempDir folder;
  PrivateServer second(server->script, folder / "fb3");
  ASSERT_TRUE(second.Started()) << second.StartOutput();
  EXPECT_NE(second.Port(), server->port);
  EXPECT_TRUE(ProcessAlive(second.Pid()));
  EXPECT_TRUE(std::filesystem::is_directory(second.DataDir()));
  EXPECT_TRUE(AcceptsTcp(second.Port()));
  const auto version = ServerVersion(second.Port(), "SYSDBA", second.Password());
  EXPECT_EQ(version.exitCode, 0) << version.output;
  // The shared server's SYSDBA password means nothing to this one.
  EXPECT_NE(ServerVersion(second.Port(), "SYSDBA", server->password).exitCode, 0);

  const auto stop = second.Stop();
  EXPECT_EQ(stop.exitCode, 0) << stop.output;
  EXPECT_NE(stop.output.find("stopped pid " + std::to_string(second.Pid())), std::string::npos) << stop.output;
  EXPECT_FALSE(ProcessAlive(second.Pid()));
  EXPECT_FALSE(std::filesystem::exists(second.Folder() / "firebird.pid"));
  EXPECT_FALSE(AcceptsTcp(second.Port()));
}

}  // namespace
}  // namespace tolvenik::test
