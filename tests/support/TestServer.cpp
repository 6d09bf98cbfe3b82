/*
 * Finds the test server through environment variables, and starts and stops private servers by
 * running a script. RunProgram is the base of the second part: it spawns a program without a
 * shell, collects its output and waits for it to end. PrivateServer calls it once to start and
 * once to stop, and takes the port and process id from the last line the script prints. A start
 * that fails raises nothing; both numbers stay 0 and Started() is false.
 */
#include "TestServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace tolvenik::test {

namespace {

// A variable set to an empty string counts as unset.
std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The whole text must be a number that fits an int: "3050x", " 3050" and an empty string all give
// nullopt.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

void PrintTo(const TestServer& server, std::ostream* os) {
  *os << server.host << ':' << server.port << " (data " << server.dataDir << ", users " << server.user << ", "
      << server.user2 << ")";
}

std::optional<TestServer> TestServerFromEnvironment(std::string* missing) {
  TestServer server;
  std::string absent;
  // Collects the absent names instead of stopping at the first, so one message lists everything
  // that has to be set.
  auto take = [&](const char* name, std::string& into) {
    if (auto value = Env(name))
      into = *value;
    else
      absent += (absent.empty() ? "" : ", ") + std::string(name);
  };
  take("TOLVENIK_FB_HOST", server.host);
  std::string port;
  take("TOLVENIK_FB_PORT", port);
  take("TOLVENIK_FB_DATA", server.dataDir);
  take("TOLVENIK_FB_USER", server.user);
  take("TOLVENIK_FB_PASSWORD", server.password);
  take("TOLVENIK_FB_USER2", server.user2);
  take("TOLVENIK_FB_PASSWORD2", server.password2);
  take("TOLVENIK_FB_SCRIPT", server.script);
  // An absent port was already listed by take, so only a port that was given is checked here, for
  // the range 1 to 65535.
  if (!port.empty()) {
    const auto number = ParseInt(port);
    if (number && *number > 0 && *number < 65536)
      server.port = *number;
    else
      absent += (absent.empty() ? "" : ", ") + std::string("TOLVENIK_FB_PORT is not a port");
  }
  if (!absent.empty()) {
    if (missing) *missing = "missing: " + absent;
    return std::nullopt;
  }
  return server;
}

bool TestServerRequired() { return Env("TOLVENIK_FB_REQUIRED") == std::optional<std::string>("1"); }

ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::optional<std::string>>>& env) {
  ProgramRun run;
  if (args.empty()) return run;

  // The child's environment: ours, with the given variables replaced or removed.
  std::vector<std::string> entries;
  // A variable named in env is left out here whether it has a value or not. The loop after this
  // one adds back those with a value, so nullopt means removed and no name appears twice through
  // an override.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [key, value] : env) overridden = overridden || key == name;
    if (!overridden) entries.push_back(entry);
  }
  for (const auto& [key, value] : env)
    if (value) entries.push_back(key + "=" + *value);
  // The pointers refer to the strings' own buffers, so entries must be complete before the first
  // is taken: a later push_back could move the strings. Both arrays need a closing null pointer.
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopies(args);
  std::vector<char*> argv;
  for (auto& arg : argCopies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Standard output and standard error into one pipe; standard input from /dev/null.
  std::array<int, 2> fds{};
  // Close-on-exec keeps the pipe's own two descriptors out of the child; the copies that adddup2
  // makes as 1 and 2 stay open there.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawnp returns its error instead of setting errno. The exit code keeps its initial -1.
  if (spawned != 0) {
    ::close(fds[0]);
    run.output = "cannot run " + args[0];
    return run;
  }
  std::array<char, 4096> buffer{};
  // Reading comes before waitpid, since a child that fills the pipe would block and never exit.
  // The end is seen only when every write end is closed: the parent's was closed above, and the
  // rest belong to the program and whatever processes it leaves behind with that output.
  for (;;) {
    const auto n = ::read(fds[0], buffer.data(), buffer.size());
    if (n > 0)
      run.output.append(buffer.data(), static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit status and gives -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string RandomPassword(size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // The bounds are inclusive and sizeof counts the closing zero: 62 characters give 63, so the
  // last index is 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string password;
  for (size_t i = 0; i < length; ++i) password += kAlphabet[pick(device)];
  return password;
}

bool ProcessAlive(int pid) {
  // The third field of /proc/<pid>/stat is the state; Z is a zombie.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name stands in parentheses and may itself hold spaces or a ')', so the search runs
  // from the end. In "12 (a) b) S 1" the last ')' is followed by a space and then the state, S.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  return line[close + 2] != 'Z';
}

PrivateServer::PrivateServer(std::string script, std::filesystem::path folder)
    : script_(std::move(script)),
      folder_(std::move(folder)),
      password_(RandomPassword()),
      password2_(RandomPassword()) {
  // The passwords reach the script through its environment only; FB_PORT is dropped so that it
  // picks a free port.
  const auto run = RunProgram(
      {"bash", script_, "start", folder_.string()},
      {{"TOLVENIK_FB_PASSWORD", password_}, {"TOLVENIK_FB_PASSWORD2", password2_}, {"FB_PORT", std::nullopt}});
  startOutput_ = run.output;
  if (run.exitCode != 0) return;
  // The last line is "port <n> pid <p>".
  std::istringstream lines(run.output);
  std::string line;
  std::string last;
  // The script may print other lines first; only the last non-empty one counts.
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  std::istringstream words(last);
  std::string portWord;
  std::string pidWord;
  int port = 0;
  int pid = 0;
  // Port and process id are taken over together or not at all: "port 4000 pid 812" sets both,
  // while a line cut after the port leaves both 0.
  if (words >> portWord >> port >> pidWord >> pid && portWord == "port" && pidWord == "pid") {
    port_ = port;
    pid_ = pid;
  }
}

PrivateServer::~PrivateServer() {
  // This also runs after a failed start, so the script gets to stop whatever it had begun.
  if (!stopped_) (void)Stop();
}

ProgramRun PrivateServer::Stop() {
  // Set before the run, so that the destructor does not stop the server a second time, even when
  // this stop fails.
  stopped_ = true;
  return RunProgram({"bash", script_, "stop", folder_.string()}, {});
}

}  // namespace tolvenik::test
