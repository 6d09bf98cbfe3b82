// Which commands the state enables, and the window's caption.
#include <gtest/gtest.h>

#include <ostream>

#include "uActionStates.h"

namespace tolvenik::extractor {
namespace {

// The table cases feed a set of inputs to ComputeActionStates and compare the complete list of
// enabled commands, so a command enabled by mistake fails a case just as a missing one does. With
// builds the longer lists from the commands that an open source brings. The caption test then
// checks MainCaption with literal paths.
struct StateCase {
  const char* name;
  TActionInputs in;
  std::vector<std::string> enabled;  // every other command the state decides is disabled
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ActionStatesTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(ActionStatesTest, EnableExactlyTheirCommands) {
  const StateCase& c = GetParam();
  std::vector<std::string> enabled;
  for (const auto& [name, on] : ComputeActionStates(c.in))
    if (on) enabled.push_back(name);
  std::vector<std::string> expected = c.enabled;
  // These three are enabled in every state tested, even with nothing open, so the cases don't list
  // them.
  expected.insert(expected.end(), {"acWizard", "acAbout", "acExit"});
  // Only the expected names are sorted. The comparison therefore also needs ComputeActionStates to
  // deliver its names in ascending order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(enabled, expected);
}

const std::vector<std::string> kSourceCommands = {"acCloseDB",           "acExtractAllBlobs",   "acExtractRDBFormats",
                                                  "acExtractGenerators", "acExtractAllMetadata", "acExtractAndUse",
                                                  "acUseExtMetadata"};

// The base list is taken by value, so kSourceCommands stays unchanged for the other cases.
std::vector<std::string> With(std::vector<std::string> base, std::initializer_list<const char*> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Connecting a target replaces acConnecttoDB and acCreateNewDB with acDisconnect and the script
// commands. acUpdateGenerators needs source and target together, so TargetConnectedFirst lacks it.
// The last two cases differ only in relationListFilled, which adds the three export commands.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionStatesTest,
    ::testing::Values(
        StateCase{"NothingOpen", {}, {"acOpenSingleFileDB", "acOpenMultiFileDB"}},
        StateCase{"NothingOpenTargetAllowedFirst",
                  {.allowTargetBeforeSource = true},
                  {"acOpenSingleFileDB", "acOpenMultiFileDB", "acConnecttoDB", "acCreateNewDB"}},
        StateCase{"TargetConnectedFirst",
                  {.targetConnected = true, .allowTargetBeforeSource = true},
                  {"acOpenSingleFileDB", "acOpenMultiFileDB", "acDisconnect", "acRunScript", "acRefreshSequences"}},
        StateCase{"SourceOpen", {.sourceOpen = true}, With(kSourceCommands, {"acConnecttoDB", "acCreateNewDB"})},
        StateCase{"SourceOpenTargetConnectedListEmpty",
                  {.sourceOpen = true, .targetConnected = true},
                  With(kSourceCommands, {"acUpdateGenerators", "acDisconnect", "acRunScript", "acRefreshSequences"})},
        StateCase{"ReadyToExport",
                  {.sourceOpen = true, .relationListFilled = true, .targetConnected = true},
                  With(kSourceCommands, {"acUpdateGenerators", "acDisconnect", "acRunScript", "acRefreshSequences",
                                         "acExtractCurrent", "acExtractAll", "acExportStructure"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainCaption, NamesSourceAndDestination) {
  const std::string title = "Vantorell Tolvenik - Extractor";
  // Without an open source the caption is the bare title, even though a file name is passed.
  EXPECT_EQ(MainCaption(title, false, "/data/a.gdb", ""), title);
  EXPECT_EQ(MainCaption(title, true, "/data/a.gdb", ""),
            "Source: \"/data/a.gdb\" Destination: [no database connected]");
  // The server prefix stays, the folders shrink to "/.../" and only the file name is quoted:
  // server:/srv/db/target.fdb becomes server:/.../"target.fdb". The source path is shown in full.
  EXPECT_EQ(MainCaption(title, true, "/data/a.gdb", "server:/srv/db/target.fdb"),
            "Source: \"/data/a.gdb\" Destination: server:/.../\"target.fdb\"");
  EXPECT_EQ(MainCaption(title, true, "/data/a.gdb", "/srv/db/target.fdb"),
            "Source: \"/data/a.gdb\" Destination: /.../\"target.fdb\"");
}

}  // namespace
}  // namespace tolvenik::extractor
