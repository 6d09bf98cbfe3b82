// The export options: the three presets, and the dialog "Export option" offscreen: its state as
// built, the boxes to and from the record, which boxes are open in the manual choice, the radio
// buttons, the buttons; a screenshot in the manual choice.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "fmExportConstraintOptions.h"
#include "uExportOptions.h"

namespace tolvenik {
namespace {

using exportui::TfmExtProc;

// Writes a value for each index instead of relying on what the record starts with. WithTrue({0,
// 2}) gives true at 0 and 2 and false elsewhere; an index at or past kExportOptionCount is never
// reached and so has no effect.
TExportOptions WithTrue(const std::set<std::size_t>& on) {
  TExportOptions options;
  for (std::size_t i = 0; i < kExportOptionCount; ++i) options.values[i] = on.contains(i);
  return options;
}

TExportOptions AllSet(bool value) {
  TExportOptions options;
  options.values.fill(value);
  return options;
}

// Each preset writes the whole record, whatever it held before.
TEST(ExportOptionPresets, TrueIndices) {
  struct Case {
    const char* name;
    void (*preset)(TExportOptions&);
    // The complete set of true indices: an index not listed here is expected to be false, because
    // WithTrue() turns the set into a whole record.
    std::set<std::size_t> on;
  };
  // "More data" leaves 2, 6, 11, 15, 16, 17 and 19 off. "More integrity" turns 2, 15, 16 and 19 on
  // as well, so the unique constraint options 6, 11 and 17 are off in each of the presets.
  const std::vector<Case> cases = {
      {"more data", SetPresetMoreData, {0, 1, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 18}},
      {"more integrity", SetPresetMoreIntegrity, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19}},
      {"not manage", SetPresetNotManage, {}},
  };
  for (const Case& c : cases) {
    // Two starting records are needed. Over all false, an option the preset fails to switch on
    // shows up; over all true, one it fails to clear does, such as index 6 after "more data".
    for (const bool before : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (before ? " over all true" : " over all false"));
      TExportOptions options = AllSet(before);
      c.preset(options);
      EXPECT_EQ(options, WithTrue(c.on));
    }
  }
}

// The dialog's boxes as a user sees them: index, object name, caption, group.
struct ExpectedBox {
  // Position of the option in TExportOptions::values, and also the position of this row in
  // kExpectedBoxes.
  std::size_t index;
  const char* name;
  const char* caption;
  // Object name of the group box that is the direct parent, not the title the user reads.
  const char* group;
};
constexpr const char* kDeactivate = "gbDisableBE";
constexpr const char* kReactivate = "gbActivateAfterExport";
// Row i must have index i, since Box(std::size_t) and the trace text in OpenBoxes subscript the
// table by option index. Captions cannot identify a box: "Domains" stands in both groups, and 17
// and 19 share a caption within one group, so lookups go by object name.
const std::vector<ExpectedBox> kExpectedBoxes = {
    {0, "cbDisableDomainsBE", "Domains", kDeactivate},
    {1, "cbActivateDomains", "Domains", kReactivate},
    {2, "cbDeleteDomainsII", "Delete inconsistent items for domain constraints", kReactivate},
    {3, "cbDisableNotNullCheckBE", "Not null checks", kDeactivate},
    {4, "cbDisableTriggers", "Triggers", kDeactivate},
    {5, "cbDisableCustomChecksBE", "Check constraints", kDeactivate},
    {6, "cbDisableUniqueConstraintsBE", "Unique constraints", kDeactivate},
    {7, "cbDisableFKConstraintsBE", "Foreign keys", kDeactivate},
    {8, "cbDisableIndicesBE", "Indices", kDeactivate},
    {9, "cbActivateIndices", "Indices", kReactivate},
    {10, "cbActivateFK", "Foreign keys", kReactivate},
    {11, "cbActivateUnique", "Unique constraints", kReactivate},
    {12, "cbActivateChecks", "Check constraints", kReactivate},
    {13, "cbActivateNotNull", "Not null checks", kReactivate},
    {14, "cbActivateTriggers", "Triggers", kReactivate},
    {15, "cbDeleteNULLS", "Delete records with NULLs", kReactivate},
    {16, "cbDeleteChecks", "Delete records with failed checks", kReactivate},
    {17, "cbDeleteUnique", "Delete double not unique records", kReactivate},
    {18, "cbCreateIndicesInsteadFK", "Create indices instead of FK for inconsistent items", kReactivate},
    {19, "cbDeleteIndexUniqueII", "Delete double not unique records", kReactivate},
};

class ExportOptionsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    dialog_ = std::make_unique<TfmExtProc>();
    // show() returns at once, unlike exec(), so the test body can drive the dialog although it is
    // modal.
    dialog_->show();
  }

  // Searches the whole widget tree by object name and type. A miss is reported with the name as a
  // non-fatal failure, because ASSERT cannot be used in a function that returns a value, and the
  // caller then gets null.
  template <typename T>
  T* Child(const char* name) const {
    T* child = dialog_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QCheckBox* Box(std::size_t index) const { return Child<QCheckBox>(kExpectedBoxes[index].name); }
  QCheckBox* Box(const char* name) const { return Child<QCheckBox>(name); }

  // Whether the box itself is switched on, apart from its group.
  static bool OwnEnabled(QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

  static void Click(QAbstractButton* button) {
    // Aims 5 pixels from the left edge at half height, where a left-to-right check box or radio
    // button draws its indicator. The centre of a box much wider than its caption may lie outside
    // the area that reacts.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
  }

  TExportOptions Options() const {
    TExportOptions options;
    dialog_->GetOptions(options);
    return options;
  }

  // Looks at the widgets themselves rather than through GetOptions(). If SetOptions() and
  // GetOptions() mixed up the same two options, a round trip would still match, but this check
  // would fail.
  void ExpectBoxesShow(const TExportOptions& options) const {
    for (const ExpectedBox& box : kExpectedBoxes)
      EXPECT_EQ(Box(box.index)->isChecked(), options.values[box.index]) << box.name;
  }

  // The closed names count only when manual is true; otherwise each box is expected to be off,
  // whatever the set holds.
  void ExpectOpen(bool manual, const std::set<std::string>& closed) const {
    EXPECT_EQ(Child<QGroupBox>(kDeactivate)->isEnabled(), manual);
    EXPECT_EQ(Child<QGroupBox>(kReactivate)->isEnabled(), manual);
    for (const ExpectedBox& box : kExpectedBoxes) {
      const bool open = manual && !closed.contains(box.name);
      // Both checks are needed: isEnabled() is false for any child of a disabled group, so by
      // itself it cannot tell whether the box was switched off too.
      EXPECT_EQ(OwnEnabled(Box(box.index)), open) << box.name;
      EXPECT_EQ(Box(box.index)->isEnabled(), open) << box.name;
    }
  }

  std::unique_ptr<TfmExtProc> dialog_;
};

TEST_F(ExportOptionsDialog, AsBuilt) {
  EXPECT_EQ(dialog_->windowTitle(), "Export option");
  // show() does not make a dialog modal, so this must come from the dialog's own setup.
  EXPECT_TRUE(dialog_->isModal());
  // A fixed border: the dialog cannot be resized.
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());

  // The space at the end belongs to the expected title; the comparison is exact.
  EXPECT_EQ(Child<QGroupBox>(kDeactivate)->title(), "Deactivate before start export in target database ");
  EXPECT_EQ(Child<QGroupBox>(kReactivate)->title(), "After export reactivate");
  EXPECT_FALSE(Child<QGroupBox>(kDeactivate)->isEnabled());
  EXPECT_FALSE(Child<QGroupBox>(kReactivate)->isEnabled());

  struct Radio {
    const char* name;
    const char* text;
    bool checked;
  };
  for (const Radio& r : {Radio{"rbMoreData", "More restored data", true},
                         Radio{"rbMoreIntegrity", "More data integrity", false}, Radio{"rbManual", "Manual", false},
                         Radio{"rbNotManage", "Not Manage (for fast export to new created clean database)", false}}) {
    auto* radio = Child<QRadioButton>(r.name);
    EXPECT_EQ(radio->text(), r.text);
    EXPECT_EQ(radio->isChecked(), r.checked) << r.name;
    // Radio buttons exclude one another among siblings by default, so a button under another
    // parent could stay checked beside the chosen one.
    EXPECT_EQ(Child<QGroupBox>("rgExportMode"), radio->parentWidget()) << r.name;
  }
  EXPECT_EQ(Child<QGroupBox>("rgExportMode")->title(), "Select which is better for you");
  EXPECT_EQ(Child<QPushButton>("btOk")->text(), "Ok");
  EXPECT_EQ(Child<QPushButton>("btCancel")->text(), "Cancel");

  // Fatal, because the loop below subscripts the dialog's list with indices from the expected
  // table.
  ASSERT_EQ(exportui::ExportOptionBoxes().size(), kExpectedBoxes.size());
  for (const ExpectedBox& expected : kExpectedBoxes) {
    SCOPED_TRACE(expected.name);
    const exportui::TExportOptionBox& listed = exportui::ExportOptionBoxes()[expected.index];
    EXPECT_EQ(static_cast<std::size_t>(listed.option), expected.index);
    EXPECT_STREQ(listed.name, expected.name);
    QCheckBox* box = Box(expected.index);
    EXPECT_EQ(box->text(), expected.caption);
    EXPECT_EQ(box->parentWidget()->objectName(), expected.group);
    // The box for option 2 starts unchecked and switched off. The others start checked, even 6 and
    // 11, which "More restored data" clears, so the selected radio button does not mean that its
    // preset is already loaded. The boxes are also enabled in their own right here while their
    // groups are closed, which is why ExpectOpen() is not used.
    const bool deleteDomains = expected.index == 2;
    EXPECT_EQ(box->isChecked(), !deleteDomains);
    EXPECT_EQ(OwnEnabled(box), !deleteDomains);
    // Nothing clipped: each box is as wide as its caption needs.
    EXPECT_GE(box->width(), box->sizeHint().width());
  }
}

// The boxes carry the record both ways, each box its own option.
TEST_F(ExportOptionsDialog, OptionsRoundTrip) {
  std::vector<TExportOptions> records = {AllSet(true), AllSet(false), WithTrue({0, 2, 4, 6, 8, 10, 12, 14, 16, 18}),
                                         WithTrue({1, 3, 5, 7, 9, 11, 13, 15, 17, 19})};
  // The alternating records cannot reveal a swap of 0 and 2, which have equal values there; a
  // record with a single true option can.
  for (std::size_t i = 0; i < kExportOptionCount; ++i) records.push_back(WithTrue({i}));
  for (const TExportOptions& record : records) {
    // The same dialog takes the records one after another, so SetOptions() must also uncheck what
    // the previous record checked.
    dialog_->SetOptions(record);
    ExpectBoxesShow(record);
    EXPECT_EQ(Options(), record);
  }
}

// Which boxes are open for the choice and the record; the check marks stay as set.
TEST_F(ExportOptionsDialog, OpenBoxes) {
  struct Case {
    const char* radio;
    std::set<std::size_t> off;  // from all true
    std::set<std::string> closed;
  };
  // The 13 boxes of the "After export reactivate" group, expected closed when the seven deactivate
  // options are off.
  const std::set<std::string> allReactivate = {
      "cbActivateDomains", "cbDeleteDomainsII",        "cbActivateIndices",    "cbActivateFK",  "cbActivateUnique",
      "cbActivateChecks",  "cbActivateNotNull",        "cbActivateTriggers",   "cbDeleteNULLS", "cbDeleteChecks",
      "cbDeleteUnique",    "cbCreateIndicesInsteadFK", "cbDeleteIndexUniqueII"};
  // Closing runs down a chain from deactivate to reactivate to clean-up. With 8 off,
  // "cbActivateIndices" closes and with it "cbDeleteIndexUniqueII", though 9 is still true; with 9
  // off, just the clean-up box closes. Triggers have no clean-up box, so 14 off closes nothing.
  const std::vector<Case> cases = {
      {"rbManual", {}, {}},
      {"rbManual", {8}, {"cbActivateIndices", "cbDeleteIndexUniqueII"}},
      {"rbManual", {9}, {"cbDeleteIndexUniqueII"}},
      {"rbManual", {7}, {"cbActivateFK", "cbCreateIndicesInsteadFK"}},
      {"rbManual", {10}, {"cbCreateIndicesInsteadFK"}},
      {"rbManual", {6}, {"cbActivateUnique", "cbDeleteUnique"}},
      {"rbManual", {11}, {"cbDeleteUnique"}},
      {"rbManual", {5}, {"cbActivateChecks", "cbDeleteChecks"}},
      {"rbManual", {12}, {"cbDeleteChecks"}},
      {"rbManual", {3}, {"cbActivateNotNull", "cbDeleteNULLS"}},
      {"rbManual", {13}, {"cbDeleteNULLS"}},
      {"rbManual", {0}, {"cbActivateDomains", "cbDeleteDomainsII"}},
      {"rbManual", {1}, {"cbDeleteDomainsII"}},
      {"rbManual", {4}, {"cbActivateTriggers"}},
      {"rbManual", {14}, {}},
      // Unchecked delete boxes close nothing.
      {"rbManual", {2, 15, 16, 17, 18, 19}, {}},
      {"rbManual", {0, 3, 4, 5, 6, 7, 8}, allReactivate},
      {"rbMoreData", {}, {}},
      {"rbMoreIntegrity", {6, 11, 17}, {}},
      {"rbNotManage", {1, 3, 5, 7, 9}, {}},
  };
  for (const Case& c : cases) {
    // A std::set is sorted, so begin() is the lowest index: {6, 11, 17} with "rbMoreIntegrity"
    // reads "rbMoreIntegrity off 3, first cbDisableUniqueConstraintsBE". The empty set has no
    // first element and prints "-".
    SCOPED_TRACE(std::string(c.radio) + " off " + std::to_string(c.off.size()) + ", first " +
                 (c.off.empty() ? "-" : kExpectedBoxes[*c.off.begin()].name));
    // The choice comes before SetOptions(), so that the record under test is the last one loaded
    // and the open boxes are worked out for this choice.
    Child<QRadioButton>(c.radio)->setChecked(true);
    TExportOptions record = AllSet(true);
    for (const std::size_t i : c.off) record.values[i] = false;
    dialog_->SetOptions(record);
    ExpectBoxesShow(record);
    ExpectOpen(std::string(c.radio) == "rbManual", c.closed);
  }
}

// The state follows the clicks of the deactivate boxes and of the reactivate boxes that have a
// clean-up box, not those of the triggers' reactivate box or of a clean-up box. The probe is a box
// unchecked behind the dialog's back: only a state update closes its dependants.
TEST_F(ExportOptionsDialog, ClicksThatUpdateTheState) {
  struct Case {
    const char* clicked;
    bool updates;
  };
  const std::vector<Case> cases = {
      {"cbDisableDomainsBE", true},
      {"cbDisableNotNullCheckBE", true},
      {"cbDisableTriggers", true},
      {"cbDisableCustomChecksBE", true},
      {"cbDisableUniqueConstraintsBE", true},
      {"cbDisableFKConstraintsBE", true},
      {"cbDisableIndicesBE", true},
      {"cbActivateIndices", true},
      {"cbActivateFK", true},
      {"cbActivateUnique", true},
      {"cbActivateChecks", true},
      {"cbActivateNotNull", true},
      {"cbActivateDomains", true},
      {"cbActivateTriggers", false},
      {"cbDeleteDomainsII", false},
      {"cbDeleteNULLS", false},
      {"cbDeleteChecks", false},
      {"cbDeleteUnique", false},
      {"cbDeleteIndexUniqueII", false},
      {"cbCreateIndicesInsteadFK", false},
  };
  // Outside the manual choice the groups are disabled, and a disabled box ignores clicks.
  Click(Child<QRadioButton>("rbManual"));
  ASSERT_TRUE(Child<QRadioButton>("rbManual")->isChecked());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    // Checks and reopens the boxes after the previous case, so that the click below lands on an
    // open box and unchecks it.
    dialog_->SetOptions(AllSet(true));
    // The probe: the unique constraints' switch-off box, unless that is the box clicked.
    const bool probeIsClicked = std::string(c.clicked) == "cbDisableUniqueConstraintsBE";
    // The probe must differ from the clicked box: it is already unchecked by then, and the click
    // would check it again. Each probe is paired with the reactivate box that depends on it.
    QCheckBox* probe = Box(probeIsClicked ? "cbDisableFKConstraintsBE" : "cbDisableUniqueConstraintsBE");
    QCheckBox* dependant = Box(probeIsClicked ? "cbActivateFK" : "cbActivateUnique");
    // setChecked() does not emit clicked(), so the dependant stays open until something else
    // updates the state; the assertion below confirms that.
    probe->setChecked(false);
    ASSERT_TRUE(dependant->isEnabled());
    Click(Box(c.clicked));
    // Proves that the click arrived. Without it, the cases that expect no update would also pass
    // if the click had missed.
    EXPECT_FALSE(Box(c.clicked)->isChecked());
    EXPECT_EQ(dependant->isEnabled(), !c.updates);
  }
}

// Each radio button loads its preset and locks or opens the boxes; "Manual" starts from "More
// restored data".
TEST_F(ExportOptionsDialog, RadioClicks) {
  struct Case {
    const char* radio;
    void (*preset)(TExportOptions&);
  };
  // "rbManual" comes twice, after "More data integrity" and after "More restored data", and must
  // load the same preset both times.
  for (const Case& c : {Case{"rbMoreIntegrity", SetPresetMoreIntegrity}, Case{"rbManual", SetPresetMoreData},
                        Case{"rbNotManage", SetPresetNotManage}, Case{"rbMoreData", SetPresetMoreData},
                        Case{"rbManual", SetPresetMoreData}}) {
    SCOPED_TRACE(c.radio);
    dialog_->SetOptions(WithTrue({2, 6, 11, 17}));  // no preset's record
    auto* radio = Child<QRadioButton>(c.radio);
    if (radio->isChecked()) Click(Child<QRadioButton>("rbNotManage"));
    Click(radio);
    ASSERT_TRUE(radio->isChecked());
    TExportOptions expected;
    c.preset(expected);
    EXPECT_EQ(Options(), expected);
    EXPECT_EQ(Child<QGroupBox>(kDeactivate)->isEnabled(), std::string(c.radio) == "rbManual");
  }
  // The handlers themselves, as the caller runs one before showing the dialog.
  dialog_->SetOptions(AllSet(true));
  // No radio button is clicked from here on; the last one clicked was "Manual", yet each handler
  // must load its own preset.
  dialog_->rbMoreDataClick();
  TExportOptions moreData;
  SetPresetMoreData(moreData);
  EXPECT_EQ(Options(), moreData);
  dialog_->rbMoreIntegrityClick();
  TExportOptions moreIntegrity;
  SetPresetMoreIntegrity(moreIntegrity);
  EXPECT_EQ(Options(), moreIntegrity);
  dialog_->rbNotManageClick();
  EXPECT_EQ(Options(), AllSet(false));
  dialog_->rbManualClick();
  // The record was all false just before, so these values must have been loaded by the manual
  // handler.
  EXPECT_EQ(Options(), moreData);
}

TEST_F(ExportOptionsDialog, OkAndCancel) {
  struct Case {
    const char* button;
    QDialog::DialogCode result;
  };
  for (const Case& c : {Case{"btOk", QDialog::Accepted}, Case{"btCancel", QDialog::Rejected}}) {
    SCOPED_TRACE(c.button);
    // Closing hides the dialog without destroying it, so the second case has to show it again.
    dialog_->show();
    // -1 is neither Accepted nor Rejected, so the result read below must come from the click.
    dialog_->setResult(-1);
    Click(Child<QPushButton>(c.button));
    EXPECT_EQ(dialog_->result(), c.result);
    EXPECT_FALSE(dialog_->isVisible());
  }
}

// Shown modally over its owner, the dialog stands centred on it, as far as the screen allows (the
// offscreen screen is narrower than the dialog).
TEST(ExportOptionsDialogOwner, CentredOnTheOwner) {
  QWidget owner;
  owner.setGeometry(100, 80, 700, 560);
  owner.show();
  TfmExtProc dialog(&owner);
  // exec() does not return until the dialog closes, so the position is checked in the second
  // callback, while the dialog is up.
  const bool handled = test::WithModalDialog(
      [&] { dialog.exec(); },
      [&](QWidget* shown) {
        EXPECT_EQ(shown, &dialog);
        const QRect frame = dialog.frameGeometry();
        const QRect screen = dialog.screen()->availableGeometry();
        // For an owner without a window frame the centre is (449, 359), since QRect's right and
        // bottom edges are 799 and 639. A 400 by 300 dialog would then start at (249, 209).
        const QPoint centred = owner.frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
        // The upper limit is applied first and the left or top edge last, so that edge wins when
        // the dialog does not fit. With a screen from 0 to 799 and a frame 900 wide, the limit is
        // -101 and the result is 0.
        const QPoint expected(std::max(screen.left(), std::min(centred.x(), screen.right() - frame.width())),
                              std::max(screen.top(), std::min(centred.y(), screen.bottom() - frame.height())));
        // The horizontal and vertical offsets together may come to 4 pixels; halving odd sizes in
        // integers already loses some.
        EXPECT_LE((frame.topLeft() - expected).manhattanLength(), 4)
            << frame.x() << "," << frame.y() << " expected " << expected.x() << "," << expected.y();
      });
  EXPECT_TRUE(handled);
}

TEST_F(ExportOptionsDialog, ScreenshotInManualChoice) {
  Click(Child<QRadioButton>("rbManual"));
  // "Manual" has loaded the "More restored data" preset, where 6 is off, so this click checks the
  // box and opens "cbActivateUnique". "cbDeleteUnique" stays closed because 11 is still off.
  Click(Box("cbDisableUniqueConstraintsBE"));
  // Option 13 is on in that preset, so this click unchecks it and closes "cbDeleteNULLS"; the
  // picture thus shows open and closed boxes side by side.
  Click(Box("cbActivateNotNull"));
  // Stops before the picture is saved if the manual choice did not open the group.
  ASSERT_TRUE(Child<QGroupBox>(kReactivate)->isEnabled());
  test::SaveScreenshot(dialog_.get(), QStringLiteral("export_options"));
}

}  // namespace
}  // namespace tolvenik
