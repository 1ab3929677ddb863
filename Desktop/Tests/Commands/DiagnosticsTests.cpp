// Diagnostics: the report's JSON form, the ten rows one table case at a time
// (over a real temporary folder, links included), the write check's probe
// file with a fault seam in its file calls, and the capture status row.

#include "Desktop/Source/Commands/Diagnostics.hpp"

#include "Desktop/Source/Capture/CaptureAdapters.hpp"
#include "Desktop/Source/Capture/NpcapChecks.hpp"
#include "Platform/Source/FakeFileCalls.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace Desktop::Diagnostics {
namespace {

namespace fs = std::filesystem;
using Platform::FileCalls::FakeFileCalls;
using Platform::FileCalls::FileCall;
using Platform::TestFolder::TestFolder;
using Tracking::CaptureRun::CaptureRunStatusRecord;
using Tracking::CaptureRun::CaptureStage;
using Tracking::SnapshotRecords::TrackingPhase;
using Tracking::SnapshotRecords::TrackingSnapshot;

// The rows in the order in which the report must list them. Tests find a row by its position, so
// this order has to follow the report's.
const std::vector<std::string> kNames = {"WebView2",
                                         "Application data",
                                         "Session storage",
                                         "Preferences",
                                         "Capture worker",
                                         "Npcap runtime file",
                                         "Last validated loot signature",
                                         "Reference data",
                                         "Last adapter check",
                                         "Capture status"};

std::vector<std::string> NamesOf(const DiagnosticsReport& report) {
  std::vector<std::string> names;
  for (const auto& check : report.Checks) names.push_back(check.Name);
  return names;
}

// Inputs on which every row passes: the files present, a listed and
// selected adapter, a loaded signature, the built-in reference data.
DiagnosticsInputs PassingInputs(const TestFolder& folder) {
  // Creates the files that the rows look for. The data folder is only named here and is left for
  // the write check to create, and the resource folder stays empty so that a case can put a
  // damaged copy in it.
  fs::create_directories(folder / "Windows" / "System32" / "Npcap");
  TestFolder::WriteFile(folder / "Windows" / "System32" / "Npcap" / "wpcap.dll", "dll");
  TestFolder::WriteFile(folder / "Capture.exe", "worker");
  fs::create_directories(folder / "Resources");
  DiagnosticsInputs inputs{
      .ApplicationVersion = "0.3.10",
      .DataFolder = folder / "data",
      .RuntimeResourceFolder = folder / "Resources",
      .CaptureExecutable = folder / "Capture.exe",
      .NpcapLibrary = NpcapChecks::NpcapLibraryPath((folder / "Windows").string()),
      .Resources = Tracking::RuntimeResources::CurrentLocations(),
  };
  inputs.Network.Available = true;
  // The selected adapter is given by the first field of the listed one. The row joins it to the
  // detail, which gives "Npcap: Ready. Selected adapter: eth1."
  inputs.Network.Adapters = {{"eth1", "Ethernet", true, false}};
  inputs.Network.SelectedAdapter = "eth1";
  inputs.Network.Detail = "Npcap: Ready.";
  inputs.Network.SignatureVersion = "3";
  return inputs;
}

TEST(DiagnosticsReport, NothingAvailableIsWrittenByteForByte) {
  // Declared before the owner that is created with it, so that it is destroyed after the owner.
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  // The owner as set-up leaves it; nothing here asks it for a capture operation.
  const CaptureNetwork::OwnerHandle fresh = CaptureNetwork::CreateCaptureNetworkOwner(runtime, nullptr, nullptr);
  TestFolder folder;
  DiagnosticsInputs inputs = PassingInputs(folder);
  // From here the passing inputs are taken away one at a time: the worker's path leads nowhere,
  // there is no system root, and the network status is replaced by that of an owner which has done
  // nothing yet.
  inputs.CaptureExecutable = folder / "missing" / "Capture.exe";
  inputs.NpcapLibrary = NpcapChecks::NpcapLibraryPath(std::nullopt);
  inputs.Network = CaptureNetwork::ReadCaptureStatus(*fresh);
  RuntimeProbes probes;
  // A probe that finds no version gives null in the report's own field and a failed first row with
  // a fixed text.
  probes.WebViewVersion = [] { return std::optional<std::string>(); };
  const DiagnosticsReport report = CollectDiagnostics(inputs, probes);
  // Comparing the whole text fixes the order of the keys, the absence of spaces and the order of
  // the rows. The capture status still passes, because an idle capture beside an idle session is
  // no fault.
  EXPECT_EQ(DiagnosticsReportJson(report),
            R"({"ApplicationVersion":"0.3.10","Platform":")" + std::string(BuildPlatform()) +
                R"(","WebViewVersion":null,"Checks":[)"
                R"({"Name":"WebView2","Passed":false,"Detail":"Runtime version unavailable."},)"
                R"({"Name":"Application data","Passed":true,"Detail":"Writable."},)"
                R"({"Name":"Session storage","Passed":true,"Detail":"No session storage error."},)"
                R"({"Name":"Preferences","Passed":true,"Detail":"No preference storage error."},)"
                R"({"Name":"Capture worker","Passed":false,"Detail":"Sibling capture worker is missing."},)"
                R"({"Name":"Npcap runtime file","Passed":false,"Detail":"DLL presence; initialization is shown under adapter status."},)"
                R"({"Name":"Last validated loot signature","Passed":false,"Detail":"Not loaded. Refresh adapters to check."},)"
                R"({"Name":"Reference data","Passed":true,"Detail":"Reference data is valid."},)"
                R"({"Name":"Last adapter check","Passed":false,"Detail":"Npcap: Not checked. Refresh adapters to check. Selected adapter: None."},)"
                R"({"Name":"Capture status","Passed":true,"Detail":"Capture phase: Idle; session phase: Idle."}]})");
#if defined(__x86_64__)
  // The comparison above takes the platform from BuildPlatform itself and so cannot notice a wrong
  // name. These checks fix the text for the two architectures listed.
  EXPECT_EQ(BuildPlatform(), "linux / x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(BuildPlatform(), "linux / aarch64");
#endif
}

TEST(DiagnosticsReport, AVersionIsShownTwiceAndEveryRowPasses) {
  TestFolder folder;
  const DiagnosticsReport report = BuildDiagnosticsReport(PassingInputs(folder), "2.50.6");
  EXPECT_EQ(report.WebViewVersion, "2.50.6");
  ASSERT_EQ(NamesOf(report), kNames);
  EXPECT_EQ(report.Checks[0], (DiagnosticCheck{"WebView2", true, "2.50.6"}));
  // The name and detail are printed because a failure here usually means that PassingInputs no
  // longer suits a row, and the detail tells which one.
  for (const auto& check : report.Checks) EXPECT_TRUE(check.Passed) << check.Name << ": " << check.Detail;
  EXPECT_NE(DiagnosticsReportJson(report).find(R"("WebViewVersion":"2.50.6","Checks":[{"Name":"WebView2","Passed":true,"Detail":"2.50.6"})"),
            std::string::npos);
}

// 600 scalar values of two bytes each, a line break after every 99.
std::string LongError() {
  // Six lines of 99 letters and a line break give 600 scalar values but a larger number of bytes.
  // A cut counted in bytes would therefore end in a different place from one counted in scalars.
  std::string text;
  for (int line = 0; line < 6; ++line) {
    for (int i = 0; i < 99; ++i) text += "\u00e9";
    text += "\n";
  }
  return text;
}
std::string LongErrorShown() {
  std::string text;
  // The line breaks stood at positions 99, 199, 299, 399 and 499 and are shown as spaces. The cut
  // at 512 then leaves 12 letters of the sixth line, so its break is never reached.
  for (int scalar = 0; scalar < 512; ++scalar) text += scalar % 100 == 99 ? " " : "\u00e9";
  return text;
}

struct RowCase {
  const char* Name;
  // Counted from 1, so the check is found at Row - 1. The tenth row has its own table further
  // down.
  size_t Row;  // 1 to 9
  // Turns passing inputs into the case. It may alter the inputs, put files into the folder, or
  // both.
  std::function<void(DiagnosticsInputs&, const TestFolder&)> Change;
  bool Passed;
  std::string Detail;
};

// The existing path comes first and the link to be created second, as in create_symlink. The
// target need not exist, which the dangling link case uses.
void Link(const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }

// Must stay above kDamagedBuiltIn, whose entry is built from it: globals in one source file are
// initialised in the order in which they are written.
const std::string kEmbeddedDamage = "not a gzip stream";
// The entry has the same name as the copy in the resource folder, so it takes the place of the
// valid built-in data.
const Platform::EmbeddedFiles::EmbeddedFile kDamagedBuiltIn[] = {{"reference.qxdata", kEmbeddedDamage}};

// Takes the expected text from the parser itself. The case then checks that the parser's message
// reaches the row, and a change in its wording does not break the test.
std::string DamagedBuiltInMessage() { return Tracking::ReferenceBundle::ParseReferenceBundle(kEmbeddedDamage).error().Message; }

std::vector<RowCase> RowCases() {
  // Wraps a function that makes the worker file into a full case. It is captured by value because
  // the returned lambda is called long after this one has returned.
  const auto capture_at = [](std::function<void(const TestFolder&)> make) {
    return [make](DiagnosticsInputs& inputs, const TestFolder& folder) {
      // The worker's path and its folder are set up first, so that each case only has to decide
      // what stands at that path, if anything.
      inputs.CaptureExecutable = folder / "beside" / "Capture.exe";
      fs::create_directories(folder / "beside");
      make(folder);
    };
  };
  const std::string present = "Sibling Capture.exe is present.";
  const std::string missing = "Sibling capture worker is missing.";
  const std::string npcap = "DLL presence; initialization is shown under adapter status.";
  // Each entry spoils or varies one row. In the worker cases links are followed: a link to a file
  // passes, while a link to a folder or to nothing reads the same as a missing worker.
  return {
      {"missing data folder is created", 2,
       [](DiagnosticsInputs& i, const TestFolder& f) { i.DataFolder = f / "new" / "deeper"; }, true, "Writable."},
      {"data folder under a regular file", 2,
       [](DiagnosticsInputs& i, const TestFolder& f) {
         // A regular file in the middle of the path makes it impossible to create the folder.
         // Unlike a permission change, this also fails for a privileged user.
         TestFolder::WriteFile(f / "plain", "x");
         i.DataFolder = f / "plain" / "data";
       },
       false, "Write check failed."},
      {"session storage error", 3,
       [](DiagnosticsInputs& i, const TestFolder&) { i.Tracker.SessionStorageError = LongError(); }, false,
       LongErrorShown()},
      {"preference storage error", 4,
       [](DiagnosticsInputs& i, const TestFolder&) { i.Tracker.PreferenceStorageError = LongError(); }, false,
       LongErrorShown()},
      {"worker is a file", 5, capture_at([](const TestFolder& f) { TestFolder::WriteFile(f / "beside" / "Capture.exe", "x"); }),
       true, present},
      {"worker is a link to a file", 5, capture_at([](const TestFolder& f) {
         // The real file lies outside the folder that is looked in, so only following the link can
         // make this row pass.
         TestFolder::WriteFile(f / "real.exe", "x");
         Link(f / "real.exe", f / "beside" / "Capture.exe");
       }),
       true, present},
      {"worker is missing", 5, capture_at([](const TestFolder&) {}), false, missing},
      {"worker is a folder", 5, capture_at([](const TestFolder& f) { fs::create_directory(f / "beside" / "Capture.exe"); }),
       false, missing},
      {"worker is a link to a folder", 5, capture_at([](const TestFolder& f) {
         // Something does exist behind this link, but it is not a regular file, so the row must
         // fail.
         fs::create_directory(f / "folder");
         Link(f / "folder", f / "beside" / "Capture.exe");
       }),
       false, missing},
      {"worker is a dangling link", 5, capture_at([](const TestFolder& f) { Link(f / "gone", f / "beside" / "Capture.exe"); }),
       false, missing},
      {"no system root", 6, [](DiagnosticsInputs& i, const TestFolder&) { i.NpcapLibrary.reset(); }, false, npcap},
      {"system root without the library", 6,
       [](DiagnosticsInputs& i, const TestFolder& f) { i.NpcapLibrary = NpcapChecks::NpcapLibraryPath((f / "Empty").string()); },
       false, npcap},
      {"no signature", 7, [](DiagnosticsInputs& i, const TestFolder&) { i.Network.SignatureVersion.reset(); }, false,
       "Not loaded. Refresh adapters to check."},
      {"damaged runtime copy, built-in copy valid", 8,
       [](DiagnosticsInputs& i, const TestFolder&) {
         // A damaged copy in the resource folder alone does not fail the row, because the built-in
         // copy is used in its place.
         TestFolder::WriteFile(i.RuntimeResourceFolder / "reference.qxdata", "damaged");
       },
       true, "Reference data is valid."},
      {"both copies damaged", 8,
       [](DiagnosticsInputs& i, const TestFolder&) {
         // Only with both copies damaged is there nothing left to use, and the row then shows the
         // error of the built-in copy.
         TestFolder::WriteFile(i.RuntimeResourceFolder / "reference.qxdata", "damaged");
         i.Resources.BuiltIn = kDamagedBuiltIn;
       },
       false, DamagedBuiltInMessage()},
      {"fresh owner", 9,
       [](DiagnosticsInputs& i, const TestFolder&) {
         // Available stays true from the passing inputs. The row fails all the same, since no
         // adapter is listed or selected.
         i.Network.Adapters.clear();
         i.Network.SelectedAdapter.reset();
         i.Network.Detail = std::string(CaptureNetwork::kDetailNotChecked);
       },
       false, "Npcap: Not checked. Refresh adapters to check. Selected adapter: None."},
      {"owner without the worker", 9,
       [](DiagnosticsInputs& i, const TestFolder&) {
         i.Network.Adapters.clear();
         i.Network.SelectedAdapter.reset();
         // Here the owner itself is unavailable, and its detail still opens the text, followed by
         // the selected adapter or None.
         i.Network.Available = false;
         i.Network.Detail = std::string(CaptureNetwork::kDetailWorkerMissing);
       },
       false, "Capture worker unavailable. Rebuild the application with its worker. Selected adapter: None."},
      {"available, empty listing", 9,
       [](DiagnosticsInputs& i, const TestFolder&) {
         // The library answers, but an empty listing is not enough to pass. An unset selection is
         // written as None.
         i.Network.Adapters.clear();
         i.Network.SelectedAdapter.reset();
         i.Network.Detail = std::string(CaptureAdapters::kDetailNoAdapters);
       },
       false, "Npcap initialized, but no adapters are available. Selected adapter: None."},
      {"adapters listed, eth1 selected", 9, [](DiagnosticsInputs&, const TestFolder&) {}, true,
       "Npcap: Ready. Selected adapter: eth1."},
  };
}

TEST(DiagnosticsRows, EachRowPassesOrFailsWithItsDetail) {
  // Each case gets its own folder, because the files one case leaves behind could change the
  // result of the next.
  for (const RowCase& c : RowCases()) {
    TestFolder folder;
    DiagnosticsInputs inputs = PassingInputs(folder);
    c.Change(inputs, folder);
    const DiagnosticsReport report = BuildDiagnosticsReport(inputs, "2.50.6");
    ASSERT_EQ(NamesOf(report), kNames) << c.Name;
    // Compares name, result and detail together. Row 2, for example, is read at index 1 and must
    // be named "Application data".
    EXPECT_EQ(report.Checks[c.Row - 1], (DiagnosticCheck{kNames[c.Row - 1], c.Passed, c.Detail})) << c.Name;
    // The other nine rows must still pass, so a change meant for one row cannot quietly fail
    // another.
    for (size_t row = 0; row < kNames.size(); ++row) {
      if (row == c.Row - 1) continue;
      EXPECT_TRUE(report.Checks[row].Passed) << c.Name << ": " << report.Checks[row].Detail;
    }
  }
}

TEST(DiagnosticsRows, TheSignatureVersionIsNamed) {
  TestFolder folder;
  DiagnosticsInputs inputs = PassingInputs(folder);
  const DiagnosticsReport report = BuildDiagnosticsReport(inputs, std::nullopt);
  // Index 6 is the seventh row. The version "3" is put into a sentence, and the absent WebView2
  // version passed above has no effect on this row.
  EXPECT_EQ(report.Checks[6], (DiagnosticCheck{"Last validated loot signature", true, "Loaded version 3."}));
}

TEST(DiagnosticsRows, ADetailIsCutAndCleanedLikeAnActivityLine) {
  // 600 characters are cut to 512, with nothing added to mark the cut.
  EXPECT_EQ(MakeDiagnosticCheck("N", std::string(600, 'x'), true).Detail, std::string(512, 'x'));
  // The tab, the carriage return, the delete character and U+0085 each become one space, while the
  // no-break space U+00A0 is kept. The literal is split after \x7f because the d that follows is a
  // hex digit and would be read as part of the escape.
  EXPECT_EQ(MakeDiagnosticCheck("N", "a\tb\rc\x7f" "d\u0085e\u00a0f", false),
            (DiagnosticCheck{"N", false, "a b c d e\u00a0f"}));
}

// ---- The write check ----

constexpr auto kProbeTime = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));

// Replaces the file calls and the clock and leaves the other probes at their defaults. With the
// wall clock fixed, the probe file's name can be worked out in advance.
RuntimeProbes ProbesWith(std::shared_ptr<FakeFileCalls> files) {
  RuntimeProbes probes;
  probes.Files = std::move(files);
  probes.Clock = std::make_shared<const Platform::Runtime::FakeClock>(std::chrono::steady_clock::now(), kProbeTime);
  return probes;
}

TEST(CheckDataWritable, TheProbeIsNamedByProcessAndClockAndHoldsTheCheckText) {
  TestFolder folder;
  // A failing delete leaves the probe to be read.
  auto files = std::make_shared<FakeFileCalls>(FileCall::Remove);
  // The check fails although the text was written, because a probe that cannot be deleted counts
  // as a failure too.
  EXPECT_FALSE(CheckDataWritable(folder / "data", ProbesWith(files)));
  // The last part is the wall clock in nanoseconds since 1970, all 19 digits of kProbeTime. With
  // the process number before it, two processes that check at the same moment use different names.
  const std::string name = ".Diagnostics-" + std::to_string(::getpid()) + "-1700000000123456789.tmp";
  EXPECT_EQ(files->Created(), std::vector<fs::path>{folder / "data" / name});
  EXPECT_EQ(TestFolder::ReadFile(folder / "data" / name), "Dravel writable-data check");
  // Fixes the length at the 26 visible characters, so that no terminating zero is counted or
  // written.
  EXPECT_EQ(kProbeText.size(), 26u);
}

TEST(CheckDataWritable, AFailedStepFailsTheCheckAndOnlyAFailedDeleteLeavesTheProbe) {
  struct Case {
    FileCall Failing;
    // The result expected from the check: true only when no step fails.
    bool Written;
    // Whether the probe file is still in the folder afterwards.
    bool ProbeLeft;
  };
  // The steps in the order in which the check takes them. When the write, the sync or the close
  // fails, the file already exists, and it has to be deleted even though the check has failed.
  for (const Case c : {Case{FileCall::None, true, false}, Case{FileCall::CreateDirectories, false, false},
                       Case{FileCall::CreateNew, false, false}, Case{FileCall::Write, false, false},
                       Case{FileCall::Sync, false, false}, Case{FileCall::Close, false, false},
                       Case{FileCall::Remove, false, true}}) {
    // The data folder is made in advance, so that it can be inspected even in the case where
    // creating directories fails.
    TestFolder folder;
    fs::create_directory(folder / "data");
    auto files = std::make_shared<FakeFileCalls>(c.Failing);
    EXPECT_EQ(CheckDataWritable(folder / "data", ProbesWith(files)), c.Written) << static_cast<int>(c.Failing);
    EXPECT_EQ(fs::is_empty(folder / "data"), !c.ProbeLeft) << static_cast<int>(c.Failing);
    if (!c.ProbeLeft) {
      // The two lists must be equal: each probe that was created is deleted once, and no other
      // path is deleted.
      EXPECT_EQ(files->Removed(), files->Created()) << static_cast<int>(c.Failing);
    }
  }
}

TEST(CheckDataWritable, AClockBefore1970CreatesNothing) {
  TestFolder folder;
  auto files = std::make_shared<FakeFileCalls>();
  RuntimeProbes probes = ProbesWith(files);
  // One second before 1970 the time since the epoch is negative. The check must then fail before
  // it creates a file, although the folder is there and the fake file calls are set to fail
  // nowhere.
  probes.Clock = std::make_shared<const Platform::Runtime::FakeClock>(
      std::chrono::steady_clock::now(), std::chrono::system_clock::time_point(std::chrono::seconds(-1)));
  EXPECT_FALSE(CheckDataWritable(folder.Path(), probes));
  EXPECT_TRUE(files->Created().empty());
}

TEST(CheckDataWritable, ThroughTheReportEachFailureReadsTheSame) {
  // One failure comes before the probe is complete and one after it. The row gives the same fixed
  // text for both and does not say which step failed.
  for (const FileCall failing : {FileCall::Write, FileCall::Remove}) {
    TestFolder folder;
    const DiagnosticsReport report =
        BuildDiagnosticsReport(PassingInputs(folder), "2.50.6", ProbesWith(std::make_shared<FakeFileCalls>(failing)));
    ASSERT_EQ(NamesOf(report), kNames);
    EXPECT_EQ(report.Checks[1], (DiagnosticCheck{"Application data", false, "Write check failed."}));
  }
}

// ---- The capture status row ----

TEST(BuildCaptureStatusCheck, FailureStageAndPhasesDecide) {
  // The inputs come from two records: the failure and the stage from the capture run, the detail
  // and the phase from the tracker.
  struct Case {
    const char* Name;
    std::optional<Logic::CommandError> Failure;
    std::optional<CaptureStage> Stage;
    std::optional<std::string> CaptureDetail;
    TrackingPhase Phase;
    bool Passed;
    std::string Detail;
  };
  // Its message differs from the detail given in the first row, so that row shows which of the two
  // is used.
  const Logic::CommandError failure{"CaptureAdapter", "The adapter went away."};
  // The detail is chosen in order: the failure's message, then the tracker's capture detail, then
  // a sentence naming both phases. In that sentence an absent stage reads as Idle and Ready reads
  // as Running. A failure or a failed stage does not pass, and neither does a ready capture beside
  // a recovering session, whereas a capture still starting beside a running session does.
  const Case cases[] = {
      {"failure while running", failure, CaptureStage::Failed, "Detail.", TrackingPhase::Running, false,
       "The adapter went away."},
      {"failed stage with a detail", std::nullopt, CaptureStage::Failed, "X", TrackingPhase::Paused, false, "X"},
      {"failed stage without a detail", std::nullopt, CaptureStage::Failed, std::nullopt, TrackingPhase::Paused, false,
       "Capture phase: Failed; session phase: Paused."},
      {"no run, paused", std::nullopt, std::nullopt, std::nullopt, TrackingPhase::Paused, true,
       "Capture phase: Idle; session phase: Paused."},
      {"starting, running", std::nullopt, CaptureStage::Starting, std::nullopt, TrackingPhase::Running, true,
       "Capture phase: Starting; session phase: Running."},
      {"ready, recovering", std::nullopt, CaptureStage::Ready, std::nullopt, TrackingPhase::Recovering, false,
       "Capture phase: Running; session phase: Recovering."},
      {"ready with a detail, running", std::nullopt, CaptureStage::Ready, "Capture ready.", TrackingPhase::Running, true,
       "Capture ready."},
      {"stopped, idle", std::nullopt, CaptureStage::Stopped, std::nullopt, TrackingPhase::Idle, true,
       "Capture phase: Stopped; session phase: Idle."},
  };
  // Both records are built anew for each case, so a detail or failure from one row cannot carry
  // over into the next.
  for (const Case& c : cases) {
    TrackingSnapshot tracker;
    tracker.Phase = c.Phase;
    tracker.CaptureDetail = c.CaptureDetail;
    CaptureRunStatusRecord status;
    status.Failure = c.Failure;
    status.Stage = c.Stage;
    EXPECT_EQ(BuildCaptureStatusCheck(tracker, status), (DiagnosticCheck{"Capture status", c.Passed, c.Detail}))
        << c.Name;
  }
}

}  // namespace
}  // namespace Desktop::Diagnostics
