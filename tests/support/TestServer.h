#pragma once
// The private Firebird 3 server of the server tests (scripts/fb3-server.sh), as scripts/test-all.sh
// describes it in the environment, and private servers of a test's own, started and stopped
// through the same script. No password is ever printed: not here, not in a failure message.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tolvenik::test {

struct TestServer {
  std::string host;       // TOLVENIK_FB_HOST
  int port = 0;           // TOLVENIK_FB_PORT
  std::string dataDir;    // TOLVENIK_FB_DATA: the folder for test databases
  std::string user;       // TOLVENIK_FB_USER (SYSDBA)
  std::string password;   // TOLVENIK_FB_PASSWORD
  std::string user2;      // TOLVENIK_FB_USER2: owns nothing, no admin role
  std::string password2;  // TOLVENIK_FB_PASSWORD2
  std::string script;     // TOLVENIK_FB_SCRIPT: absolute path of scripts/fb3-server.sh
};
// Prints where the server is, never a password.
void PrintTo(const TestServer& server, std::ostream* os);

// The server the environment names, or nullopt when a variable is missing or wrong; `missing`
// (when given) receives the names of the missing or wrong variables.
[[nodiscard]] std::optional<TestServer> TestServerFromEnvironment(std::string* missing = nullptr);
// Must a server test fail rather than skip when there is no server (TOLVENIK_FB_REQUIRED=1)?
[[nodiscard]] bool TestServerRequired();

// Puts the environment's server into `server` (a std::optional<TestServer>); without one the test
// is skipped, or fails when TOLVENIK_FB_REQUIRED=1.
#define TOLVENIK_REQUIRE_SERVER(server)                                                              \
  do {                                                                                               \
    std::string tolvenik_missing_;                                                                   \
    (server) = ::tolvenik::test::TestServerFromEnvironment(&tolvenik_missing_);                      \
    if (!(server)) {                                                                                 \
      if (::tolvenik::test::TestServerRequired()) {                                                  \
        GTEST_FAIL() << "no Firebird test server (" << tolvenik_missing_                             \
                     << "), but TOLVENIK_FB_REQUIRED=1: run the tests through scripts/test-all.sh";  \
      }                                                                                              \
      GTEST_SKIP() << "no Firebird test server (" << tolvenik_missing_                               \
                   << "): scripts/test-all.sh starts one with scripts/fb3-server.sh";                \
    }                                                                                                \
  } while (0)

// A finished run of a program: its exit code (-1 when it could not run or died) and what it wrote
// to standard output and standard error.
struct ProgramRun {
  int exitCode = -1;
  std::string output;
};
// Runs a program with extra (or, with nullopt, removed) environment variables, no shell between.
[[nodiscard]] ProgramRun RunProgram(const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::optional<std::string>>>& env);

// A random password of letters and digits.
[[nodiscard]] std::string RandomPassword(size_t length = 24);

// Is the process alive (a zombie nobody reaps counts as gone)?
[[nodiscard]] bool ProcessAlive(int pid);

// A private server of one test, in a folder of its own, with random passwords: started through the
// script in the constructor, stopped (if still running) in the destructor.
class PrivateServer {
public:
  PrivateServer(std::string script, std::filesystem::path folder);
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  [[nodiscard]] bool Started() const { return port_ > 0 && pid_ > 0; }
  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] int Pid() const { return pid_; }
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }
  [[nodiscard]] std::filesystem::path DataDir() const { return folder_ / "data"; }
  [[nodiscard]] const std::string& Password() const { return password_; }
  [[nodiscard]] const std::string& Password2() const { return password2_; }
  // What the script wrote on start (its "port <n> pid <p>" line, or why it failed).
  [[nodiscard]] const std::string& StartOutput() const { return startOutput_; }
  // Stops the server now; the run of the stop command.
  ProgramRun Stop();

private:
  std::string script_;
  std::filesystem::path folder_;
  std::string password_;
  std::string password2_;
  std::string startOutput_;
  int port_ = 0;
  int pid_ = 0;
  bool stopped_ = false;
};

}  // namespace tolvenik::test
