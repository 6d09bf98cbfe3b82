// The user's options: how the stored values are read back into the Config controls and written on
// close, the digits-only edits and the option getters the engine reads.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "uMain.h"

namespace tolvenik::extractor {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

// Runs the main window on a settings file in a temporary folder and checks the way from stored
// value to control and back. Store() and Stored() access the file directly through QSettings,
// while Window() and Loaded() build a window on the same path, so either direction can be checked
// without relying on the other. A window from Window() has not been told to load anything yet;
// Loaded() calls LoadSettings() first. Message boxes and file pickers end up in prompts_, where
// tests read what was asked and queue answers.
class SettingsTest : public ::testing::Test {
protected:
  QString File() const { return QString::fromStdString((dir_ / "settings.ini").string()); }

  // Stores values under the extractor's group, as an earlier run or the user left them.
  void Store(const std::map<QString, QVariant>& values) const {
    // The local QSettings writes its changes out when it is destroyed, so the values are in the
    // file before a window is built on it.
    QSettings s(File(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Extractor"));
    for (const auto& [name, value] : values) s.setValue(name, value);
  }
  QVariant Stored(const QString& name) const {
    QSettings s(File(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Extractor"));
    return s.value(name);
  }
  std::unique_ptr<TfmMain> Window() const {
    TMainEnvironment env;
    env.settings = SettingsFile(File());
    return std::make_unique<TfmMain>(env);
  }
  std::unique_ptr<TfmMain> Loaded() const {
    auto w = Window();
    w->LoadSettings();
    return w;
  }
  // Finds a control by its Qt object name, so renaming one in the window breaks the tests at run
  // time, not at compile time. ASSERT_NE cannot be used in a function that returns a value; after
  // a failed check the caller still gets the null pointer.
  template <typename T>
  static T* Control(TfmMain& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }

  // GoogleTest builds a new fixture for each test, so no settings file carries over from one test
  // to the next. Windows are locals of the test bodies and are gone before these members.
  TempDir dir_;
  ScriptedPrompts prompts_;
};

TEST_F(SettingsTest, WithoutStoredValuesTheDefaultsStand) {
  const auto w = Loaded();
  const TConfigValues v = w->ConfigValues();
  EXPECT_EQ(v.commitGroup, "1000");
  EXPECT_EQ(v.pathToIsql, "isql-fb");
  EXPECT_FALSE(v.manualSlotCountOn);
  EXPECT_EQ(v.manualSlotCount, "");
  // The count can only be edited while its check box is on, and the box starts off.
  EXPECT_FALSE(Control<QLineEdit>(*w, "edManualSetMaxPageSlotCount")->isEnabled());
  EXPECT_TRUE(v.invokeDialogOnOpen);
  EXPECT_TRUE(v.correctWrongDateTime);
  EXPECT_FALSE(v.logNullingFields);
  EXPECT_FALSE(v.oldVersions);
  EXPECT_FALSE(v.showAllRelations);
  EXPECT_FALSE(Control<QCheckBox>(*w, "cbQuoteNames")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(*w, "cb32bitGens")->isChecked());
  EXPECT_FALSE(v.allowTargetBeforeSource);
  EXPECT_EQ(v.dataCharset, 0);
  EXPECT_EQ(Control<QComboBox>(*w, "cbDataCharset")->currentText(), "ANSI_CHARSET");
  EXPECT_TRUE(prompts_.messages.empty());
}

struct StoredCase {
  const char* what;
  std::map<QString, QVariant> stored;
  std::function<void(const TConfigValues&)> check;
};

TEST_F(SettingsTest, StoredValuesAreReadByTheirRules) {
  // Commit groups of 0 and -5 fall back to 1000, while 250 is taken. A slot size of 0 switches the
  // box off but still shows as "0"; 7 switches it on. Charset indexes 19 and -1 fall back to entry
  // 0, while 15 is kept.
  const std::vector<StoredCase> cases = {
      {"commit group 0", {{"EXPORT-CommitGroup", 0}}, [](const TConfigValues& v) { EXPECT_EQ(v.commitGroup, "1000"); }},
      {"commit group below 0", {{"EXPORT-CommitGroup", -5}}, [](const TConfigValues& v) { EXPECT_EQ(v.commitGroup, "1000"); }},
      {"commit group 250", {{"EXPORT-CommitGroup", 250}}, [](const TConfigValues& v) { EXPECT_EQ(v.commitGroup, "250"); }},
      {"slot size 0",
       {{"EXPORT-ManualPageSlotSize", 0}},
       [](const TConfigValues& v) {
         EXPECT_FALSE(v.manualSlotCountOn);
         EXPECT_EQ(v.manualSlotCount, "0");
       }},
      {"slot size 7",
       {{"EXPORT-ManualPageSlotSize", 7}},
       [](const TConfigValues& v) {
         EXPECT_TRUE(v.manualSlotCountOn);
         EXPECT_EQ(v.manualSlotCount, "7");
       }},
      {"charset out of range", {{"PREVIEW-Charset", 19}}, [](const TConfigValues& v) { EXPECT_EQ(v.dataCharset, 0); }},
      {"charset below 0", {{"PREVIEW-Charset", -1}}, [](const TConfigValues& v) { EXPECT_EQ(v.dataCharset, 0); }},
      {"charset 15", {{"PREVIEW-Charset", 15}}, [](const TConfigValues& v) { EXPECT_EQ(v.dataCharset, 15); }},
      {"date correction off",
       {{"DECODE-CorrectWrongDateTime", false}},
       [](const TConfigValues& v) { EXPECT_FALSE(v.correctWrongDateTime); }},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture and Store() only adds keys. Without the removal, the commit
    // group of 250 would still be in the file when the slot size cases run.
    QFile::remove(File());
    Store(c.stored);
    const auto w = Loaded();
    c.check(w->ConfigValues());
    // Falling back to a default is silent; only a value of the wrong type brings up a box.
    EXPECT_TRUE(prompts_.messages.empty());
  }
}

TEST_F(SettingsTest, AStoredSlotSizeOf0IsSavedAs0Again) {
  Store({{"EXPORT-ManualPageSlotSize", 0}});
  // The temporary window lives until the end of the statement, so it is still there while
  // SaveSettings() runs.
  Loaded()->SaveSettings();
  EXPECT_EQ(Stored("EXPORT-ManualPageSlotSize").toInt(), 0);
}

TEST_F(SettingsTest, WhatIsNotANumberIsSavedAsItsDefault) {
  const auto w = Loaded();
  Control<QLineEdit>(*w, "edCommitCnt")->clear();
  // With the box on, the 0 expected below has to come from the empty text and not from the option
  // being switched off.
  Control<QCheckBox>(*w, "cbManualSetMaxPageSlotCount")->setChecked(true);
  Control<QLineEdit>(*w, "edManualSetMaxPageSlotCount")->clear();
  w->SaveSettings();
  EXPECT_EQ(Stored("EXPORT-CommitGroup").toInt(), 1000);
  EXPECT_EQ(Stored("EXPORT-ManualPageSlotSize").toInt(), 0);
}

TEST_F(SettingsTest, AValueOfTheWrongTypeShowsTheBoxAndKeepsWhatWasReadBefore) {
  // The map sorts its keys, so the order written here is not the order of storing. What counts is
  // the order in which LoadSettings() reads: it stops at the first value of the wrong type, and
  // the later options keep their defaults.
  Store({{"DECODE-LogNullingFields", true},       // read before the fault
         {"EXPORT-OldVersions", "not a Boolean"},  // the fault
         {"EXPORT-CommitGroup", 250},              // read after it: not taken
         {"PATH-isql.exe", "/opt/fb/bin/isql"}});
  const auto w = Loaded();
  // Stops the test here if there is no box, because the next lines index messages[0].
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].caption, "Error while saving configuration!");
  EXPECT_EQ(prompts_.messages[0].text, "Invalid data type for 'EXPORT-OldVersions'");
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
  EXPECT_TRUE(prompts_.messages[0].owned);
  const TConfigValues v = w->ConfigValues();
  EXPECT_TRUE(v.logNullingFields);
  EXPECT_EQ(v.commitGroup, "1000");
  EXPECT_EQ(v.pathToIsql, "isql-fb");
}

TEST_F(SettingsTest, AllTenValuesComeBackUnchangedAfterCloseAndRestart) {
  // Each field gets a value other than its default, so an option that was not saved or not read
  // back shows up as a difference.
  TConfigValues changed;
  changed.logNullingFields = true;
  changed.showAllRelations = true;
  changed.dataCharset = 15;
  changed.invokeDialogOnOpen = false;
  changed.correctWrongDateTime = false;
  changed.oldVersions = true;
  changed.commitGroup = "250";
  changed.pathToIsql = " /opt/firebird/bin/isql ";  // kept untrimmed
  changed.manualSlotCountOn = true;
  // The check box and its count are stored together under EXPORT-ManualPageSlotSize, which is why
  // eleven fields make ten keys. The number must not be 0, or the box would come back switched
  // off.
  changed.manualSlotCount = "42";
  changed.allowTargetBeforeSource = true;
  {
    const auto w = Window();
    w->SetConfigValues(changed);
    w->close();  // closing saves
  }
  // No group is opened here, so allKeys() returns the names with their "Extractor/" prefix. The
  // comparison is exact: a newly stored option has to be added to the list. The boxes cbQuoteNames
  // and cb32bitGens have no key in it.
  const QSettings raw(File(), QSettings::IniFormat);
  QStringList names = raw.allKeys();
  names.sort();
  EXPECT_EQ(names, (QStringList{"Extractor/DECODE-CorrectWrongDateTime", "Extractor/DECODE-LogNullingFields",
                                "Extractor/EXPORT-CommitGroup", "Extractor/EXPORT-ManualPageSlotSize",
                                "Extractor/EXPORT-OldVersions", "Extractor/InvokeDBParamDialog",
                                "Extractor/PATH-isql.exe", "Extractor/PREVIEW-Charset", "Extractor/PREVIEW-ShowAll",
                                "Extractor/cbAllowSelectDstDBBeforeSrc"}));
  const TConfigValues back = Loaded()->ConfigValues();
  EXPECT_EQ(back.logNullingFields, changed.logNullingFields);
  EXPECT_EQ(back.showAllRelations, changed.showAllRelations);
  EXPECT_EQ(back.dataCharset, changed.dataCharset);
  EXPECT_EQ(back.invokeDialogOnOpen, changed.invokeDialogOnOpen);
  EXPECT_EQ(back.correctWrongDateTime, changed.correctWrongDateTime);
  EXPECT_EQ(back.oldVersions, changed.oldVersions);
  EXPECT_EQ(back.commitGroup, changed.commitGroup);
  EXPECT_EQ(back.pathToIsql, changed.pathToIsql);
  EXPECT_EQ(back.manualSlotCountOn, changed.manualSlotCountOn);
  EXPECT_EQ(back.manualSlotCount, changed.manualSlotCount);
  EXPECT_EQ(back.allowTargetBeforeSource, changed.allowTargetBeforeSource);
}

TEST_F(SettingsTest, DigitEditsDropOtherTypedCharacters) {
  const auto w = Loaded();
  for (const char* name : {"edCommitCnt", "edManualSetMaxPageSlotCount"}) {
    SCOPED_TRACE(name);
    auto* edit = Control<QLineEdit>(*w, name);
    // The slot count edit is disabled while its box is off, and a disabled widget takes no typed
    // keys.
    edit->setEnabled(true);
    edit->clear();
    // The letter, the minus sign, the space and the dot are dropped one by one and the digits
    // around them stay, which leaves 1234. No negative number can be typed this way.
    QTest::keyClicks(edit, "12a-3 .4");
    EXPECT_EQ(edit->text(), "1234");
    QTest::keyClick(edit, Qt::Key_Backspace);  // editing keys still work
    EXPECT_EQ(edit->text(), "123");
  }
}

TEST_F(SettingsTest, TheEngineReadsTheOptionsFromTheControls) {
  const auto w = Loaded();
  auto* manual = Control<QCheckBox>(*w, "cbManualSetMaxPageSlotCount");
  auto* count = Control<QLineEdit>(*w, "edManualSetMaxPageSlotCount");
  // The getters follow the controls at once, without saving or loading in between. Text alone is
  // not enough: the 5 counts only while the box is on, and an empty edit counts as 0.
  count->setText("5");
  EXPECT_EQ(w->GetManualMaxPageSlotCount(), 0);  // the box is off
  manual->setChecked(true);
  EXPECT_TRUE(count->isEnabled());
  EXPECT_EQ(w->GetManualMaxPageSlotCount(), 5);
  count->clear();
  EXPECT_EQ(w->GetManualMaxPageSlotCount(), 0);

  Control<QCheckBox>(*w, "cbLogNullingFields")->setChecked(true);
  EXPECT_TRUE(w->GetLogNullingFields());
  Control<QCheckBox>(*w, "cb32bitGens")->setChecked(true);
  EXPECT_TRUE(w->GetUse32BitGenerators());

  struct FilterCase {
    bool oldVersions, deleted, normal;
    int filter;
  };
  // The filter is a sum of bits: deleted records give 1, old versions 2 and normal records 4. All
  // three boxes together make 7, and none makes 0.
  for (const FilterCase& c : {FilterCase{false, false, true, 4}, FilterCase{true, true, true, 7},
                              FilterCase{false, false, false, 0}, FilterCase{true, false, false, 2},
                              FilterCase{false, true, false, 1}}) {
    // All three boxes are set for each case, so nothing remains from the one before.
    Control<QCheckBox>(*w, "cbOldVersions")->setChecked(c.oldVersions);
    Control<QCheckBox>(*w, "cbDeleted")->setChecked(c.deleted);
    Control<QCheckBox>(*w, "cbNormal")->setChecked(c.normal);
    EXPECT_EQ(w->GetRecordKindFilter(), c.filter);
  }
}

TEST_F(SettingsTest, TheIsqlPickerPutsTheChosenFileIntoTheEdit) {
  const auto w = Loaded();
  auto* edit = Control<QLineEdit>(*w, "edPathToISQL");
  auto* pick = Control<QPushButton>(*w, "btPathToISQL");

  // A PATH of one folder that holds no isql: the picker starts from the name as it stands.
  TempDir bin;
  // Replacing PATH keeps an isql-fb installed on the test machine from being found, which would
  // change the starting file.
  test::ScopedEnv path("PATH", bin.Path().string());
  // No answer has been queued yet, so the picker returns without a file and the edit must keep its
  // text.
  QTest::mouseClick(pick, Qt::LeftButton);  // cancelled
  EXPECT_EQ(edit->text(), "isql-fb");
  ASSERT_EQ(prompts_.filePicks.size(), 1u);
  EXPECT_EQ(prompts_.filePicks[0].title, "Point to isql.exe");
  EXPECT_TRUE(prompts_.filePicks[0].mustExist);

  prompts_.fileAnswers.push_back("/opt/firebird/bin/isql");
  QTest::mouseClick(pick, Qt::LeftButton);
  EXPECT_EQ(edit->text(), "/opt/firebird/bin/isql");
  ASSERT_EQ(prompts_.filePicks.size(), 2u);
  EXPECT_EQ(prompts_.filePicks[1].initialFile, "isql-fb");  // not found in PATH: the name as it stands

  // Found in PATH: the picker starts at the file.
  std::ofstream(bin / "isql-fb") << "#!/bin/sh\n";
  std::filesystem::permissions(bin / "isql-fb", std::filesystem::perms::owner_all);
  // The second click left the full path in the edit; the bare name has to be back for the search
  // through PATH to apply.
  edit->setText(QStringLiteral("isql-fb"));
  QTest::mouseClick(pick, Qt::LeftButton);
  ASSERT_EQ(prompts_.filePicks.size(), 3u);
  EXPECT_EQ(prompts_.filePicks[2].initialFile, QString::fromStdString((bin / "isql-fb").string()));
}

}  // namespace
}  // namespace tolvenik::extractor
