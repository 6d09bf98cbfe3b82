// Loading the client library by path, and the error type read from a status vector: its codes,
// and "connection lost" told by the codes alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "uFbError.h"
#include "uFbLibrary.h"

namespace tolvenik::fbclient {
namespace {

// Checks how the client library is loaded and how a status vector becomes a TFbError. LoadFailure
// turns a failed load into its message, so the loading tests only search that text for the path
// and the reason. The later tests build status vectors by hand and need the default library to
// load, since TFbError takes it to produce the server's text.
std::string LoadFailure(const std::string& path) {
  try {
    (void)LoadClientLibrary(path);
  } catch (const TFbError& e) {
    // The failure comes from the loader and not from a server, so there are no status codes to
    // report.
    EXPECT_TRUE(e.Codes().empty());
    return e.what();
  }
  ADD_FAILURE() << path << " loaded";
  return {};
}

TEST(ClientLibrary, TheSystemsDefaultLoadsOnceAndStays) {
  const TFbLibrary& first = LoadClientLibrary();
  EXPECT_EQ(first.path, kDefaultClientLibrary);
  EXPECT_NE(first.attach_database, nullptr);
  EXPECT_NE(first.interpret, nullptr);
  // Equal addresses show that a second load by the same path returns the library already held.
  EXPECT_EQ(&LoadClientLibrary(kDefaultClientLibrary), &first);
}

TEST(ClientLibrary, AMissingFileNamesThePathAndTheLoadersReason) {
  const std::string path = "/nonexistent/folder/libfbclient.so";
  const std::string message = LoadFailure(path);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find("No such file"), std::string::npos) << message;
}

TEST(ClientLibrary, AFileThatIsNoLibraryNamesThePathAndTheLoadersReason) {
  // The process id keeps test runs in parallel from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("fbclient_not_a_library_" + std::to_string(getpid()) + ".so");
  {
    // The inner block closes the stream, so the text is on disk before the loader opens the file.
    std::ofstream text(path);
    // One line is 43 bytes, less than a 64-byte ELF header, and the loader would complain of a
    // short file instead. Twenty lines make 860 bytes, enough for the header check to be reached.
    for (int i = 0; i < 20; ++i) text << "This is a text file, not a shared library.\n";
  }
  const std::string message = LoadFailure(path.string());
  std::filesystem::remove(path);
  EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  EXPECT_NE(message.find("invalid ELF header"), std::string::npos) << message;
}

TEST(ClientLibrary, ALibraryWithoutTheClientsEntryPointsNamesTheFirstMissing) {
  // The maths library itself loads, so the failure comes from looking up the entry points.
  const std::string message = LoadFailure("libm.so.6");
  EXPECT_NE(message.find("libm.so.6"), std::string::npos) << message;
  EXPECT_NE(message.find("isc_attach_database"), std::string::npos) << message;
}

TEST(FbErrorFromStatus, KeepsEveryErrorCodeInOrderAndTheServersTextPerLine) {
  // The vector is a run of pairs, an argument kind and its value, with strings passed as pointers
  // cast to ISC_STATUS. Zeros fill it to 20 elements.
  const ISC_STATUS status[] = {isc_arg_gds, isc_unavailable, isc_arg_gds, isc_io_error, isc_arg_string,
                               reinterpret_cast<ISC_STATUS>("open"), isc_arg_string, reinterpret_cast<ISC_STATUS>("/x.fdb"),
                               isc_arg_warning, isc_shutdown, isc_arg_end, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const TFbError error(LoadClientLibrary(), status, "Cannot attach to /x.fdb");
  EXPECT_EQ(error.Codes(), (std::vector<ISC_STATUS>{isc_unavailable, isc_io_error}));
  // isc_shutdown alone would count as a lost connection, as the cases below show, so this also
  // proves that warnings stay out of the decision.
  EXPECT_FALSE(error.IsConnectionLost()) << "a warning after the error is no error code";
  EXPECT_NE(error.ServerText().find('\n'), std::string::npos) << error.ServerText();
  EXPECT_NE(error.ServerText().find("/x.fdb"), std::string::npos) << error.ServerText();
  EXPECT_EQ(std::string(error.what()), "Cannot attach to /x.fdb: " + error.ServerText());
}

struct LostCase {
  const char* name;
  ISC_STATUS code;
  bool lost;
};

class ConnectionLostCodes : public ::testing::TestWithParam<LostCase> {};

TEST_P(ConnectionLostCodes, AreToldByTheStatusCodeNotBySqlCode) {
  // Elements not listed are zero, so nothing follows the end marker.
  const ISC_STATUS status[ISC_STATUS_LENGTH] = {isc_arg_gds, GetParam().code, isc_arg_end};
  const TFbError error(LoadClientLibrary(), status, "Cannot execute");
  EXPECT_EQ(error.IsConnectionLost(), GetParam().lost) << error.what();
  EXPECT_FALSE(error.SqlState().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectionLostCodes,
    ::testing::Values(LostCase{"NetworkError", isc_network_error, true}, LostCase{"NetReadError", isc_net_read_err, true},
                      LostCase{"NetWriteError", isc_net_write_err, true},
                      LostCase{"LostDbConnection", isc_lost_db_connection, true}, LostCase{"ConnLost", isc_conn_lost, true},
                      LostCase{"AttachmentShutdown", isc_att_shutdown, true}, LostCase{"Shutdown", isc_shutdown, true},
                      LostCase{"NetShutdown", isc_net_server_shutdown, true},
                      // SQLCODE -902 on a live connection: a refusal, not a lost connection.
                      LostCase{"IoError902", isc_io_error, false}, LostCase{"Unavailable902", isc_unavailable, false},
                      LostCase{"NoPriv", isc_no_priv, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvenik::fbclient
