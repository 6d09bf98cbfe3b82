// Every real database file opens through the main window's pipeline (offscreen; an ODS the engine
// does not know is answered by script): the status panels show what the file stores, and the
// relation list's status bar the list's rows and the census's data pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <fstream>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "census/uLowestDBStructure.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uExtractorApp.h"
#include "uHighestDBStructure.h"

namespace tolvenik::extractor {
namespace {

class OpenRealFileInWindow : public ::testing::TestWithParam<test::RealFile> {
protected:
  void TearDown() override {
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }
  test::TempDir dir_;
  test::ScriptedPrompts prompts_;
};

TEST_P(OpenRealFileInWindow, ShowsItsOdsDialectCharsetAndRelations) {
  const test::RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TMainEnvironment env;
  env.settings = SettingsFile(QString::fromStdString((dir_ / "settings.ini").string()));
  env.userDataFolder = QString::fromStdString((dir_ / "data").string()) + "/";
  TExtractorApp app(env);
  ASSERT_TRUE(app.Start());
  TfmMain& w = *app.MainWindow();
  w.findChild<QCheckBox*>("cbInvokeDialogOnDBOpen")->setChecked(false);
  // An unknown ODS pair is answered as a user would: with the nearest version the engine knows.
  test::ScriptedUi ui;
  ui.odsAnswers = {std::string("Firebird 1.5 (ODS 10.1)")};
  SetEngineUi(&ui);

  w.OpenDatabase({QString::fromStdString((test::TestDataDir() / f.name).string())});
  SetEngineUi(nullptr);
  EXPECT_EQ(ui.dialogs.empty(), f.knownPair);
  if (!w.IsSourceOpen()) {
    // Only a damaged file may fail to open, and then it says why and shows nothing.
    EXPECT_TRUE(f.damaged);
    EXPECT_EQ(w.StatusPanelText(1), "");
    return;
  }
  const TODSPair pair = w.LowestStructure()->GetODSPair();
  if (f.knownPair) {
    EXPECT_EQ(pair.major, f.odsMajor);
    EXPECT_EQ(pair.minor, f.odsMinor);
  }
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("%1.%2").arg(pair.major).arg(pair.minor));
  EXPECT_EQ(w.StatusPanelText(3), QString::number(w.HighestStructure()->GetSQLDialect()));
  std::string charset;
  w.HighestStructure()->GetDefaultCharset(charset);
  EXPECT_EQ(w.StatusPanelText(5).toStdString(), charset);

  const TRelationList& list = w.RelationList();
  int64_t dataPages = 0;
  for (size_t i = 0; i < list.Count(); ++i) dataPages += list.Row(i).pageCount;
  EXPECT_EQ(w.findChild<QLabel*>("sbRelationsPanel1")->text(), QString::number(list.Count()));
  EXPECT_TRUE(w.findChild<QLabel*>("sbRelationsPanel3")->text().startsWith(QString::number(dataPages)));
  EXPECT_TRUE(prompts_.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(TestData, OpenRealFileInWindow, ::testing::ValuesIn(test::RealFiles()),
                         test::RealFileParamName);

}  // namespace
}  // namespace tolvenik::extractor
