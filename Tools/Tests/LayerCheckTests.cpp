// Layer check: small trees in a temporary folder, each with the findings it
// must give (none for the includes the layer order allows), and the trees the
// check cannot read.

#include "Tools/Source/LayerCheck.hpp"

#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using namespace Tools::LayerCheck;
using Platform::TestFolder::TestFolder;

using Files = std::vector<std::pair<std::string, std::string>>;  // Root-relative path, text.

// Writes the files below the root in the order listed, making the folders they need. The return
// type has to be void because ASSERT_FALSE leaves the function with a bare return. That return
// ends only this helper; the calling test goes on to its own checks with the failure recorded.
void WriteTree(const TestFolder& root, const Files& files) {
  for (const auto& [path, text] : files) {
    const std::filesystem::path full = root / path;
    std::error_code error;
    // Files of one tree often share a folder, such as Json.hpp and Json.cpp in
    // Tracking/Source/Json. For a folder that already exists create_directories returns false
    // without setting an error, so the error code is the value to test, not the result.
    std::filesystem::create_directories(full.parent_path(), error);
    ASSERT_FALSE(error) << full.parent_path() << ": " << error.message();
    TestFolder::WriteFile(full, text);
  }
}

// One tree and the complete output it must give. It stays an aggregate so that the table below can
// fill it with nested braces in member order: name, tree, findings. An empty findings list is an
// expectation too, namely that the check succeeds and reports nothing.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores; GoogleTest refuses other parameter names.
  const char* Name;
  // Holds just the files whose own text or place matters. An included file need not exist:
  // OwnFolder includes Logic/Source/CommandError.hpp, which its tree lacks, and still expects no
  // finding, since the check judges the path in the directive.
  Files Tree;
  std::vector<std::string> Findings;  // Formatted, in path then line order.
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

class FixtureTrees : public testing::TestWithParam<Case> {};

// Writes the tree, runs the check on it and compares the formatted findings as whole lists, so a
// missing, extra or misplaced finding fails the case. The texts are compared word for word: a
// change to the wording of a finding, or to the layer order it quotes, has to be matched in the
// table.
TEST_P(FixtureTrees, GiveTheirFindings) {
  const Case& c = GetParam();
  const TestFolder root;
  WriteTree(root, c.Tree);
  const auto report = CheckTree(root.Path());
  // Findings are a successful result and arrive in the report; an error means that the check
  // itself could not be done. The case stops here then, because report-> below needs a value.
  ASSERT_TRUE(report) << report.error();
  std::vector<std::string> findings;
  // A finding about a directive formats as path, line and text, as in
  // "Tracking/Source/Json/Json.hpp:4: ...". One about where a file lies has no line number, as in
  // "Logic/Extra/Helper.hpp: is neither in Logic/Source nor in Logic/Tests".
  for (const Finding& finding : report->Findings) findings.push_back(FormatFinding(finding));
  EXPECT_EQ(findings, c.Findings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixtureTrees,
    testing::Values(
        Case{"OwnFolder",
             {{"Tracking/Source/Json/Json.hpp", "#pragma once\n#include \"Logic/Source/Expected.hpp\"\n"},
              {"Tracking/Source/Json/Json.cpp", "#include \"Tracking/Source/Json/Json.hpp\"\n"},
              {"Logic/Source/Expected.hpp", "#pragma once\n#include \"Logic/Source/CommandError.hpp\"\n"}},
             {}},
        Case{"LowerFolder",
             {{"Tracking/Source/Engine/State.cpp",
               "#include \"Tracking/Source/Storage/SessionStore.hpp\"\n"
               "#include \"Tracking/Source/Catalogue/Catalogue.hpp\"\n"
               "#include \"Tracking/Source/Pages/PageRecords.hpp\"\n"
               "#include \"Tracking/Source/Json/Json.hpp\"\n"},
              {"Tracking/Source/Catalogue/Catalogue.cpp",
               "#include \"Tracking/Source/Pages/PageRecords.hpp\"\n"
               "#include \"Tracking/Source/Capture/CaptureRun.hpp\"\n"},
              {"Desktop/Source/Run/Setup.cpp",
               "#include \"Desktop/Source/Commands/Commands.hpp\"\n"
               "#include \"Desktop/Source/Windows/WindowEffects.hpp\"\n"
               "#include \"Desktop/Source/Capture/CaptureRuns.hpp\"\n"
               "#include \"Desktop/Source/Services/Notices.hpp\"\n"}},
             {}},
        Case{"LowerTopFolder",
             {{"Desktop/Source/Run/DesktopRun.cpp",
               "#include \"Frontend/Source/Pages.hpp\"\n"
               "#include \"Tracking/Source/Worker/Worker.hpp\"\n"
               "#include \"Platform/Source/Files.hpp\"\n"
               "#include \"Logic/Source/Expected.hpp\"\n"},
              {"Frontend/Source/Pages.hpp", "#include \"Tracking/Source/Json/Json.hpp\"\n"},
              {"Platform/Source/Files.hpp", "#include \"Logic/Source/Expected.hpp\"\n"}},
             {}},
        Case{"TestsReachTheirConceptAndBelow",
             {{"Tracking/Tests/Storage/SessionStoreTests.cpp",
               "#include \"Tracking/Source/Storage/SessionStore.hpp\"\n"
               "#include \"Tracking/Tests/Storage/StorageSamples.hpp\"\n"
               "#include \"Tracking/Tests/Json/RecordTestSupport.hpp\"\n"
               "#include \"Platform/Tests/TestFolder.hpp\"\n"
               "#include \"Logic/Tests/Samples.hpp\"\n"},
              {"Tracking/Tests/Storage/Helpers/StoreSaver.cpp",
               "#include \"Tracking/Source/Storage/StoreFiles.hpp\"\n"},
              {"Desktop/Tests/Run/PageShellTests.cpp",
               "#include \"Desktop/Source/Run/Setup.hpp\"\n"
               "#include \"Tracking/Tests/Legacy/LegacyFixtures.hpp\"\n"
               "#include \"Frontend/Tests/SnapshotSamples.hpp\"\n"},
              {"Logic/Tests/ExpectedTests.cpp",
               "#include \"Logic/Source/Expected.hpp\"\n#include \"Logic/Tests/Samples.hpp\"\n"}},
             {}},
        Case{"ProgramsSitAboveEverything",
             {{"Tools/TrackerHarness/Main.cpp",
               "#include \"Desktop/Source/Run/Setup.hpp\"\n#include \"Tools/Source/WorldModel.hpp\"\n"},
              {"Tools/Tests/NoticesTests.cpp",
               "#include \"Tools/Source/Notices.hpp\"\n#include \"Platform/Tests/TestFolder.hpp\"\n"},
              {"Benchmarks/Source/StorageBenchmarks.cpp",
               "#include \"Tracking/Tests/Storage/StorageSamples.hpp\"\n"
               "#include \"Benchmarks/Source/Timing.hpp\"\n"},
              {"Benchmarks/MinimalWindow/Main.c", "#include \"Platform/Source/Shell.hpp\"\n"},
              {"Fuzz/Source/JsonFuzz.cpp", "#include \"Tracking/Source/Json/Json.hpp\"\n"}},
             {}},
        Case{"OnlyQuotedIncludeDirectivesCount",
             {{"Logic/Source/Text.cpp",
               "#pragma once\n"
               "#include <vector>\n"
               "// #include \"Desktop/Source/Run/Setup.hpp\"\n"
               "const char* kLine = \"#include \\\"Desktop/Source/Run/Setup.hpp\\\"\";\n"
               "#include_next \"Desktop/Source/Run/Setup.hpp\"\n"
               "#include \"Desktop/Source/Run/Setup.hpp\n"
               "  #  include \"Logic/Source/Expected.hpp\"  // Indented.\n"}},
             {}},
        Case{"UpwardInclude",
             {{"Tracking/Source/Json/Json.hpp",
               "#pragma once\n"
               "\n"
               "#include \"Logic/Source/Expected.hpp\"\n"
               "#include \"Tracking/Source/Storage/StorageError.hpp\"\n"
               "#include \"Tracking/Source/Json/JsonError.hpp\"\n"},
              {"Tracking/Source/Json/JsonError.hpp", "#pragma once\n"}},
             {"Tracking/Source/Json/Json.hpp:4: Tracking/Source/Json includes "
              "\"Tracking/Source/Storage/StorageError.hpp\" from Tracking/Source/Storage, "
              "a layer above it (Json < Storage)"}},
        Case{"PeerInclude",
             {{"Tracking/Source/Pages/Requests.cpp",
               "#include \"Tracking/Source/Pages/Requests.hpp\"\n"
               "#include \"Tracking/Source/Capture/CaptureRun.hpp\"\n"}},
             {"Tracking/Source/Pages/Requests.cpp:2: Tracking/Source/Pages includes "
              "\"Tracking/Source/Capture/CaptureRun.hpp\" from Tracking/Source/Capture, "
              "its peer (Pages and Capture never include each other)"}},
        Case{"DesktopPeerAndUpward",
             {{"Desktop/Source/Windows/WindowEffects.cpp",
               "#include \"Desktop/Source/Capture/CaptureRuns.hpp\"\n"
               "#include \"Desktop/Source/Commands/Commands.hpp\"\n"},
              {"Desktop/Source/Commands/Commands.hpp",
               "#pragma once\n"
               "#include \"Desktop/Source/Services/Notices.hpp\"\n"
               "  #  include \"Desktop/Source/Run/Setup.hpp\"\n"}},
             {"Desktop/Source/Commands/Commands.hpp:3: Desktop/Source/Commands includes "
              "\"Desktop/Source/Run/Setup.hpp\" from Desktop/Source/Run, "
              "a layer above it (Commands < Run)",
              "Desktop/Source/Windows/WindowEffects.cpp:1: Desktop/Source/Windows includes "
              "\"Desktop/Source/Capture/CaptureRuns.hpp\" from Desktop/Source/Capture, "
              "its peer (Windows and Capture never include each other)",
              "Desktop/Source/Windows/WindowEffects.cpp:2: Desktop/Source/Windows includes "
              "\"Desktop/Source/Commands/Commands.hpp\" from Desktop/Source/Commands, "
              "a layer above it (Windows < Commands)"}},
        Case{"UpwardTopFolder",
             {{"Platform/Source/Files.cpp", "#include \"Tracking/Source/Json/Json.hpp\"\n"},
              {"Logic/Tests/ExpectedTests.cpp", "#include \"Platform/Tests/TestFolder.hpp\"\n"},
              {"Tracking/Source/Worker/Worker.cpp", "#include \"Desktop/Source/Run/Setup.hpp\"\n"}},
             {"Logic/Tests/ExpectedTests.cpp:1: Logic/Tests includes \"Platform/Tests/TestFolder.hpp\" "
              "from Platform/Tests, a layer above it (Logic < Platform)",
              "Platform/Source/Files.cpp:1: Platform/Source includes \"Tracking/Source/Json/Json.hpp\" "
              "from Tracking/Source/Json, a layer above it (Platform < Tracking)",
              "Tracking/Source/Worker/Worker.cpp:1: Tracking/Source/Worker includes "
              "\"Desktop/Source/Run/Setup.hpp\" from Desktop/Source/Run, "
              "a layer above it (Tracking < Desktop)"}},
        Case{"TestsKeepTheOrderToo",
             {{"Tracking/Tests/Engine/StateTests.cpp", "#include \"Tracking/Source/Worker/Worker.hpp\"\n"},
              {"Tracking/Tests/Pages/HudTests.cpp", "#include \"Tracking/Tests/Capture/Samples.hpp\"\n"}},
             {"Tracking/Tests/Engine/StateTests.cpp:1: Tracking/Tests/Engine includes "
              "\"Tracking/Source/Worker/Worker.hpp\" from Tracking/Source/Worker, "
              "a layer above it (Engine < Worker)",
              "Tracking/Tests/Pages/HudTests.cpp:1: Tracking/Tests/Pages includes "
              "\"Tracking/Tests/Capture/Samples.hpp\" from Tracking/Tests/Capture, "
              "its peer (Pages and Capture never include each other)"}},
        Case{"ShippedCodeIncludesTestSupport",
             {{"Tracking/Source/Json/Json.cpp", "#include \"Tracking/Tests/Json/RecordTestSupport.hpp\"\n"},
              {"Desktop/Source/Run/Setup.cpp", "#include \"Platform/Tests/TestFolder.hpp\"\n"},
              {"Tools/Source/Notices.cpp", "#include \"Tools/Tests/Samples.hpp\"\n"}},
             {"Desktop/Source/Run/Setup.cpp:1: Desktop/Source/Run includes \"Platform/Tests/TestFolder.hpp\" "
              "from Platform/Tests, test support that shipped code never includes",
              "Tools/Source/Notices.cpp:1: Tools includes \"Tools/Tests/Samples.hpp\" "
              "from Tools/Tests, test support that shipped code never includes",
              "Tracking/Source/Json/Json.cpp:1: Tracking/Source/Json includes "
              "\"Tracking/Tests/Json/RecordTestSupport.hpp\" "
              "from Tracking/Tests/Json, test support that shipped code never includes"}},
        Case{"NothingBelowIncludesPrograms",
             {{"Desktop/Source/Run/Main.cpp", "#include \"Tools/Source/WorldModel.hpp\"\n"},
              {"Benchmarks/Source/WorldBenchmarks.cpp", "#include \"Tools/Source/WorldModel.hpp\"\n"},
              {"Fuzz/Source/BenchFuzz.cpp", "#include \"Benchmarks/Source/Timing.hpp\"\n"}},
             {"Benchmarks/Source/WorldBenchmarks.cpp:1: Benchmarks includes \"Tools/Source/WorldModel.hpp\" "
              "from Tools, its peer (Benchmarks and Tools never include each other)",
              "Desktop/Source/Run/Main.cpp:1: Desktop/Source/Run includes \"Tools/Source/WorldModel.hpp\" "
              "from Tools, a layer above it (Desktop < Tools)",
              "Fuzz/Source/BenchFuzz.cpp:1: Fuzz includes \"Benchmarks/Source/Timing.hpp\" "
              "from Benchmarks, its peer (Fuzz and Benchmarks never include each other)"}},
        Case{"FilesOutsideConceptFolders",
             {{"Tracking/Source/Stray.hpp", "#include \"Desktop/Source/Run/Setup.hpp\"\n"},
              {"Tracking/Tests/StrayTests.cpp", ""},
              {"Desktop/Source/Gadgets/Gadget.cpp", ""},
              {"Logic/Extra/Helper.hpp", ""}},
             {"Desktop/Source/Gadgets/Gadget.cpp: is in Desktop/Source/Gadgets, not a concept folder "
              "(Services, Capture, Windows, Market, Commands, Run)",
              "Logic/Extra/Helper.hpp: is neither in Logic/Source nor in Logic/Tests",
              "Tracking/Source/Stray.hpp: lies directly in Tracking/Source; "
              "every module lives in a concept folder",
              "Tracking/Tests/StrayTests.cpp: lies directly in Tracking/Tests; "
              "every module lives in a concept folder"}},
        Case{"IncludesWithoutALayer",
             {{"Tracking/Source/Json/Json.cpp",
               "#include \"Json.hpp\"\n"
               "#include \"Tracking/Source/Json/../../../Desktop/Source/Run/Setup.hpp\"\n"
               "#include \"Tracking//Source/Json/Json.hpp\"\n"
               "#include \"/Tracking/Source/Json/Json.hpp\"\n"
               "#include \"Tracking/Source/Stray.hpp\"\n"
               "#include \"Tracking/Source/Gadgets/Gadget.hpp\"\n"
               "#include \"Logic\"\n"}},
             {"Tracking/Source/Json/Json.cpp:1: includes \"Json.hpp\", which is not in Logic, Platform, "
              "Tracking, Frontend, Desktop, Tools, Benchmarks or Fuzz",
              "Tracking/Source/Json/Json.cpp:2: includes "
              "\"Tracking/Source/Json/../../../Desktop/Source/Run/Setup.hpp\", "
              "which is not a plain path from the root folder",
              "Tracking/Source/Json/Json.cpp:3: includes \"Tracking//Source/Json/Json.hpp\", "
              "which is not a plain path from the root folder",
              "Tracking/Source/Json/Json.cpp:4: includes \"/Tracking/Source/Json/Json.hpp\", "
              "which is not a plain path from the root folder",
              "Tracking/Source/Json/Json.cpp:5: includes \"Tracking/Source/Stray.hpp\", which lies "
              "directly in Tracking/Source; every module lives in a concept folder",
              "Tracking/Source/Json/Json.cpp:6: includes \"Tracking/Source/Gadgets/Gadget.hpp\", which is "
              "in Tracking/Source/Gadgets, not a concept folder (Json, Pages, Capture, Storage, "
              "Catalogue, Legacy, Engine, Worker)",
              "Tracking/Source/Json/Json.cpp:7: includes \"Logic\", which names no file inside Logic"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

// Gives seven files the same upward include, so that a file's presence in the findings shows that
// it was read. The extensions .hpp, .cpp, .h and .c count; .md and .json don't, nor does
// Old.cpp.txt, where only the last extension matters.
TEST(CheckTree, ReadsOnlyCAndCppSources) {
  const TestFolder root;
  // Logic lies below Desktop, so this one line gives one finding for each file that is read.
  const std::string upward = "#include \"Desktop/Source/Run/Setup.hpp\"\n";
  WriteTree(root, {{"Logic/Source/A.hpp", upward},
                   {"Logic/Source/A.cpp", upward},
                   {"Logic/Source/B.h", upward},
                   {"Logic/Source/B.c", upward},
                   {"Logic/Source/Notes.md", upward},
                   {"Logic/Tests/Fixtures/Golden.json", upward},
                   {"Logic/Tests/Fixtures/Old.cpp.txt", upward}});
  const auto report = CheckTree(root.Path());
  ASSERT_TRUE(report) << report.error();
  // Checks the count apart from the findings: a file that was read but raised nothing would show
  // only here.
  EXPECT_EQ(report->FilesChecked, 4u);
  std::vector<std::string> files;
  for (const Finding& finding : report->Findings) files.push_back(finding.File);
  // Sorted by path, not in the order written: A.cpp comes before A.hpp, and B.c before B.h.
  EXPECT_EQ(files, (std::vector<std::string>{"Logic/Source/A.cpp", "Logic/Source/A.hpp",
                                             "Logic/Source/B.c", "Logic/Source/B.h"}));
}

// Covers two ways a root can be no folder: a path that names a file, and a path where nothing
// exists. Both give the same message.
TEST(CheckTree, FailsOnARootThatIsNoFolder) {
  const TestFolder folder;
  TestFolder::WriteFile(folder / "file", "");
  for (const std::filesystem::path& root : {folder / "file", folder / "missing"}) {
    const auto report = CheckTree(root);
    ASSERT_FALSE(report);
    // string() gives the path without quotes; streaming a std::filesystem::path would put quotes
    // round it and the text would not match.
    EXPECT_EQ(report.error(), root.string() + " is not a folder.");
  }
}

// A root that exists but has none of the known top folders is an error and not an empty report, so
// a check started in the wrong folder can't pass for one without findings.
TEST(CheckTree, FailsOnARootWithoutSourceFolders) {
  const TestFolder root;
  // Docs has no place in the layer order, so neither the .cpp extension nor the include inside
  // makes this root a source tree.
  WriteTree(root, {{"Docs/Guide.cpp", "#include \"Desktop/Source/Run/Setup.hpp\"\n"}});
  const auto report = CheckTree(root.Path());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), root.Path().string() +
                                " holds none of Logic, Platform, Tracking, Frontend, Desktop, Tools, "
                                "Benchmarks or Fuzz.");
}

// Here a known name exists but is a file. The error names that path, which sets it apart from the
// message for a root that holds none of the folders: the entry is not passed over as if it were
// absent.
TEST(CheckTree, FailsOnATopFolderThatIsAFile) {
  const TestFolder root;
  TestFolder::WriteFile(root / "Logic", "");
  const auto report = CheckTree(root.Path());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), (root / "Logic").string() + " is not a folder.");
}

// Pins both sides of kMaxFileBytes with one file: exactly at the limit it is read and its include
// is judged; one byte more stops the check with an error.
TEST(CheckTree, ReadsAFileAtTheLimitAndRefusesOneAbove) {
  const TestFolder root;
  const std::string include = "#include \"Tracking/Source/Worker/Worker.hpp\"\n";
  // The include line is 45 bytes with its newline, so kMaxFileBytes - 45 spaces bring the total to
  // exactly the limit. The limit must be at least that large, or the subtraction would wrap. The
  // padding is blank and comes after the newline, so it adds no directive.
  std::string at_limit = include + std::string(kMaxFileBytes - include.size(), ' ');
  WriteTree(root, {{"Logic/Source/Big.cpp", at_limit}});
  const auto report = CheckTree(root.Path());
  ASSERT_TRUE(report) << report.error();
  // Has to be an ASSERT, because the next line reads element 0.
  ASSERT_EQ(report->Findings.size(), 1u);
  EXPECT_EQ(report->Findings[0].Line, 1u);

  TestFolder::WriteFile(root / "Logic/Source/Big.cpp", at_limit + " ");
  // A single oversized file fails the whole check: the result is an error with no partial report,
  // even though the upward include is still in the text.
  const auto refused = CheckTree(root.Path());
  ASSERT_FALSE(refused);
  // The error gives the full path, root included, while findings give paths relative to the root.
  EXPECT_EQ(refused.error(), (root / "Logic/Source/Big.cpp").string() + " is larger than " +
                                 std::to_string(kMaxFileBytes) + " bytes, more than any source of ours.");
}

}  // namespace
