/*
 * Checks how TGDBFile opens a database volume: which page size and ODS pair it settles on, when it
 * asks the user, how it counts and reads pages, and how it fails. The fixture tests put small
 * files into a temporary folder and open them with an ask flag and a TODSPair, both of which the
 * constructor may change. They then compare the object, the recorded dialogs and message boxes,
 * and the log. Answers to dialogs must be queued before the open; a dialog with no queued answer
 * ends as cancelled. The last test opens a FIFO on a second thread and watches it, to show that
 * the open does not wait.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "base/uByteReader.h"
#include "file/uGDBFile.h"
#include "seams/ufmODSSelector.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

// A file whose header page carries the given page size and ODS pair, padded to `bytes`.
std::vector<uint8_t> HeaderFile(size_t bytes, uint16_t pageSize, uint16_t major, uint16_t minor) {
  // Whatever is not set below stays zero, so pages after the header are blank unless a test fills
  // them.
  std::vector<uint8_t> file(bytes, 0);
  MutableByteSpan span(file);
  // The last field written ends at byte 64, so the guard keeps the writes inside the buffer. A
  // shorter file is left without header values.
  if (bytes >= 80) {
    WriteLe<uint8_t>(span, 0, 1);
    WriteLe<uint16_t>(span, 2, 12345);
    WriteLe<uint16_t>(span, 16, pageSize);
    WriteLe<uint16_t>(span, 18, major);
    WriteLe<uint16_t>(span, 62, minor);
  }
  return file;
}

// Gives each test its own folder, so that fixed names such as "short.fdb" cannot meet between
// tests. Make returns the path as a string because the expected messages quote it.
class GDBFileTest : public EngineFixture {
protected:
  std::string Make(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = dir / name;
    WriteWholeFile(path, bytes);
    return path.string();
  }
  TempDir dir;
};

// Both texts are compared whole with the log's warning; the ODS one is also compared with the
// message box, so a change of wording in the engine must be repeated here.
constexpr const char* kSelectODSCancel = "User cancel on select ODS. Opening aborted!";
constexpr const char* kSelectPageSizeCancel = "User cancel on select page size. Opening aborted!";

}  // namespace

// The stored major 0x800B is logged in decimal: 32768 + 11 = 32779. The file holds exactly 3 *
// 8192 bytes, hence 3 pages and no complaint about a partial one. GetODSVersion packs the pair
// into one number, with the major in the upper 32 bits and the minor below it.
TEST_F(GDBFileTest, KnownPairOpensWithoutDialogAndLogsTheHeader) {
  const auto path = Make("fb25.fdb", HeaderFile(3 * 8192, 8192, 0x800B, 2));
  bool ask = false;
  TODSPair pair;
  TGDBFile file(path, ask, pair);
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_TRUE(log.Has("Info", "File ODS major: 32779; ODS minor: 2; Page size: 8192"));
  EXPECT_EQ(pair, (TODSPair{0x800B, 2}));
  EXPECT_EQ(file.GetPageSize(), 8192u);
  EXPECT_EQ(file.GetPageCount(), 3u);
  EXPECT_EQ(file.GetODSVersion(), (uint64_t{0x800B} << 32) | 2);
}

TEST_F(GDBFileTest, SixteenByteFileIsTooShort) {
  const auto path = Make("short.fdb", std::vector<uint8_t>(16, 0));
  bool ask = false;
  TODSPair pair;
  try {
    TGDBFile file(path, ask, pair);
    FAIL() << "opened a 16-byte file";
  } catch (const UnrecognizedDatabaseException& e) {
    const std::string what = e.what();
    // rfind with start position 0 can match only at the front, so a result of 0 means that the
    // text begins with this line.
    EXPECT_EQ(what.rfind("Can't open database file \"" + path + "\"\r\n", 0), 0u) << what;
    EXPECT_NE(what.find("It's size less than SizeOf(TRBasicPage). Remove it from database file list."),
              std::string::npos);
  }
  EXPECT_TRUE(log.HasContaining("Error", "is damaged! It's size less than SizeOf(TRBasicPage)"));
  EXPECT_TRUE(log.HasContaining("Error", "Can't open database file"));
}

// 40 bytes get past the size check that stops a 16-byte file, but the header values come out as
// zero. Neither the pair 0.0 nor the page size 0 is usable, so both dialogs appear, ODS first. The
// chosen "ODS 11.2" comes back as 0x800B and 2, the form in which a file stores it.
TEST_F(GDBFileTest, FortyZeroBytesAskForODSThenPageSize) {
  const auto path = Make("zeros.fdb", std::vector<uint8_t>(40, 0));
  ui.odsAnswers.push_back("Firebird 2.5 (ODS 11.2)");
  ui.pageSizeAnswers.push_back("4096");
  bool ask = false;
  TODSPair pair;
  TGDBFile file(path, ask, pair);
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].kind, "ods");
  EXPECT_EQ(ui.dialogs[0].label,
            "ODS version for this database set as 0.0\r\nYou can choose desired ODS version from the list below");
  EXPECT_EQ(ui.dialogs[1].kind, "pagesize");
  EXPECT_EQ(ui.dialogs[1].label,
            "It seems that file is not valid database\r\nor header page is corrupted.\r\nPlease enter page size manually!");
  EXPECT_EQ(ui.dialogs[1].selectedIndex, 0);
  EXPECT_TRUE(log.Has("Info", "File ODS major: 0; ODS minor: 0; Page size: 0"));
  EXPECT_TRUE(log.Has("Warning", "Database ODS major was set to 32779"));
  EXPECT_TRUE(log.Has("Warning", "Database ODS minor was set to 2"));
  EXPECT_TRUE(log.Has("Warning", "Database page size was set to 4096"));
  EXPECT_EQ(pair, (TODSPair{0x800B, 2}));
  // 40 / 4096 leaves no whole page. The open still succeeds and the damage is only logged.
  EXPECT_EQ(file.GetPageCount(), 0u);
  EXPECT_TRUE(log.HasContaining("Error", "is damaged! It is shorter than one page of 4096 bytes"));
}

// 100 bytes are enough for a valid header, so no answers are queued, yet 100 / 4096 gives 0 pages.
// Such a file is reported as an error in the log and not by an exception.
TEST_F(GDBFileTest, FileShorterThanAPageOpensWithNoPages) {
  const auto path = Make("short-page.fdb", HeaderFile(100, 4096, 0x800B, 2));
  bool ask = false;
  TODSPair pair;
  TGDBFile file(path, ask, pair);
  EXPECT_EQ(file.GetPageCount(), 0u);
  EXPECT_TRUE(log.Has("Error", "File \"" + path + "\" is damaged! It is shorter than one page of 4096 bytes: no "
                               "page of it can be read."));
}

// Major 9 without a queued answer shows the selector and cancels it. The abort is silent only in
// its exception type: one message box, one warning and the general error line are still expected.
TEST_F(GDBFileTest, UnknownPairShowsSelectorAndCancelAbortsSilently) {
  const auto path = Make("ib5.gdb", HeaderFile(4 * 4096, 4096, 9, 0));
  bool ask = false;
  TODSPair pair;
  EXPECT_THROW(TGDBFile(path, ask, pair), SilentAbort);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].label,
            "ODS version for this database set as 9.0\r\nYou can choose desired ODS version from the list below");
  ASSERT_EQ(ui.dialogs[0].entries.size(), 14u);
  // For an unknown pair the list stands on its prompt entry and not on a real version, so that
  // nothing is chosen by default.
  EXPECT_EQ(ui.dialogs[0].entries[static_cast<size_t>(ui.dialogs[0].selectedIndex)], "Choose proper version of ODS");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kSelectODSCancel);
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
  EXPECT_TRUE(log.Has("Warning", kSelectODSCancel));
  EXPECT_TRUE(log.HasContaining("Error", "Can't open database file \"" + path + "\""));
}

TEST(ODSSelector, OkIsEnabledOnlyForARealChoice) {
  TfmODSSelector selector;
  // Prepare takes the minor first and the major second; the label "32779.2" below, made from
  // Prepare(2, 0x800B), shows the order. Major 9 has no entry, so OK stays off until Select picks
  // one.
  selector.Prepare(0, 9);
  EXPECT_FALSE(selector.OkEnabled());
  selector.Select(4);
  EXPECT_TRUE(selector.OkEnabled());
  selector.Prepare(2, 0x800B);
  EXPECT_EQ(selector.Entries()[static_cast<size_t>(selector.SelectedIndex())], "Firebird 2.5 (ODS 11.2)");
  EXPECT_EQ(selector.Label(),
            "ODS version for this database set as 32779.2\r\nYou can choose desired ODS version from the list below");
}

// The ask flag works both ways. When true it forces both dialogs even for a known pair, with the
// file's own values preselected, and the first open resets it to false. The user's 11.1 then
// replaces the header's 11.2 in the pair, and that pair is handed on to the next volume.
TEST_F(GDBFileTest, AskFlagShowsBothDialogsForFirstVolumeOnly) {
  const auto first = Make("v1.fdb", HeaderFile(5 * 4096, 4096, 0x800B, 2));
  // The second header says 10.1, so the expected 0x800B and 1 can only come from the first
  // volume's pair.
  const auto second = Make("v2.fdb", HeaderFile(5 * 4096, 4096, 10, 1));
  ui.odsAnswers.push_back("Firebird 2.1 (ODS 11.1)");
  ui.pageSizeAnswers.push_back("4096");
  bool ask = true;
  TODSPair pair;
  TGDBFile v1(first, ask, pair);
  EXPECT_FALSE(ask);
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].entries[static_cast<size_t>(ui.dialogs[0].selectedIndex)], "Firebird 2.5 (ODS 11.2)");
  EXPECT_EQ(ui.dialogs[1].label, "It is marked that database has \r\n4096 bytes page-size\r\nConfirm this value or choose another one.");
  EXPECT_EQ(ui.dialogs[1].entries[static_cast<size_t>(ui.dialogs[1].selectedIndex)], "4096");
  EXPECT_EQ(pair, (TODSPair{0x800B, 1}));

  // The first open has logged its own pair; without clearing, the check that no such line appears
  // would fail because of it.
  log.Clear();
  TGDBFile v2(second, ask, pair);
  EXPECT_EQ(ui.dialogs.size(), 2u) << "no dialog for the second volume";
  EXPECT_EQ(v2.GetODSPair(), (TODSPair{0x800B, 1})) << "takes the first volume's pair";
  EXPECT_FALSE(log.HasContaining("Info", "File ODS major")) << "does not read its own pair";
}

// 10000 = 2 * 4096 + 1808, so pages 0 and 1 are whole and page 2 is a stub. The count leaves the
// stub out, but ReadPage still gives it as a full page: 1808 bytes from the file, then 2288 zeros.
TEST_F(GDBFileTest, PartialLastPageReadsAsZerosAndPagePastTheEndFails) {
  std::vector<uint8_t> bytes = HeaderFile(10000, 4096, 0x800B, 2);
  // The stub is filled with a value other than zero so that file bytes can be told from padding.
  for (size_t i = 8192; i < bytes.size(); ++i) bytes[i] = 0xAB;
  const auto path = Make("tenk.fdb", bytes);
  bool ask = false;
  TODSPair pair;
  TGDBFile file(path, ask, pair);
  EXPECT_EQ(file.GetPageCount(), 2u);
  EXPECT_TRUE(log.Has("Warning", "File \"" + path + "\" ends inside page #2: its last 1808 bytes do not make a "
                                 "whole page and are not read."));
  TBuffer page;
  file.ReadPage(page, 2);
  ASSERT_EQ(page.GetSize(), 4096u);
  const auto& img = page.Image().Vector();
  EXPECT_EQ(std::count(img.begin(), img.begin() + 1808, 0xAB), 1808);
  EXPECT_EQ(std::count(img.begin() + 1808, img.end(), 0), 4096 - 1808);
  // Page 3 would start at byte 12288, past the end of the file, so not one byte of it exists and
  // the read has to throw.
  try {
    file.ReadPage(page, 3);
    FAIL() << "read a page past the end";
  } catch (const UnrecognizedDatabaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "File \"" + path + "\" is damaged! Unexpected EOF reached while reading page #3");
  }
}

// Bad input ends in a clear exception text (or the silent abort after a cancelled dialog), never a crash.
TEST_F(GDBFileTest, BadInputGivesAClearFailure) {
  // A fixed seed gives the same bytes on each run, so the random file fails in the same way each
  // time.
  std::mt19937 rng(7);
  std::vector<uint8_t> random(8192);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  mkdir((dir / "folder.fdb").c_str(), 0755);
  mkfifo((dir / "fifo.fdb").c_str(), 0644);
  const auto locked = Make("locked.fdb", HeaderFile(4096, 4096, 0x800B, 2));
  // A flock lock belongs to the open file and not to the process, so this descriptor conflicts
  // with the one TGDBFile opens in the same process. It has to stay open until the loop is over,
  // since closing it gives up the lock.
  const int holder = ::open(locked.c_str(), O_RDWR);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  // expectSilentAbort picks both the exception type and the place where expectedPart is sought:
  // the warnings in the log for a cancelled dialog, the exception text otherwise.
  struct Case {
    std::string path;
    bool expectSilentAbort;
    std::string expectedPart;
  };
  const std::vector<Case> cases = {
      {(dir / "missing.fdb").string(), false, "is not found!"},
      {(dir / "folder.fdb").string(), false, "Can't open database file"},
      {(dir / "fifo.fdb").string(), false, "Not a regular file"},
      {locked, false, "in use by another program"},
      {Make("zero-size.fdb", HeaderFile(8192, 0, 0x800B, 2)), true, kSelectPageSizeCancel},
      {Make("size-7.fdb", HeaderFile(8192, 7, 0x800B, 2)), true, kSelectPageSizeCancel},
      {Make("random.fdb", random), true, kSelectODSCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The log and the messages are emptied for each case, or an error left by an earlier case
    // would satisfy the count at the end of the loop.
    log.Clear();
    ui.messages.clear();
    bool ask = false;
    TODSPair pair;
    if (c.expectSilentAbort) {
      EXPECT_THROW(TGDBFile(c.path, ask, pair), SilentAbort);
      EXPECT_TRUE(log.Has("Warning", c.expectedPart));
    } else {
      try {
        TGDBFile file(c.path, ask, pair);
        // ADD_FAILURE does not return from the test, unlike FAIL, so the remaining cases still run
        // and the lock holder is closed.
        ADD_FAILURE() << "opened";
      } catch (const UnrecognizedDatabaseException& e) {
        EXPECT_NE(std::string(e.what()).find(c.expectedPart), std::string::npos) << e.what();
      }
    }
    EXPECT_GE(log.Count("Error"), 1u);
  }
  ::close(holder);
}

TEST_F(GDBFileTest, OpenFileIsSharedForReadingAndLockedAgainstWriters) {
  const auto path = Make("shared.fdb", HeaderFile(2 * 4096, 4096, 0x800B, 2));
  bool ask = false;
  TODSPair pair;
  TGDBFile file(path, ask, pair);
  TODSPair second;
  bool ask2 = false;
  // The second reader is a temporary and is gone when the statement ends, so the refusal checked
  // below is due to the first file alone.
  EXPECT_NO_THROW(TGDBFile(path, ask2, second)) << "a second reader may open it";
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes flock return an error at once where it would otherwise wait for as long as the
  // file stays open.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a writer's lock is refused while it is open";
  ::close(fd);
}

namespace {

// How a thread of this process stands: sleeping in a system call that opens or reads, or not.
// Empty when the system does not tell (no /proc).
std::optional<bool> SleepsInOpenOrRead(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat(task + "/stat"), call(task + "/syscall");
  // A thread that has ended has no folder here either and also gives the empty answer, which is
  // why the polling loop falls back to false.
  if (!stat || !call) return std::nullopt;
  std::string statLine, number;
  std::getline(stat, statLine);
  call >> number;
  // The state letter stands two characters after the parenthesis that closes the thread's name.
  // The name may itself contain parentheses, so the last one counts: in "12 (a) b) S 1" the state
  // is S.
  const auto close = statLine.rfind(')');
  if (close == std::string::npos || close + 2 >= statLine.size() || number.empty()) return std::nullopt;
  const char state = statLine[close + 2];
  if (state != 'S' && state != 'D') return false;
  // SYS_open is guarded because some architectures have only openat.
  static const std::set<long> opensOrReads = {
#ifdef SYS_open
      SYS_open,
#endif
      SYS_openat, SYS_read, SYS_pread64, SYS_readv, SYS_preadv};
  // The first word of the syscall file may also be "running" or "-1"; the digit test turns both
  // away before stol and the lookup.
  return number != "running" && std::all_of(number.begin(), number.end(), ::isdigit) &&
         opensOrReads.count(std::stol(number)) > 0;
}

// Runs `open` on a thread of its own while watching it. Whenever that thread sleeps in an open or a
// read, opens the FIFO for writing and closes it again, which wakes a reader waiting on it, and
// counts it; gives the count. Where the system does not tell how a thread stands, a writer is held
// open throughout (so nothing can wait) and the count is empty.
std::optional<int> WakesNeededFor(const std::string& fifo, const std::function<void()>& open) {
  // Set by the opener itself, since /proc needs the kernel's thread id and std::thread does not
  // give it. Zero means that the thread has not started yet.
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread opener([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // Must not throw: an exception that leaves a thread's function ends the whole process. The
    // caller's lambda catches the expected one inside EXPECT_THROW.
    open();
    done = true;
  });
  while (tid == 0) std::this_thread::yield();
  std::optional<int> wakes = 0;
  int heldWriter = -1;
  // This tests whether there is an answer at all, not whether the thread sleeps: an optional
  // holding false still counts as an answer.
  if (!SleepsInOpenOrRead(tid)) {
    heldWriter = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // never waits; counts as a writer
    wakes.reset();
  }
  while (!done) {
    if (wakes && SleepsInOpenOrRead(tid).value_or(false)) {
      // With O_NONBLOCK, opening a FIFO for writing fails when no reader has it open, so only real
      // wakes are counted.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) {
        ++*wakes;
        ::close(writer);
      }
    }
    std::this_thread::yield();
  }
  opener.join();
  if (heldWriter >= 0) ::close(heldWriter);
  return wakes;
}

}  // namespace

// A volume that cannot be read ends the open with the error box and the exception, and the open
// never waits on it. Root reads a file whatever its permission bits, so the unreadable regular file
// is a case only for other users; a directory and a FIFO stop root as well.
TEST_F(GDBFileTest, UnreadableFileFails) {
  struct Case {
    std::string name;
    std::string expectedPart;  // in the message box and the exception
  };
  std::vector<Case> cases = {
      {"folder.fdb", std::strerror(EISDIR)},
      {"fifo.fdb", "Not a regular file"},
  };
  ASSERT_EQ(::mkdir((dir / "folder.fdb").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.fdb").c_str(), 0644), 0);
  if (::geteuid() != 0) {
    const auto path = Make("noaccess.fdb", HeaderFile(4096, 4096, 0x800B, 2));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    cases.push_back({"noaccess.fdb", std::strerror(EACCES)});
  }
  // The refusals must be the same in both open modes, so the whole table runs once for each.
  for (const auto mode : {FileOpenMode::ReadShared, FileOpenMode::ReadWriteExclusive}) {
    for (const auto& c : cases) {
      const std::string path = (dir / c.name).string();
      SCOPED_TRACE(c.name + (mode == FileOpenMode::ReadShared ? ", read shared" : ", read-write exclusive"));
      ui.messages.clear();
      std::string what;
      bool threw = false;
      // Keeps the text for the checks below, then rethrows so that EXPECT_THROW sees the type and
      // swallows the exception. It may run on the opener thread; what and threw are read only
      // after that thread has been joined.
      const auto open = [&] {
        bool ask = false;
        TODSPair pair;
        EXPECT_THROW(
            {
              try {
                TGDBFile file(path, ask, pair, mode);
              } catch (const UnrecognizedDatabaseException& e) {
                what = e.what();
                threw = true;
                throw;
              }
            },
            UnrecognizedDatabaseException);
      };
      if (c.name == "fifo.fdb") {
        const std::optional<int> wakes = WakesNeededFor(path, open);
        if (wakes) {
          EXPECT_EQ(*wakes, 0) << "the open waited for a writer of the FIFO";
        } else {
          std::cout << "[ NOTE ] this system does not tell whether a thread waits; the FIFO had a writer\n";
        }
      } else {
        open();
      }
      // Stops here if nothing was thrown, since the text would then be empty and the next check
      // would mislead.
      ASSERT_TRUE(threw);
      EXPECT_NE(what.find(c.expectedPart), std::string::npos) << what;
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text.rfind("Error while opening database file!\r\n", 0), 0u);
      EXPECT_NE(ui.messages[0].text.find(c.expectedPart), std::string::npos) << ui.messages[0].text;
      EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    }
  }
}
