// Diagnostics: the ten rows, the report's JSON form and the command.

#include "Desktop/Source/Commands/Diagnostics.hpp"

#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"
#include "Desktop/Source/Capture/NpcapChecks.hpp"
#include "Desktop/Source/Commands/CommandFrame.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Platform/Source/ExecutablePath.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace Desktop::Diagnostics {

namespace {

using Logic::Expected;
using Logic::Unexpected;
using Tracking::CaptureRun::CaptureRunStatusRecord;
using Tracking::CaptureRun::CaptureStage;
using Tracking::SnapshotRecords::TrackingPhase;
using Tracking::SnapshotRecords::TrackingSnapshot;

// The build's own target, from the compiler.
#if !defined(__linux__)
#error "Diagnostics: name this build's operating system"
#endif
#if defined(__x86_64__)
#define DRAVEL_PROCESSOR_FAMILY "x86_64"
#elif defined(__aarch64__)
#define DRAVEL_PROCESSOR_FAMILY "aarch64"
#else
#error "Diagnostics: name this build's processor family"
#endif
// Adjacent string literals are joined at compile time, which is why the family is a macro and not
// a constant. The macro is dropped right after, so nothing further down can come to depend on it.
constexpr std::string_view kBuildPlatform = "linux / " DRAVEL_PROCESSOR_FAMILY;
#undef DRAVEL_PROCESSOR_FAMILY

constexpr std::string_view kRuntimeVersionUnavailable = "Runtime version unavailable.";
// The row shows this text whether it passes or fails, so only Passed tells whether the library
// file was found.
constexpr std::string_view kNpcapDetail = "DLL presence; initialization is shown under adapter status.";

// The capture run's phase as the tracking engine names it to the user.
std::string_view CapturePhaseName(const std::optional<CaptureStage>& stage) {
  if (!stage) return "Idle";  // No run opened yet.
  switch (*stage) {
    case CaptureStage::Starting: return "Starting";
    case CaptureStage::Ready: return "Running";
    case CaptureStage::Stopped: return "Stopped";
    case CaptureStage::Failed: return "Failed";
  }
  // Reached only by a stage value that no case names. Leaving out a default label lets compilers
  // that check switches point at a stage added later.
  return "Idle";
}

// Follows links: an entry of any kind but a folder counts.
bool NamesExistingFile(const std::filesystem::path& path) {
  // A status that could not be read gives false, so such a path fails its row instead of raising
  // an error. The type is looked at only after that test.
  const auto type = Platform::Files::ReadStatus(path);
  return type && *type != Platform::Files::FileType::Directory;
}

// One result picks both the text and Passed, so the two cannot disagree.
DiagnosticCheck FixedCheck(std::string_view name, bool passed, std::string_view when_passed,
                           std::string_view when_failed) {
  return MakeDiagnosticCheck(name, passed ? when_passed : when_failed, passed);
}

DiagnosticCheck StorageCheck(std::string_view name, const std::optional<std::string>& error,
                             std::string_view no_error) {
  // The cast gives both branches of the choice the same type without copying the error. Passed
  // depends on whether an error is present, not on its text, so even an empty message fails the
  // row.
  return MakeDiagnosticCheck(name, error ? std::string_view(*error) : no_error, !error);
}

// Validates nothing itself: it reports the version held in the network snapshot. A version of "7"
// gives "Loaded version 7.", and no version fails the row.
DiagnosticCheck SignatureCheck(const CaptureNetwork::CaptureNetworkSnapshot& network) {
  constexpr std::string_view kName = "Last validated loot signature";
  if (!network.SignatureVersion) return MakeDiagnosticCheck(kName, "Not loaded. Refresh adapters to check.", false);
  return MakeDiagnosticCheck(kName, "Loaded version " + *network.SignatureVersion + ".", true);
}

// The runtime-resources copy, else the built-in one; only validated, then dropped.
DiagnosticCheck ReferenceDataCheck(const DiagnosticsInputs& inputs) {
  constexpr std::string_view kName = "Reference data";
  namespace Resources = Tracking::RuntimeResources;
  // An error from this copy is dropped and the built-in bundle is tried instead. The row therefore
  // fails only when both are unusable, and its detail is then the built-in bundle's error.
  if (Tracking::ReferenceBundle::ReadReferenceBundleFile(inputs.RuntimeResourceFolder / Resources::kReferenceFileName))
    return MakeDiagnosticCheck(kName, "Reference data is valid.", true);
  const auto built_in = Resources::OpenBundledRuntimeResource(inputs.Resources, Resources::kReferenceFileName);
  if (!built_in) return MakeDiagnosticCheck(kName, built_in.error().Message, false);
  const auto parsed = Tracking::ReferenceBundle::ParseReferenceBundle(*built_in);
  if (!parsed) return MakeDiagnosticCheck(kName, parsed.error().Message, false);
  return MakeDiagnosticCheck(kName, "Reference data is valid.", true);
}

DiagnosticCheck AdapterCheck(const CaptureNetwork::CaptureNetworkSnapshot& network) {
  const std::string detail =
      network.Detail + " Selected adapter: " + network.SelectedAdapter.value_or("None") + ".";
  // Passing takes both an available capture network and at least one adapter. The selected adapter
  // is only shown: with none selected the detail ends in "Selected adapter: None." and the row can
  // still pass.
  return MakeDiagnosticCheck("Last adapter check", detail, network.Available && !network.Adapters.empty());
}

// The process id keeps two running copies of the program apart, and the time keeps two checks
// within one process apart. Process 4120 at 1700000000000000000 gives
// ".Diagnostics-4120-1700000000000000000.tmp".
std::string ProbeName(uint64_t nanoseconds) {
  return ".Diagnostics-" + Logic::DecimalText::FormatDecimalU64(Platform::ExecutablePath::CurrentProcessId()) + "-" +
         Logic::DecimalText::FormatDecimalU64(nanoseconds) + ".tmp";
}

void WriteCheck(Tracking::Json::Writer& writer, const DiagnosticCheck& check) {
  namespace F = Tracking::RecordFields;
  writer.StartObject();
  F::Text(writer, "Name", check.Name);
  F::Bool(writer, "Passed", check.Passed);
  F::Text(writer, "Detail", check.Detail);
  writer.EndObject();
}

// Two failures share this code, a capture status that never arrived and checks that did not
// complete; only the message tells them apart.
Logic::CommandError Unavailable(std::string_view message) {
  return Logic::NewCommandError("DiagnosticsUnavailable", message);
}

// Everything the checks read, gathered while the command holds the services.
Task<Expected<DiagnosticsInputs>> GatherInputs(const DiagnosticsServices& services) {
  Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
  // The snapshot is taken before the capture status is requested, so the two can describe slightly
  // different moments.
  Expected<TrackingSnapshot> tracker = co_await services.Worker->SendTrackingCommand(std::move(read));
  if (!tracker) co_return Unexpected(tracker.error());
  // Asking and answering fail separately: a refused request passes on its own error here, while an
  // accepted request whose reply never comes gives an empty optional below.
  auto status_reply = services.Worker->RequestCaptureStatus();
  if (!status_reply) co_return Unexpected(status_reply.error());
  std::optional<CaptureRunStatusRecord> status = co_await status_reply->Receive();
  if (!status) co_return Unexpected(Unavailable("Capture status could not be read."));

  // The three paths not set here stay empty until the lookups below fill them. Resources has to be
  // set already, because the folder lookup reads it from the inputs.
  DiagnosticsInputs inputs{
      .ApplicationVersion = services.ApplicationVersion,
      .DataFolder = services.DataFolder,
      .Tracker = std::move(*tracker),
      .CaptureRun = std::move(*status),
      .Network = CaptureNetwork::ReadCaptureStatus(*services.Network),
      .Resources = Tracking::RuntimeResources::CurrentLocations(),
  };
  auto resources = Tracking::RuntimeResources::ResolveRuntimeResourceDirectory(inputs.Resources);
  if (!resources) co_return Unexpected(resources.error());
  inputs.RuntimeResourceFolder = std::move(*resources);
  // Not being able to work out the path ends the command. A path that names no file does not: that
  // becomes a failed "Capture worker" row later.
  auto capture = CaptureWorkerClient::LocateCaptureExecutable();
  if (!capture) co_return Unexpected(capture.error());
  inputs.CaptureExecutable = std::move(*capture);
  // getenv returns null for an unset variable, and a string_view must not be built from null, so
  // that case is turned into an empty optional first.
  const char* system_root = std::getenv("SystemRoot");
  inputs.NpcapLibrary =
      NpcapChecks::NpcapLibraryPath(system_root ? std::optional<std::string_view>(system_root) : std::nullopt);
  co_return inputs;
}

// The inputs, then the checks in one task on the blocking pool: they touch
// the disk, so they run off the run time's task threads.
Task<Expected<DiagnosticsReport>> GatherAndCheck(const DiagnosticsServices& services) {
  Expected<DiagnosticsInputs> inputs = co_await GatherInputs(services);
  if (!inputs) co_return Unexpected(inputs.error());
  // The task owns its data: the inputs are moved in and the probes copied, so the pool thread
  // refers to nothing in this coroutine's frame. Inputs must not be used here after this line.
  auto checks = [inputs = std::move(*inputs), probes = services.Probes] { return CollectDiagnostics(inputs, probes); };
  // An empty result means the task gave no report, which is a failure of the command, unlike a
  // report that contains failed rows.
  std::optional<DiagnosticsReport> report = co_await services.Runtime->TryRunBlocking(std::move(checks));
  if (!report) co_return Unexpected(Unavailable("Runtime checks could not complete."));
  co_return std::move(*report);
}

// Lines follow the order of the rows, and failed rows are logged as "Error". A writable data
// folder is logged as "Application data: Writable." at level "Info".
void LogChecks(const ActivityLog::ActivityLog& log, const DiagnosticsReport& report) {
  for (const DiagnosticCheck& check : report.Checks)
    log.AppendActivity(check.Passed ? "Info" : "Error", check.Name + ": " + check.Detail);
}

}  // namespace

std::string_view BuildPlatform() { return kBuildPlatform; }

// Name and detail are both copied, so callers may pass views of temporary strings. Only the detail
// is cleaned, which matters because several rows pass on error messages of unknown length; names
// are expected to be short constants.
DiagnosticCheck MakeDiagnosticCheck(std::string_view name, std::string_view detail, bool passed) {
  return DiagnosticCheck{
      .Name = std::string(name), .Passed = passed, .Detail = ActivityLog::SanitizeActivityMessage(detail)};
}

bool CheckDataWritable(const std::filesystem::path& folder, const RuntimeProbes& probes) {
  const Platform::FileCalls::FileCalls& files = *probes.Files;
  if (!files.CreateDirectories(folder)) return false;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(probes.Clock->WallNow().time_since_epoch());
  // A clock set before 1970 gives a negative count, which the cast below would wrap: -1 would
  // become 18446744073709551615. The check fails instead, before a file is created.
  if (since_epoch.count() < 0) return false;
  const std::filesystem::path probe = folder / ProbeName(static_cast<uint64_t>(since_epoch.count()));
  auto fd = files.CreateNewForWriting(probe);
  if (!fd) return false;
  // From here on the results are kept instead of returned early, so that the close and the delete
  // still run after a failed write. The flush is skipped when the write failed.
  const bool written = files.WriteAll(*fd, kProbeText) && files.SyncFile(*fd);
  // Close before the delete, and check it: a network file system may first
  // report a failed write there.
  const bool closed = files.Close(*fd).has_value();
  const bool removed = files.RemoveFile(probe).has_value();
  return written && closed && removed;
}

DiagnosticCheck BuildCaptureStatusCheck(const TrackingSnapshot& tracker, const CaptureRunStatusRecord& status) {
  // A run with no stage yet is not a failure by itself, since an empty stage never equals Failed.
  const bool failed = status.Failure || status.Stage == CaptureStage::Failed;
  std::string detail;
  // The most specific text wins: the failure's message, then the tracker's capture detail, then a
  // line made from both phases. With no failure, no detail and no stage, that line starts with
  // "Capture phase: Idle; session phase: ".
  if (status.Failure) {
    detail = status.Failure->Message;
  } else if (tracker.CaptureDetail) {
    detail = *tracker.CaptureDetail;
  } else {
    detail = "Capture phase: " + std::string(CapturePhaseName(status.Stage)) + "; session phase: " +
             std::string(Logic::TrackingPhases::TrackingPhaseName(tracker.Phase)) + ".";
  }
  // A recovering session fails the row even when the capture run itself is healthy, so the detail
  // may name no failure.
  return MakeDiagnosticCheck("Capture status", detail, !failed && tracker.Phase != TrackingPhase::Recovering);
}

DiagnosticsReport BuildDiagnosticsReport(const DiagnosticsInputs& inputs, std::optional<std::string> web_view_version,
                                         const RuntimeProbes& probes) {
  const TrackingSnapshot& tracker = inputs.Tracker;
  // Without a library path the disk is not touched and the row fails.
  const bool npcap_present = inputs.NpcapLibrary && NamesExistingFile(*inputs.NpcapLibrary);
  DiagnosticsReport report{.ApplicationVersion = inputs.ApplicationVersion,
                           .Platform = std::string(kBuildPlatform),
                           .WebViewVersion = std::move(web_view_version)};
  // The order of the calls below is the order of the rows in the report, its JSON and the log. The
  // count only reserves room, so adding a row means changing the constant too.
  report.Checks.reserve(kCheckCount);
  // Reads the version from the report, because the parameter was moved into it above.
  report.Checks.push_back(MakeDiagnosticCheck(
      "WebView2", report.WebViewVersion ? std::string_view(*report.WebViewVersion) : kRuntimeVersionUnavailable,
      report.WebViewVersion.has_value()));
  report.Checks.push_back(FixedCheck("Application data", CheckDataWritable(inputs.DataFolder, probes), "Writable.",
                                     "Write check failed."));
  report.Checks.push_back(StorageCheck("Session storage", tracker.SessionStorageError, "No session storage error."));
  report.Checks.push_back(
      StorageCheck("Preferences", tracker.PreferenceStorageError, "No preference storage error."));
  report.Checks.push_back(FixedCheck("Capture worker", NamesExistingFile(inputs.CaptureExecutable),
                                     "Sibling Capture.exe is present.", "Sibling capture worker is missing."));
  report.Checks.push_back(MakeDiagnosticCheck("Npcap runtime file", kNpcapDetail, npcap_present));
  report.Checks.push_back(SignatureCheck(inputs.Network));
  report.Checks.push_back(ReferenceDataCheck(inputs));
  report.Checks.push_back(AdapterCheck(inputs.Network));
  report.Checks.push_back(BuildCaptureStatusCheck(tracker, inputs.CaptureRun));
  return report;
}

// The version query runs on the calling thread, which for the command is a blocking pool thread.
// BuildDiagnosticsReport takes the version ready-made and makes no query.
DiagnosticsReport CollectDiagnostics(const DiagnosticsInputs& inputs, const RuntimeProbes& probes) {
  return BuildDiagnosticsReport(inputs, probes.WebViewVersion(), probes);
}

std::string DiagnosticsReportJson(const DiagnosticsReport& report) {
  namespace F = Tracking::RecordFields;
  std::string out;
  // Only a starting capacity; the string grows as the rows are written.
  out.reserve(128);
  Tracking::Json::Writer writer(out);
  writer.StartObject();
  F::Text(writer, "ApplicationVersion", report.ApplicationVersion);
  F::Text(writer, "Platform", report.Platform);
  F::OptionalText(writer, "WebViewVersion", report.WebViewVersion);
  writer.Key("Checks");
  writer.StartArray();
  for (const DiagnosticCheck& check : report.Checks) WriteCheck(writer, check);
  writer.EndArray();
  writer.EndObject();
  return out;
}

// The services are taken by value so that they live in this coroutine's frame. The inner tasks
// hold them by reference across their suspensions and rely on this frame outliving them.
Task<Expected<DiagnosticsReport>> RunDiagnostics(DiagnosticsServices services, std::string label) {
  // Checked before the opening line is logged, so a rejected window leaves no trace in the
  // activity log.
  const Expected<void> allowed = CommandFrame::CheckCaller(CommandFrame::kCaptureSettingsAccess, label);
  if (!allowed) co_return Unexpected(allowed.error());
  services.Log->AppendActivity("Info", kOpeningLine);
  Expected<DiagnosticsReport> report = co_await GatherAndCheck(services);
  if (report) LogChecks(*services.Log, *report);
  co_return report;
}

Task<void> HandleRunDiagnostics(DiagnosticsServices services, Platform::Shell::CommandCall call) {
  const Expected<DiagnosticsReport> report = co_await RunDiagnostics(std::move(services), call.Label);
  // Each path answers exactly once. A report with failed rows goes down the success path, since
  // only an error of the command itself is answered as one.
  if (!report) {
    CommandFrame::Answer(call.Reply, Unexpected(report.error()));
    co_return;
  }
  CommandFrame::Answer(call.Reply, DiagnosticsReportJson(*report));
}

}  // namespace Desktop::Diagnostics
