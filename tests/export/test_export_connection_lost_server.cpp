// The connection to the target goes away while a relation is exported (the line to the server is
// cut): the relation ends at once, the rows the server rolled back do not count, and the log says
// so; nothing waits on the dead line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TestDatabase.h"
#include "TestServer.h"
#include "TestTargetDatabases.h"
#include "uData.h"
#include "uHighestDBStructure.h"
#include "uTableExport.h"

namespace tolvenik {
namespace {

// A TCP relay on 127.0.0.1 between the client and the server, which the test cuts as a network
// failure would: both ends of every relayed connection are shut down at once.
class CuttableRelay {
public:
  explicit CuttableRelay(int serverPort) : serverPort_(serverPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("the relay cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~CuttableRelay() {
    stop_ = true;
    Cut();
    thread_.join();
    ::close(listen_);
    for (const int fd : open_) ::close(fd);
  }
  CuttableRelay(const CuttableRelay&) = delete;
  CuttableRelay& operator=(const CuttableRelay&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  void Cut() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cut_ = true;
    for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }

private:
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(serverPort_));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

  // Accepts connections and copies bytes both ways until stopped; a cut connection copies no more.
  void Run() {
    std::vector<std::pair<int, int>> pairs;
    char buffer[65536];
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (const auto& [a, b] : pairs) {
        fds.push_back({a, POLLIN, 0});
        fds.push_back({b, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int client = ::accept(listen_, nullptr, nullptr);
        const int server = client >= 0 ? Connect() : -1;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const int fd : {client, server})
          if (fd >= 0) open_.push_back(fd);
        if (client >= 0 && server >= 0 && !cut_) pairs.emplace_back(client, server);
      }
      std::vector<bool> ended(pairs.size(), false);
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || ended[(i - 1) / 2]) continue;
        const auto& pair = pairs[(i - 1) / 2];
        const int to = fds[i].fd == pair.first ? pair.second : pair.first;
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || cut_) {
          ::shutdown(pair.first, SHUT_RDWR);
          ::shutdown(pair.second, SHUT_RDWR);
          ended[(i - 1) / 2] = true;
          continue;
        }
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t k = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (k <= 0) break;
          sent += k;
        }
      }
      for (std::size_t p = pairs.size(); p-- > 0;)
        if (ended[p]) pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(p));
    }
  }

  int serverPort_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::mutex mutex_;
  std::vector<int> open_;
};

// A host whose message pump runs the test's step (the export pumps once it has run 500 ms).
class PumpingHost final : public test::RecordingHost {
public:
  void ProcessMessages() override {
    if (pump) pump();
  }
  std::function<void()> pump;
};

class ExportConnectionLostServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override { TOLVENIK_REQUIRE_SERVER(server_); }
  void TearDown() override {
    data_.Disconnect();
    if (server_) DropCreated();
  }

  test::RecordingLog log_;
  PumpingHost host_;
  test::ScriptedUi ui_;
  ScopedEngineServices services_{&log_, &host_, &ui_};
  TdmData data_;
};

TEST_F(ExportConnectionLostServer, TheRelationEndsAndItsUncommittedRowsDoNotCount) {
  TOLVENIK_REQUIRE_TESTDATA("ibxe-1k-employee.ib");
  const test::TempDir dir;
  auto lowest = test::OpenLowest({dir.CopyTestFile("ibxe-1k-employee.ib").string()});
  THighestDBStructure highest(lowest.get());
  (void)highest.GetRelationFieldsList();  // names the columns of the DDL
  int32_t relationId = -1;
  for (const auto* record : highest.GetRelationsHelper().Records())
    if (record->GetRelationName() == "SALARY_HISTORY") relationId = record->GetRelationID();
  ASSERT_GE(relationId, 0);
  TTableExtractor& table = highest.GetTableExtractor(relationId, kRecordKindNormal);
  const auto pages = static_cast<int64_t>(table.DataPageCount());
  ASSERT_GE(pages, 2) << "the relation must span pages for the pump to run between them";
  const TExportRelation relation{"SALARY_HISTORY", relationId,
                                 static_cast<int32_t>(table.NewestFormat()->StorableFieldCount()), pages};
  std::string ddl;
  highest.ExtractSQLForRelation(relationId, relation.name, ddl, kRecordKindNormal, true, 0);

  const std::string path = MakeDatabase("lost", 3, "NONE");
  RunStatements(path, {ddl, "create generator G_FIRST",
                       // The first row waits 700 ms, so that the export pumps messages at the next page.
                       "create trigger T_WAIT for SALARY_HISTORY before insert as "
                       "declare started timestamp; begin "
                       "if (gen_id(G_FIRST, 1) = 1) then begin "
                       "started = cast('now' as timestamp); "
                       "while (datediff(millisecond from started to cast('now' as timestamp)) < 700) do started = started; "
                       "end end"});
  // The export's connection runs through the relay.
  CuttableRelay relay(server_->port);
  TTargetParams params = TargetParams(path);
  params.database = server_->host + "/" + std::to_string(relay.Port()) + ":" + path;
  data_.ExportDataBase().Connect(params);

  bool killed = false;
  // The line is cut once the first row went in (the trigger counted it), at the next page.
  host_.pump = [&] {
    if (killed || Figure(path, "select gen_id(G_FIRST, 0) from RDB$DATABASE") < 1) return;
    killed = true;
    relay.Cut();
  };

  const TStopFlag stop{false};
  const int rows = ExportTableData(data_, {&highest, kRecordKindNormal}, relation, relation.name, stop, 1, true, "1000");

  ASSERT_TRUE(killed) << "the pump never ran";
  EXPECT_EQ(rows, -1) << "no row was committed before the connection went";
  EXPECT_TRUE(log_.HasContaining("ExportError", "were not committed")) << "the lost rows are named";
  EXPECT_TRUE(log_.HasContaining("ExportError", "SALARY_HISTORY RelID=" + std::to_string(relationId) + ": "))
      << "the relation's end is logged with its name";
  EXPECT_TRUE(log_.HasContaining("ExportInfo", "(from RelID:" + std::to_string(relationId) + ") 0 records has been added"))
      << "the summary counts only committed rows";
  // One error per record would mean the loop went on over the dead connection.
  EXPECT_EQ(log_.Count("ExportError"), 2u);
}

}  // namespace
}  // namespace tolvenik
