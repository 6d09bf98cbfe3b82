// The About window: its texts from the version block the build generates, the filling from a
// scripted block, and the main window's "About" command (offscreen).
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <ostream>
#include <stdexcept>
#include <string>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uExtractorApp.h"
#include "ufmAbout.h"
#include "uVersionBlock.h"

namespace tolvenik::extractor {

// The About texts are checked at three levels: the version block and its table keys, the filling
// from a scripted reader together with the window built on it, and the main window's command in a
// running program. FullReader supplies a complete block, a case alters its own copy, and the same
// expected texts are then compared with FillAboutTexts and with the window's labels. The reader
// also records the table keys it is asked for, which shows the translation the filling chose. The
// command test keeps its settings and data below a temporary folder and releases the logger and
// blob folder afterwards.
void PrintTo(const TAboutTexts& t, std::ostream* out) {
  *out << "{\"" << t.productName.toStdString() << "\", \"" << t.version.toStdString() << "\", \""
       << t.copyright.toStdString() << "\", \"" << t.comments.toStdString() << "\"}";
}

namespace {

using test::SaveScreenshot;
using test::WithModalDialog;

const QString kTitle = QStringLiteral("Vantorell Tolvenik - Extractor");
const QString kFallback = QStringLiteral("OVExtractor 1999");

TEST(VersionBlockTest, TablesAreKeyedByLanguageThenCodePageInUpperCaseHex) {
  EXPECT_EQ(VersionTableKey({0x0409, 0x04E4}), "040904E4");
  // Both halves are padded to four digits: 0x0abc becomes 0ABC and 0x0001 becomes 0001, so the key
  // has eight characters even for small numbers.
  EXPECT_EQ(VersionTableKey({0x0abc, 0x0001}), "0ABC0001");
  EXPECT_EQ(VersionTableKey({0xFFFF, 0}), "FFFF0000");
}

TEST(VersionBlockTest, TheGeneratedBlockHoldsTheProgramsValues) {
  const TVersionBlock block = ProgramVersionBlock();
  // The lookups below use 040904E4, the key of this one translation, so the test stops here if the
  // block declares another.
  ASSERT_EQ(block.translations, (std::vector<TVersionTranslation>{{0x0409, 0x04E4}}));
  const TVersionBlockReader reader(block);
  EXPECT_EQ(reader.Value("040904E4", "ProductName"), QStringLiteral("OVExtractor"));
  EXPECT_EQ(reader.Value("040904E4", "FileVersion"), QStringLiteral("3.0.0.0"));  // project(... VERSION 3.0)
  EXPECT_EQ(reader.Value("040904E4", "VersionInfo"), QStringLiteral("(Linux, Qt " QT_VERSION_STR ")"));
  EXPECT_EQ(reader.Value("040904E4", "LegalCopyright"), "Copyright (C) " + BuildYear() + " Vantorell");
  // A missing value becomes an empty text here, so an absent comment fails just as an empty one
  // does.
  EXPECT_FALSE(reader.Value("040904E4", "Comments").value_or(QString()).isEmpty());
  // A name missing from an existing table and a table missing altogether both give nullopt, not an
  // empty text.
  EXPECT_EQ(reader.Value("040904E4", "InternalName"), std::nullopt);
  EXPECT_EQ(reader.Value("04090000", "ProductName"), std::nullopt);
  // The year the build was configured in.
  bool ok = false;
  const int year = BuildYear().toInt(&ok);
  // toInt gives 0 for a text that is no number, so the range checks below would only mislead if
  // the test went on.
  ASSERT_TRUE(ok) << BuildYear().toStdString();
  EXPECT_GE(year, 2025);
  // The tests may run in a later year than the build was configured in, so the current year is
  // only an upper limit.
  EXPECT_LE(year, QDate::currentDate().year());
  EXPECT_EQ(BuildYear(), QString::fromLatin1(version_block::kBuildYear));
}

// A block of the test's own; it can throw when asked for its translations or for one value.
class ScriptedReader final : public IVersionBlockReader {
public:
  std::vector<TVersionTranslation> Translations() const override {
    if (throwOnTranslations) throw std::runtime_error("no version block");
    return block.translations;
  }
  // The lookup itself is left to the real TVersionBlockReader, so scripted blocks follow the same
  // rules as the generated one. The throw comes before the key is recorded, so a failed request
  // leaves no trace in keys.
  std::optional<QString> Value(const QString& key, const QString& name) const override {
    if (name == throwOnValue) throw std::runtime_error("unreadable value");
    keys.push_back(key);
    return TVersionBlockReader(block).Value(key, name);
  }

  TVersionBlock block;
  bool throwOnTranslations = false;
  QString throwOnValue;
  // Mutable because Value is const in the interface, yet has to record its calls.
  mutable std::vector<QString> keys;
};

// The second translation has a product name of its own, so a filling that read the wrong table
// would show "Second translation" instead of "Scripted". The reader is returned by value, and
// changes made by one case don't reach another.
ScriptedReader FullReader() {
  ScriptedReader r;
  r.block.translations = {{0x0407, 0x04B0}, {0x0409, 0x04E4}};
  r.block.stringTables["040704B0"] = {{"VersionInfo", "(test)"},
                                      {"FileVersion", "1.2.3.4"},
                                      {"ProductName", "Scripted"},
                                      {"Comments", "A line on it"},
                                      {"LegalCopyright", "Copyright (C) 2001 Someone"}};
  r.block.stringTables["040904E4"] = {{"ProductName", "Second translation"}};
  return r;
}

struct AboutFillCase {
  const char* name;
  std::function<void(ScriptedReader&)> change;
  TAboutTexts expected;
};
void PrintTo(const AboutFillCase& c, std::ostream* out) { *out << c.name; }

class AboutFillTest : public ::testing::TestWithParam<AboutFillCase> {};

TEST_P(AboutFillTest, FillsTheFourTexts) {
  const AboutFillCase& c = GetParam();
  ScriptedReader reader = FullReader();
  c.change(reader);
  EXPECT_EQ(FillAboutTexts(reader, kTitle, kFallback), c.expected);
  // The window shows the same.
  TfmAbout w(reader, kFallback, kTitle);
  EXPECT_EQ(w.lbProductName->text(), c.expected.productName);
  EXPECT_EQ(w.lbFileVersion->text(), c.expected.version);
  EXPECT_EQ(w.lbCopyright->text(), c.expected.copyright);
  EXPECT_EQ(w.lbComments->text(), c.expected.comments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutFillTest,
    ::testing::Values(
        AboutFillCase{"FirstTranslation",
                 [](ScriptedReader&) {},
                 {"Scripted", "Version 1.2.3.4 (test)", "Copyright (C) 2001 Someone", "A line on it"}},
        AboutFillCase{"NoFileVersion",
                 [](ScriptedReader& r) { r.block.stringTables["040704B0"].erase("FileVersion"); },
                 {"Scripted", "", "Copyright (C) 2001 Someone", "A line on it"}},
        AboutFillCase{"NoVersionInfo",
                 [](ScriptedReader& r) { r.block.stringTables["040704B0"].erase("VersionInfo"); },
                 {"Scripted", "Version 1.2.3.4 ", "Copyright (C) 2001 Someone", "A line on it"}},
        AboutFillCase{"NoProductNameNorCopyright",
                 [](ScriptedReader& r) {
                   r.block.stringTables["040704B0"].erase("ProductName");
                   r.block.stringTables["040704B0"].erase("LegalCopyright");
                 },
                 {"", "Version 1.2.3.4 (test)", "", "A line on it"}},  // not found is no error: no fallbacks
        AboutFillCase{"NoTableForTheFirstTranslation",
                 [](ScriptedReader& r) { r.block.stringTables.erase("040704B0"); },
                 {"", "", "", ""}},
        AboutFillCase{"NoTranslation", [](ScriptedReader& r) { r.block.translations.clear(); }, {"", "", "", ""}},
        AboutFillCase{
            "TranslationsThrow", [](ScriptedReader& r) { r.throwOnTranslations = true; }, {kTitle, "", kFallback, ""}},
        AboutFillCase{"AValueThrows", [](ScriptedReader& r) { r.throwOnValue = "Comments"; }, {kTitle, "", kFallback, ""}}),
    [](const ::testing::TestParamInfo<AboutFillCase>& info) { return std::string(info.param.name); });

TEST(AboutFillOrderTest, ReadsTheFiveValuesUnderTheFirstTranslationsKey) {
  const ScriptedReader reader = FullReader();
  (void)FillAboutTexts(reader, kTitle, kFallback);
  // Five equal keys show that the filling makes exactly five requests and doesn't turn to the
  // second translation. The order of the names isn't checked, since only keys are recorded.
  EXPECT_EQ(reader.keys, std::vector<QString>(5, "040704B0"));
}

TEST(AboutWindowTest, ShowsTheGeneratedBlockSizedToItsTexts) {
  // Without a reader argument the window takes its texts from the generated block.
  TfmAbout w(kFallback, kTitle);
  EXPECT_EQ(w.objectName(), "fmAbout");
  EXPECT_EQ(w.windowTitle(), "About");
  EXPECT_EQ(w.findChild<QLabel*>("lbProductName")->text(), "OVExtractor");
  EXPECT_EQ(w.findChild<QLabel*>("lbFileVersion")->text(), "Version 3.0.0.0 (Linux, Qt " QT_VERSION_STR ")");
  EXPECT_EQ(w.findChild<QLabel*>("lbCopyright")->text(), "Copyright (C) " + BuildYear() + " Vantorell");
  EXPECT_EQ(w.findChild<QLabel*>("lbComments")->text(),
            "Reads damaged Firebird and InterBase database files page by page, without a database server.");
  EXPECT_EQ(w.findChild<QPushButton*>("btOK")->text(), "OK");
  EXPECT_TRUE(w.btOK->isDefault());

  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  SaveScreenshot(&w, QStringLiteral("about"));
  EXPECT_EQ(w.size(), w.sizeHint());  // the window takes the size of its contents
  // No text may be cut off: each widget gets at least its size hint and lies inside the window.
  // geometry() is in the parent's coordinates, so the comparison with the window's rect holds for
  // its direct children.
  for (QWidget* c :
       std::initializer_list<QWidget*>{w.lbProductName, w.lbFileVersion, w.lbCopyright, w.lbComments, w.btOK}) {
    EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString();
    EXPECT_GE(c->height(), c->sizeHint().height()) << c->objectName().toStdString();
    EXPECT_TRUE(w.rect().contains(c->geometry())) << c->objectName().toStdString();
  }
  // OK closes it.
  QTest::mouseClick(w.btOK, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
}

class AboutCommandTest : public ::testing::Test {
protected:
  // Runs after the program local to the test body is gone but before the fixture's members are
  // destroyed, so the temporary folder and the changed environment variable are still in place
  // during the cleanup.
  void TearDown() override {
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }

  TMainEnvironment Environment() const {
    TMainEnvironment env;
    env.settings = SettingsFile(QString::fromStdString((dir_ / "settings.ini").string()));
    // The folder is passed with a closing slash, which the path's own string doesn't have.
    env.userDataFolder = QString::fromStdString((dir_ / "data" / "OVExtractor").string()) + "/";
    env.copyrightLine = QStringLiteral("OVExtractor 2001");
    return env;
  }

  // Must stay before dataHome_, whose initializer uses this folder; members are built in the order
  // of declaration.
  test::TempDir dir_;
  test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  test::ScriptedPrompts prompts_;
};

TEST_F(AboutCommandTest, TheAboutCommandShowsTheWindowModallyAndFreesIt) {
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain& w = *app.MainWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* about = w.findChild<QAction*>("acAbout");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isEnabled());

  // An ASSERT inside the handler leaves only the handler, not the test. The flag shows afterwards
  // that the dialog really was the About window.
  bool seen = false;
  ASSERT_TRUE(WithModalDialog([&] { about->trigger(); },
                              [&](QWidget* dialog) {
                                auto* window = qobject_cast<TfmAbout*>(dialog);
                                ASSERT_NE(window, nullptr);
                                seen = true;
                                EXPECT_EQ(window->parentWidget(), &w);
                                EXPECT_TRUE(window->isModal());
                                EXPECT_EQ(window->lbProductName->text(), "OVExtractor");
                                EXPECT_TRUE(window->lbFileVersion->text().startsWith("Version 3.0.0.0 "));
                                // The dialog has to be closed from inside the handler, because
                                // trigger() doesn't return while the modal window is open.
                                QTest::mouseClick(window->btOK, Qt::LeftButton);
                                EXPECT_FALSE(window->isVisible());
                              }));
  EXPECT_TRUE(seen);
  // The window was a child of the main window, as checked in the handler, so one merely hidden
  // after closing would still be found here.
  EXPECT_TRUE(w.findChildren<TfmAbout*>().isEmpty()) << "the window is freed after it closed";
  EXPECT_TRUE(prompts_.messages.empty());
}

}  // namespace
}  // namespace tolvenik::extractor
