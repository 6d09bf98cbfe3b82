// A text file indexed by its lines and read in blocks: line ends, growth while shown, UTF-16.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QStringList>
#include <fstream>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "uTextDocument.h"

namespace tolvenik::extractor {
namespace {

// Checks that a text document splits a file into the right lines, whatever its line ends, size or
// byte order, and refuses what it cannot read. Write puts exact bytes into one temporary file and
// returns its path, and Lines collects every line for comparison. Rewriting or appending to that
// same file between Open and Reload plays the part of a log that changes while it is shown.
class TextDocumentTest : public ::testing::Test {
protected:
  QString Write(const std::string& bytes, std::ios::openmode mode = std::ios::trunc) const {
    // Binary mode keeps CR and LF as given. The default mode replaces the content, while app adds
    // to it, and the stream is closed before the caller uses the returned path.
    std::ofstream out(path_, std::ios::binary | mode);
    out << bytes;
    return QString::fromStdString(path_.string());
  }
  static QStringList Lines(const TTextDocument& doc) {
    QStringList lines;
    for (int64_t i = 0; i < doc.LineCount(); ++i) lines << doc.LineText(i);
    return lines;
  }

  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "a.LOG";
};

TEST_F(TextDocumentTest, LinesEndWithLfOrCrLfAndALastLineNeedsNoEnd) {
  struct Case {
    const char* bytes;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n\nfour", {"one", "two", "", "four"}},
      {"\r\n\r\n", {"", ""}},
      {"a\rb\r\n", {"a\rb"}},  // a CR inside a line stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TTextDocument doc;
    // An empty file still opens, with no lines. An end of line closes a line and does not begin an
    // empty one after it.
    ASSERT_TRUE(doc.Open(Write(c.bytes)));
    EXPECT_EQ(Lines(doc), c.lines);
  }
}

TEST_F(TextDocumentTest, AReloadIndexesWhatWasAddedAndStartsAnewWhenTheFileShrank) {
  TTextDocument doc;
  ASSERT_TRUE(doc.Open(Write("[1] first\r\n[2] sec")));
  EXPECT_EQ(Lines(doc), (QStringList{"[1] first", "[2] sec"}));
  const uint64_t before = doc.Generation();

  // Completes the unfinished "[2] sec" instead of starting a line, so the last indexed line has to
  // be extended.
  Write("ond\r\n[3] third\r\n", std::ios::app);
  ASSERT_TRUE(doc.Reload());
  EXPECT_EQ(Lines(doc), (QStringList{"[1] first", "[2] second", "[3] third"}));
  EXPECT_NE(doc.Generation(), before);

  // The file shrinks from 34 bytes to 5, so none of the old line positions may survive.
  Write("new\r\n");
  ASSERT_TRUE(doc.Reload());
  EXPECT_EQ(Lines(doc), (QStringList{"new"}));
  EXPECT_EQ(doc.LongestLineBytes(), 4);  // "new" and its CR
}

TEST_F(TextDocumentTest, Utf16LinesAreFoundInTheirByteOrder) {
  const auto utf16 = [](const QString& text, bool le) {
    std::string bytes;
    for (const QChar c : text) {
      const char lo = static_cast<char>(c.unicode() & 0xFF), hi = static_cast<char>(c.unicode() >> 8);
      bytes += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    return bytes;
  };
  for (const bool le : {true, false}) {
    SCOPED_TRACE(le ? "LE" : "BE");
    TTextDocument doc;
    // U+0A0A holds the byte 0A twice: only the unit 000A ends a line.
    ASSERT_TRUE(doc.Open(Write(utf16(QStringLiteral("ab\r\n\u0A0Ac\nd"), le))));
    doc.SetDecoding(le ? TLineUnit::Utf16Le : TLineUnit::Utf16Be, [le](const char* bytes, size_t size) {
      QString text;
      // Comparing i + 1 with size skips an odd last byte and also works for size 0, where size - 1
      // would wrap around.
      for (size_t i = 0; i + 1 < size; i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        text += QChar(le ? (b1 << 8 | b0) : (b0 << 8 | b1));
      }
      return text;
    });
    EXPECT_EQ(Lines(doc), (QStringList{"ab", QStringLiteral("\u0A0Ac"), "d"}));
  }
}

TEST_F(TextDocumentTest, AMissingFileDoesNotOpen) {
  TTextDocument doc;
  EXPECT_FALSE(doc.Open(QString::fromStdString((dir_ / "missing.LOG").string())));
  EXPECT_FALSE(doc.IsOpen());
  EXPECT_EQ(doc.LineCount(), 0);
  // A line number past the end gives an empty text.
  EXPECT_EQ(doc.LineText(0), "");
}

TEST_F(TextDocumentTest, APipeIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = (dir_ / "pipe").string();
  // Opening a pipe for reading normally waits for a writer. None exists here, so an Open that
  // waited would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TTextDocument doc;
  EXPECT_FALSE(doc.Open(QString::fromStdString(fifo)));
  EXPECT_FALSE(doc.IsOpen());
}

TEST_F(TextDocumentTest, LinesReadBackwardCrossBlocks) {
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += "[" + std::to_string(i) + "] line of the log\r\n";
  TTextDocument doc;
  ASSERT_TRUE(doc.Open(Write(bytes)));
  ASSERT_EQ(doc.LineCount(), 40000);
  for (int64_t i = doc.LineCount() - 1; i >= 0; i -= 997)
    EXPECT_EQ(doc.LineText(i), QString("[%1] line of the log").arg(i));
  EXPECT_EQ(doc.LineText(0), "[0] line of the log");
  EXPECT_EQ(doc.LineText(39999), "[39999] line of the log");
}

}  // namespace
}  // namespace tolvenik::extractor
