#pragma once
// Diagnostics: the settings page's check of what the program needs at run
// time. `RunDiagnostics` (main window only) gathers the tracker's snapshot,
// the tracking engine's capture run status, the capture owner's status and
// four paths, runs the ten checks as one task on the blocking pool, logs one
// activity line per check and replies with the `DiagnosticsReport`. A failed
// check is a row with Passed false, never a failure of the command; the
// report always has ten rows. Thread: the command runs as a task of the run
// time; the check functions are pure but for the disk and run on any thread.
//
//   DiagnosticsServices services{.Runtime = &runtime, .Worker = worker, .Network = owner, ...};
//   Expected<DiagnosticsReport> report = co_await RunDiagnostics(services, "main");
//   std::string json = DiagnosticsReportJson(*report);

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/FileCalls.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Platform/Source/WebViewVersion.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::Diagnostics {

using Platform::Runtime::Task;

inline constexpr size_t kCheckCount = 10;
inline constexpr std::string_view kOpeningLine = "Checking app files and connection.";
// What the write check puts into its probe file (26 bytes).
inline constexpr std::string_view kProbeText = "Dravel writable-data check";

struct DiagnosticCheck {
  std::string Name;
  bool Passed = false;
  std::string Detail;  // At most 512 characters, no control characters.
  friend bool operator==(const DiagnosticCheck&, const DiagnosticCheck&) = default;
};

struct DiagnosticsReport {
  std::string ApplicationVersion;
  std::string Platform;                       // "linux / x86_64"
  std::optional<std::string> WebViewVersion;  // None when it could not be read.
  std::vector<DiagnosticCheck> Checks;        // Always the ten rows, in order.
  friend bool operator==(const DiagnosticsReport&, const DiagnosticsReport&) = default;
};

// What the checks read: copies, shared with no other thread.
struct DiagnosticsInputs {
  std::string ApplicationVersion;
  std::filesystem::path DataFolder;
  std::filesystem::path RuntimeResourceFolder;
  std::filesystem::path CaptureExecutable;
  std::optional<std::filesystem::path> NpcapLibrary;  // None without a system root.
  Tracking::SnapshotRecords::TrackingSnapshot Tracker;
  Tracking::CaptureRun::CaptureRunStatusRecord CaptureRun;
  CaptureNetwork::CaptureNetworkSnapshot Network;
  // Where the built-in reference bundle comes from.
  Tracking::RuntimeResources::ResourceLocations Resources;
};

// What the checks touch besides their inputs. The defaults are the real
// ones; tests replace them to reach failures the machine does not have.
struct RuntimeProbes {
  Platform::WebViewVersion::WebViewVersionQuery WebViewVersion = Platform::WebViewVersion::ReadWebViewVersion;
  std::shared_ptr<const Platform::FileCalls::FileCalls> Files =
      std::make_shared<const Platform::FileCalls::SystemFileCalls>();
  // Its calendar time names the probe file.
  std::shared_ptr<const Platform::Runtime::Clock> Clock = std::make_shared<const Platform::Runtime::SystemClock>();
};

// The build's operating system and processor family, joined by " / ".
std::string_view BuildPlatform();

// A row: the detail cut to its first 512 characters, control characters
// turned into spaces (as the activity log cleans its lines).
DiagnosticCheck MakeDiagnosticCheck(std::string_view name, std::string_view detail, bool passed);

// The write test of the data folder: the folder (and its parents) created,
// then ".Diagnostics-{pid}-{nanoseconds since 1970}.tmp" created as a new
// file, the probe text written and flushed, the file closed and deleted
// (whenever it was created). True only when every step succeeded; a probe is
// left behind only when its deletion failed.
bool CheckDataWritable(const std::filesystem::path& folder, const RuntimeProbes& probes = {});

// The "Capture status" row from the tracker's phase and capture detail and
// the tracking engine's capture run status.
DiagnosticCheck BuildCaptureStatusCheck(const Tracking::SnapshotRecords::TrackingSnapshot& tracker,
                                        const Tracking::CaptureRun::CaptureRunStatusRecord& status);

// The report from the inputs and the web view version (none: it could not be
// read). Reads the disk for rows 2, 5, 6 and 8; never fails.
DiagnosticsReport BuildDiagnosticsReport(const DiagnosticsInputs& inputs, std::optional<std::string> web_view_version,
                                         const RuntimeProbes& probes = {});

// Asks for the web view version, then builds the report.
DiagnosticsReport CollectDiagnostics(const DiagnosticsInputs& inputs, const RuntimeProbes& probes = {});

// {"ApplicationVersion","Platform","WebViewVersion","Checks":[{"Name","Passed","Detail"}]}, compact.
std::string DiagnosticsReportJson(const DiagnosticsReport& report);

struct DiagnosticsServices {
  Platform::Runtime::Runtime* Runtime = nullptr;  // Its blocking pool runs the checks.
  std::shared_ptr<Tracking::Worker::TrackingWorker> Worker;
  CaptureNetwork::OwnerHandle Network;
  std::filesystem::path DataFolder;
  std::shared_ptr<const ActivityLog::ActivityLog> Log;
  std::string ApplicationVersion;
  RuntimeProbes Probes;
};

// The command's failures: "CommandRejected" for any window but "main", then
// (after the opening line) the tracker's Read error, "CaptureBusy",
// "DiagnosticsUnavailable", "ResourcePath", "CapturePath". None logs more
// than the opening line.
Task<Logic::Expected<DiagnosticsReport>> RunDiagnostics(DiagnosticsServices services, std::string label);

// The command from its call to its reply (it takes no arguments).
Task<void> HandleRunDiagnostics(DiagnosticsServices services, Platform::Shell::CommandCall call);

}  // namespace Desktop::Diagnostics
