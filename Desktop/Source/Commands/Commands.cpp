// Commands: the table, state lookups, argument decoding, task dispatch and replies.

#include "Desktop/Source/Commands/Commands.hpp"

#include "Desktop/Source/Services/DataDirectoryState.hpp"
#include "Desktop/Source/Services/ProgramVersion.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Commands/CaptureCommands.hpp"
#include "Desktop/Source/Commands/CommandFrame.hpp"
#include "Desktop/Source/Commands/CoupledRequests.hpp"
#include "Desktop/Source/Commands/Diagnostics.hpp"
#include "Desktop/Source/Commands/MarketCommands.hpp"
#include "Desktop/Source/Services/MainThreadTasks.hpp"
#include "Desktop/Source/Services/Notices.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Commands/ReportCommands.hpp"
#include "Desktop/Source/Commands/TrackerCommand.hpp"
#include "Desktop/Source/Commands/TrackerEffects.hpp"
#include "Desktop/Source/Windows/UiAssets.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Windows/WindowHandshake.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <optional>

namespace Desktop::Commands {

namespace {

using Logic::Expected;
using Platform::Runtime::Task;
using Platform::Shell::CommandCall;
using Platform::Shell::CommandReply;
using Services::SharedServices;
using Tracking::Worker::TrackingWorker;
using CommandFrame::Answer;
using WorkerHandle = std::shared_ptr<TrackingWorker>;

// Turns a result without a value into the body that Answer sends. Success becomes the JSON text
// null, so the page still gets something it can parse, and a failure passes its error on
// unchanged.
Expected<std::string> AsNull(const Expected<void>& result) {
  if (!result) return Logic::Unexpected(result.error());
  return std::string("null");
}

// Uses up the call's reply, so a dispatcher returns straight after it and starts no task.
void RejectArgument(CommandCall& call, const CommandFrame::ArgumentFailure& failure) {
  call.Reply.Reject(CommandFrame::ArgumentFailureJson(failure));
}

// A state argument: the registered service, or the call rejected.
template <class T>
std::shared_ptr<T> State(SharedServices& services, CommandCall& call, std::string_view key) {
  // A null return means the call has already been rejected, so the caller must return without
  // replying again. The lookup goes by type alone and the key serves only the message: a missing
  // AssetOwner for ReadUiAssets is reported as field "owner" on command "ReadUiAssets".
  std::shared_ptr<T> found = services.Find<T>();
  if (!found) RejectArgument(call, {StateNotManagedText(key, call.Name)});
  return found;
}

// ---- Window handshake, window actions and UI assets ----

Task<Expected<WindowHandshake::PresentationPreferences>> ReadPresentationPreferences(WorkerHandle worker) {
  Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
  const auto snapshot = co_await worker->SendTrackingCommand(std::move(read));
  // The worker's error is passed on instead of default preferences, so the window code can tell a
  // failed read from real settings.
  if (!snapshot) co_return Logic::Unexpected(snapshot.error());
  co_return snapshot->Config.Window;
}

// The label, the URL and the reply are taken by value because the task goes on after the
// dispatcher has returned. The services stay a reference and must outlive the task.
Task<void> RunHandshake(SharedServices& services, bool reveal, std::string label, std::string document_url,
                        CommandReply reply) {
  // These handles stay in the coroutine frame until the awaited handshake ends, because the struct
  // below takes bare pointers from readiness, placements and report. The worker is captured by the
  // Preferences callback as a shared handle of its own.
  const WorkerHandle worker = services.Get<TrackingWorker>();
  const auto readiness = services.Get<WindowReadiness::ReadinessOwner>();
  const auto placements = services.Get<WindowPlacement::PlacementSet>();
  const auto report = services.Get<WindowCommands::ReportPlacement>();
  const WindowHandshake::HandshakeServices handshake{
      .Shell = &services.Shell(),
      .Readiness = readiness.get(),
      .Placements = placements.get(),
      .ReportHeight = &report->Height,
      .Preferences = [worker] { return ReadPresentationPreferences(worker); },
      .Drag = services.Get<HudWindow::DragOwner>().get(),
      .Music = services.Get<MusicCapture::MusicOwner>().get(),
  };
  Expected<void> result;
  if (reveal) result = co_await WindowHandshake::RevealWindow(handshake, label, document_url);
  else result = co_await WindowHandshake::PrepareWindow(handshake, label, document_url);
  Answer(reply, AsNull(result));
}

// Serves two rows of the table and tells them apart by name: "RevealWindow" passes reveal as true,
// "PrepareWindow" as false. A bad documentUrl is rejected here, before a task exists.
void DispatchHandshake(SharedServices& services, CommandCall& call) {
  const CommandFrame::CommandArguments arguments(call.Name, call.ArgumentsJson);
  auto url = arguments.Text("documentUrl");
  if (!url) return RejectArgument(call, url.error());
  services.Runtime().Spawn(
      RunHandshake(services, call.Name == "RevealWindow", call.Label, std::move(*url), std::move(call.Reply)));
}

Task<void> RunHudDrag(SharedServices& services, std::string label, CommandReply reply) {
  const WorkerHandle worker = services.Get<TrackingWorker>();
  // The named handle keeps the drag owner alive across the await, because HudDrag is given the
  // object and not the handle.
  const auto drag = services.Get<HudWindow::DragOwner>();
  HudWindow::PreferencesRead read = [worker] { return ReadPresentationPreferences(worker); };
  const auto result = co_await HudWindow::HudDrag(services.Shell(), *drag, std::move(label), std::move(read));
  Answer(reply, AsNull(result));
}

// There are no arguments to decode; the label that came with the call is the whole input.
void DispatchHudDrag(SharedServices& services, CommandCall& call) {
  services.Runtime().Spawn(RunHudDrag(services, call.Label, std::move(call.Reply)));
}

// A coroutine of its own that owns the worker handle, so the worker lasts until the snapshot
// arrives, whatever happens to the callback that started the read.
Task<Expected<Tracking::SnapshotRecords::TrackingSnapshot>> ReadSnapshot(WorkerHandle worker) {
  Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
  co_return co_await worker->SendTrackingCommand(std::move(read));
}

Task<Expected<Tracking::ReplyRecords::SavedSessionReport>> ReadSavedReport(WorkerHandle worker, std::string id) {
  co_return co_await worker->RequestSavedReport(std::move(id));
}

Task<void> RunWindowAction(SharedServices& services, std::string label, std::string action,
                           std::optional<std::string> id, CommandReply reply) {
  const WorkerHandle worker = services.Get<TrackingWorker>();
  // The two tracker reads are handed over as callbacks, so the worker is asked only when the
  // action calls them. Each callback holds its own worker handle.
  WindowCommands::WindowActionServices actions{
      .Shell = &services.Shell(),
      .Readiness = services.Get<WindowReadiness::ReadinessOwner>().get(),
      .Report = services.Get<WindowCommands::ReportPlacement>().get(),
      .Placements = services.Get<WindowPlacement::PlacementSet>().get(),
      .Read = [worker] { return ReadSnapshot(worker); },
      .SavedReport = [worker](std::string saved) { return ReadSavedReport(worker, std::move(saved)); },
  };
  auto result = co_await WindowCommands::RunWindowAction(std::move(actions), std::move(label), std::move(action),
                                                         std::move(id));
  Answer(reply, AsNull(result));
}

void DispatchWindowAction(SharedServices& services, CommandCall& call) {
  const CommandFrame::CommandArguments arguments(call.Name, call.ArgumentsJson);
  // The action is decoded before the id, so when both are bad the rejection is about the action.
  auto action = arguments.Text("action");
  if (!action) return RejectArgument(call, action.error());
  // There are two layers here: the outer one says whether decoding succeeded, the inner one
  // whether an id was given. A call without an id therefore still reaches the action, with an
  // empty optional.
  auto id = arguments.OptionalText("id");
  if (!id) return RejectArgument(call, id.error());
  services.Runtime().Spawn(
      RunWindowAction(services, call.Label, std::move(*action), std::move(*id), std::move(call.Reply)));
}

Task<void> RunReadUiAssets(SharedServices& services, std::shared_ptr<UiAssets::AssetOwner> owner, std::string label,
                           CommandReply reply) {
  // A refused window is answered before any blocking work is queued, so it causes no read of the
  // folders.
  if (!UiAssets::MayReadUiAssets(label)) {
    Answer(reply, Logic::Unexpected(UiAssets::UiAssetsError(UiAssets::kAccessRejected)));
    co_return;
  }
  // The job gets its own copy of the owner's data and refers to nothing in this coroutine's frame.
  // Listing the fonts may block, so it runs on the blocking pool while this task is suspended.
  const UiAssets::AssetOwner folders = *owner;
  auto read = [folders] { return UiAssets::ReadUiFontList(folders); };
  auto listing = co_await services.Runtime().RunBlocking(std::move(read));
  if (!listing) {
    Answer(reply, Logic::Unexpected(listing.error()));
    co_return;
  }
  Answer(reply, UiAssets::ListingJson(*listing));
}

// The owner is looked up on the dispatching thread, so a missing one is rejected without starting
// a task. The task then shares ownership of it.
void DispatchReadUiAssets(SharedServices& services, CommandCall& call) {
  auto owner = State<UiAssets::AssetOwner>(services, call, "owner");
  if (!owner) return;
  services.Runtime().Spawn(RunReadUiAssets(services, std::move(owner), call.Label, std::move(call.Reply)));
}

Task<void> RunRefreshUiAssets(SharedServices& services, std::string label, CommandReply reply) {
  // The comparison is exact: "main" passes, while "Main" or another window's label gets the
  // refusal.
  if (label != "main") {
    Answer(reply, Logic::Unexpected(UiAssets::UiAssetsError(UiAssets::kRefreshRejected)));
    co_return;
  }
  // The event carries null and not the new list, so a page that wants the list has to ask for it.
  auto emitted = services.Shell().EmitAll(UiAssets::kChangedEvent, "null");
  if (!emitted) {
    // The shell's error text is wrapped again, so the failures of this command share the form of
    // the other UI asset errors.
    Answer(reply, Logic::Unexpected(UiAssets::UiAssetsError(emitted.error().Text)));
    co_return;
  }
  Answer(reply, std::string("null"));
}

void DispatchRefreshUiAssets(SharedServices& services, CommandCall& call) {
  services.Runtime().Spawn(RunRefreshUiAssets(services, call.Label, std::move(call.Reply)));
}

// The argument failure, or the font's file name in the user's "Fonts" folder.
Task<Expected<std::string>> ImportFont(SharedServices& services, const UiAssets::AssetOwner& folders,
                                       std::string label, std::string name, std::string bytes) {
  // The window check comes before the blocking job, so a refused import writes nothing.
  if (label != "main") co_return Logic::Unexpected(UiAssets::UiAssetsError(UiAssets::kImportRejected));
  // The job owns all it needs: a copy of the folders, and the name and bytes moved in, which
  // avoids a second copy of a large font.
  auto import = [folders, name = std::move(name), bytes = std::move(bytes)] {
    return UiAssets::ImportUiFontFile(folders, name, bytes, Platform::FileCalls::SystemFileCalls());
  };
  auto key = co_await services.Runtime().TryRunBlocking(std::move(import));
  // The pool's result has two layers. An empty outer one means the job gave no result at all, and
  // gets a fixed text; the next check passes on the error that the import itself returned.
  if (!key) co_return Logic::Unexpected(UiAssets::UiAssetsError("The font import could not complete."));
  if (!*key) co_return Logic::Unexpected(key->error());
  // The watcher announces the new file as well, a second or two later.
  auto emitted = services.Shell().EmitAll(UiAssets::kChangedEvent, "null");
  if (!emitted) co_return Logic::Unexpected(UiAssets::UiAssetsError(emitted.error().Text));
  std::string json;
  Tracking::Json::Writer writer(json);
  // The double dereference goes through the pool's layer and then the import's. The name goes
  // through the JSON writer because the reply must be a JSON string: a file called my.ttf is
  // answered as "my.ttf" with its quotes.
  writer.String(**key);
  co_return json;
}

// Takes the whole call with its arguments still undecoded, so argument rejections for this command
// come from the task and not from the dispatcher.
Task<void> RunImportUiFont(SharedServices& services, std::shared_ptr<UiAssets::AssetOwner> owner, CommandCall call) {
  std::string name;
  std::string bytes;
  {
    // Read off the main thread: a 16 MiB font is about 64 MB of JSON.
    CommandFrame::CommandArguments arguments(call.Name, std::exchange(call.ArgumentsJson, {}), "bytes");
    // The name is checked before the bytes, so a call with a bad name is rejected without
    // converting the byte list.
    auto read_name = arguments.Text("name");
    if (!read_name) co_return RejectArgument(call, read_name.error());
    auto read_bytes = arguments.ByteList("bytes");
    if (!read_bytes) co_return RejectArgument(call, read_bytes.error());
    // Both values are moved out so that the end of the block can destroy the decoded arguments
    // before the import is awaited. Without the block they would stay in memory until the import
    // ends.
    name = std::move(*read_name);
    bytes = std::move(*read_bytes);
  }
  // ImportFont holds the owner by reference, which is valid because this frame keeps the handle
  // until the await is over.
  auto key = co_await ImportFont(services, *owner, call.Label, std::move(name), std::move(bytes));
  Answer(call.Reply, std::move(key));
}

// Only the owner is checked here. A call that has bad arguments and no owner gets the missing
// state error, since decoding comes later.
void DispatchImportUiFont(SharedServices& services, CommandCall& call) {
  auto owner = State<UiAssets::AssetOwner>(services, call, "owner");
  if (!owner) return;
  services.Runtime().Spawn(RunImportUiFont(services, std::move(owner), std::move(call)));
}

// ---- The tracker and its reads ----

Task<void> RunTrackingCommand(SharedServices& services, CommandCall call) {
  // The coordinator and the effects live in this frame, and the services struct points at them and
  // at the log. The handler must be awaited here: returning its task instead would end the frame
  // and leave those pointers dangling.
  CoupledRequests::CoupledTrackerCoordinator coordinator(services.Get<CaptureNetwork::CaptureNetworkOwner>());
  TrackerEffects::ShellTrackerEffects effects(services);
  const auto log = services.Get<ActivityLog::ActivityLog>();
  const TrackerCommand::TrackerCommandServices tracker{&coordinator, &effects, log.get()};
  co_await TrackerCommand::HandleTrackingCommand(tracker, std::move(call));
}

void DispatchTrackingCommand(SharedServices& services, CommandCall& call) {
  services.Runtime().Spawn(RunTrackingCommand(services, std::move(call)));
}

enum class Report { Hud, Catalogue, SavedReport };

Task<void> RunReport(Report kind, WorkerHandle worker, MarketRefresh::OwnerHandle market, CommandCall call) {
  // The query adapter is built on the worker object, so the worker parameter has to stay in this
  // frame until the handler is done.
  ReportCommands::WorkerTrackerQueries queries(*worker);
  std::optional<MarketCommands::OwnerCatalogueMarket> catalogue_market;
  // The optional gives the market adapter a place in the frame while allowing for its absence. The
  // pointer below is null for HUD and saved report reads, and for a catalogue read when no refresh
  // owner is registered.
  if (market) catalogue_market.emplace(std::move(market));
  const ReportCommands::ReportServices report{&queries, catalogue_market ? &*catalogue_market : nullptr};
  switch (kind) {
    case Report::Hud: co_await ReportCommands::HandleReadHud(report, std::move(call)); break;
    case Report::Catalogue: co_await ReportCommands::HandleReadCatalogue(report, std::move(call)); break;
    case Report::SavedReport: co_await ReportCommands::HandleReadSavedReport(report, std::move(call)); break;
  }
}

// The table stores plain function pointers of one signature, so the kind is a template parameter.
// DispatchReport<Report::Hud> and its two siblings become separate functions that need no extra
// argument.
template <Report kind>
void DispatchReport(SharedServices& services, CommandCall& call) {
  // The worker is required and its absence rejects the call. The market below is looked up with
  // Find directly, so a missing one goes on as null.
  auto worker = State<TrackingWorker>(services, call, "worker");
  if (!worker) return;
  // Not an argument: only a catalogue read from "main" uses it.
  auto market = kind == Report::Catalogue ? services.Find<MarketRefresh::RefreshOwner>() : nullptr;
  services.Runtime().Spawn(RunReport(kind, std::move(worker), std::move(market), std::move(call)));
}

Task<void> RunMarketCommand(WorkerHandle worker, MarketRefresh::OwnerHandle owner, CommandCall call) {
  // The services struct points at this local adapter, so the handler is awaited here and not
  // returned as a task.
  MarketRefresh::WorkerMarketTracker tracker(*worker);
  MarketCommands::MarketCommandServices market{&tracker, std::move(owner)};
  co_await MarketCommands::HandleMarketCommand(std::move(market), std::move(call));
}

// Shared by the three market commands that need the tracker. The call is passed on whole, so its
// name and undecoded arguments reach HandleMarketCommand. With both states missing, the rejection
// names the worker, which is looked up first.
void DispatchMarketCommand(SharedServices& services, CommandCall& call) {
  auto worker = State<TrackingWorker>(services, call, "worker");
  if (!worker) return;
  auto owner = State<MarketRefresh::RefreshOwner>(services, call, "owner");
  if (!owner) return;
  services.Runtime().Spawn(RunMarketCommand(std::move(worker), std::move(owner), std::move(call)));
}

void DispatchFetchLatestSignature(SharedServices& services, CommandCall& call) {
  auto owner = State<MarketRefresh::RefreshOwner>(services, call, "owner");
  if (!owner) return;
  // The handler is spawned directly, with no wrapper coroutine to keep a log handle alive, so it
  // is given a log object of its own.
  ActivityLog::ActivityLog log = *services.Get<ActivityLog::ActivityLog>();
  services.Runtime().Spawn(MarketCommands::HandleFetchLatestSignature(std::move(owner), std::move(log), std::move(call)));
}

Task<void> RunCaptureCommand(SharedServices& services, CaptureNetwork::OwnerHandle owner, CommandCall call) {
  CaptureCommands::WorkerCaptureSettings settings(*services.Get<TrackingWorker>());
  const auto log = services.Get<ActivityLog::ActivityLog>();
  const CaptureCommands::CaptureCommandServices capture{std::move(owner), &settings, log.get()};
  co_await CaptureCommands::HandleCaptureCommand(capture, std::move(call));
}

// Shared by the four capture commands. Only the network owner is checked here; the name and the
// arguments travel on inside the call.
void DispatchCaptureCommand(SharedServices& services, CommandCall& call) {
  auto owner = State<CaptureNetwork::CaptureNetworkOwner>(services, call, "owner");
  if (!owner) return;
  services.Runtime().Spawn(RunCaptureCommand(services, std::move(owner), std::move(call)));
}

void DispatchRunDiagnostics(SharedServices& services, CommandCall& call) {
  // The order of the three lookups decides which missing state is reported: with the worker and
  // the network both absent, the reply names the worker.
  auto worker = State<TrackingWorker>(services, call, "worker");
  if (!worker) return;
  auto network = State<CaptureNetwork::CaptureNetworkOwner>(services, call, "network");
  if (!network) return;
  auto owner = State<Setup::DataDirectoryState>(services, call, "owner");
  if (!owner) return;
  // The shared handles are moved in, because no wrapper coroutine keeps them for the handler. The
  // run time is passed as a plain pointer and must outlive the task.
  Diagnostics::DiagnosticsServices diagnostics{
      .Runtime = &services.Runtime(),
      .Worker = std::move(worker),
      .Network = std::move(network),
      .DataFolder = owner->Path,
      .Log = services.Get<ActivityLog::ActivityLog>(),
      .ApplicationVersion = std::string(ProgramVersion::kProgramVersion),
  };
  services.Runtime().Spawn(Diagnostics::HandleRunDiagnostics(std::move(diagnostics), std::move(call)));
}

// ---- Inline reads ----

void DispatchReadActivityLog(SharedServices& services, CommandCall& call) {
  // Runs without a task, so the reply has been sent by the time DispatchCommand returns. Work that
  // can block does not belong in this group, as it would hold up the main thread.
  auto log = State<ActivityLog::ActivityLog>(services, call, "log");
  if (!log) return;
  auto entries = ActivityLog::ReadActivityLog(call.Label, *log);
  if (!entries) return Answer(call.Reply, Logic::Unexpected(entries.error()));
  Answer(call.Reply, ActivityLog::WriteActivityEntriesJson(*entries));
}

// Needs no shared state; the unnamed parameter is there to match the Handler signature of the
// table.
void DispatchReadLegalNotices(SharedServices&, CommandCall& call) {
  auto text = Notices::ReadLegalNotices(call.Label);
  if (!text) return Answer(call.Reply, Logic::Unexpected(text.error()));
  std::string json;
  Tracking::Json::Writer writer(json);
  writer.String(*text);
  Answer(call.Reply, std::move(json));
}

void DispatchReadMusicVisualizer(SharedServices& services, CommandCall& call) {
  auto owner = State<MusicCapture::MusicOwner>(services, call, "owner");
  if (!owner) return;
  auto enabled = MusicCapture::ReadMusicVisualizer(call.Label, *owner);
  // This tests for failure and not for the switch's value: a successful read of false passes the
  // check and is answered with the JSON text false.
  if (!enabled) return Answer(call.Reply, Logic::Unexpected(enabled.error()));
  Answer(call.Reply, std::string(*enabled ? "true" : "false"));
}

// ---- The music visualizer's switch ----

constexpr std::string_view kMusicSwitchFailed = "The music capture switch did not complete.";

// The switch waits for the old audio thread, so it runs on the blocking
// pool; its failure reaches the pages as a spectrum error, not as the reply.
Task<void> RunSetMusicVisualizer(SharedServices& services, std::shared_ptr<MusicCapture::MusicOwner> owner,
                                 bool enabled, CommandReply reply) {
  // The job shares ownership of the music owner, so the owner stays alive while the pool works on
  // it.
  auto switch_capture = [owner, enabled] { return MusicCapture::SetMusicCapture(*owner, enabled); };
  std::optional<Expected<void>> switched = co_await services.Runtime().TryRunBlocking(std::move(switch_capture));
  // An empty optional means the job gave no result, and only then is the call answered with the
  // fixed text. The switch's own failure sits one layer deeper and is handled next.
  if (!switched) {
    Answer(reply, Logic::Unexpected(Logic::WindowEffectError(std::string(kMusicSwitchFailed))));
    co_return;
  }
  // A failed switch does not end the task: the HUD is still fitted again, and the caller still
  // gets null when that work can be queued.
  if (!*switched) MusicCapture::EmitMusicSpectrumError(owner->Runtime.Emit, switched->error().Message);
  // The owners are looked up now and travel with the closure as shared handles. Missing ones do
  // not reject the call; they are null and are tested when the closure runs.
  auto reapply = [&shell = services.Shell(), owner, effects = services.Find<WindowEffects::EffectOwner>(),
                  readiness = services.Find<WindowReadiness::ReadinessOwner>(),
                  drag = services.Find<HudWindow::DragOwner>(), enabled] {
    // The preferences are copied out under the lock, which is released at the end of the if, so
    // the HUD is not presented while it is held. Without an effect owner, or when locking fails,
    // the value stays empty.
    std::optional<Tracking::Config::WindowPreferences> applied;
    if (effects)
      if (auto locked = effects->MainThreadState().Lock()) applied = locked->Value().Applied;
    // The HUD's size follows the visualizer: present it again.
    auto present = [&](const Tracking::Config::WindowPreferences& preferences) {
      // Presenting the HUD needs both owners, so without either one the new fit is skipped
      // quietly.
      if (!readiness || !drag) return;
      const HudWindow::HudServices hud{shell, *readiness, *drag, *owner};
      Logic::IgnoreError(HudWindow::PresentHudWindow(hud, preferences), "a music switch only re-fits the HUD");
    };
    MusicCapture::ReapplyHudForMusic(owner->Runtime.Emit, enabled, applied, present);
  };
  // Success means only that the closure was queued. The null reply therefore does not promise that
  // the HUD already has its new size.
  auto posted = services.Shell().PostToMain(std::move(reapply));
  if (!posted) {
    Answer(reply, Logic::Unexpected(WindowErrors::WindowEffectErrorFromFramework(posted.error())));
    co_return;
  }
  Answer(reply, std::string("null"));
}

void DispatchSetMusicVisualizer(SharedServices& services, CommandCall& call) {
  auto owner = State<MusicCapture::MusicOwner>(services, call, "owner");
  if (!owner) return;
  const CommandFrame::CommandArguments arguments(call.Name, call.ArgumentsJson);
  auto enabled = arguments.Bool("enabled");
  if (!enabled) return RejectArgument(call, enabled.error());
  // The caller is checked after decoding, so a malformed argument is reported first, even to a
  // window that may not use the switch. A refusal goes out through Answer, like a handler's error.
  if (auto allowed = MusicCapture::CheckMusicSwitchCaller(call.Label); !allowed)
    return Answer(call.Reply, Logic::Unexpected(allowed.error()));
  services.Runtime().Spawn(RunSetMusicVisualizer(services, std::move(owner), *enabled, std::move(call.Reply)));
}

// Both companion commands: the owner, then the page's generation text.
void DispatchCompanion(SharedServices& services, CommandCall& call) {
  auto owner = State<CompanionWindow::CompanionOwner>(services, call, "owner");
  if (!owner) return;
  const CommandFrame::CommandArguments arguments(call.Name, call.ArgumentsJson);
  auto generation = arguments.Text("generation");
  if (!generation) return RejectArgument(call, generation.error());
  // Two rows of the table lead here. "RevealCompanion" is answered with null or an error, and the
  // other name falls through to the scene read, which answers with JSON.
  if (call.Name == "RevealCompanion")
    return Answer(call.Reply, AsNull(CompanionWindow::RevealCompanion(*owner, services.Shell(), call.Label, *generation)));
  auto scene = CompanionWindow::ReadCompanionScene(*owner, services.Shell(), call.Label, *generation);
  if (!scene) return Answer(call.Reply, Logic::Unexpected(scene.error()));
  Answer(call.Reply, CompanionWindow::CompanionPayloadJson(*scene));
}

// ---- The table ----

using Handler = void (*)(SharedServices&, CommandCall&);

// The name is a view, so it must refer to text that lasts as long as the table, as the string
// literals below do.
struct Entry {
  std::string_view Name;
  Handler Dispatch;
};

// A row is all that lookup and dispatch need to know a command. Where several names share a
// dispatcher, the name inside the call tells them apart, so a new row for a shared dispatcher also
// needs that code to know its name.
constexpr Entry kTable[] = {
    {"read_hud", DispatchReport<Report::Hud>},
    {"hud_drag", DispatchHudDrag},
    {"ReadUiAssets", DispatchReadUiAssets},
    {"RevealWindow", DispatchHandshake},
    {"window_action", DispatchWindowAction},
    {"PrepareWindow", DispatchHandshake},
    {"read_catalogue", DispatchReport<Report::Catalogue>},
    {"refresh_market", DispatchMarketCommand},
    {"RefreshUiAssets", DispatchRefreshUiAssets},
    {"ImportUiFont", DispatchImportUiFont},
    {"ReadActivityLog", DispatchReadActivityLog},
    {"tracking_command", DispatchTrackingCommand},
    {"ReadLegalNotices", DispatchReadLegalNotices},
    {"read_saved_report", DispatchReport<Report::SavedReport>},
    {"SetCaptureExitLag", DispatchCaptureCommand},
    {"ReadCaptureNetwork", DispatchCaptureCommand},
    {"read_market_status", DispatchMarketCommand},
    {"ReadMusicVisualizer", DispatchReadMusicVisualizer},
    {"FetchLatestSignature", DispatchFetchLatestSignature},
    {"SetMusicVisualizer", DispatchSetMusicVisualizer},
    {"SelectCaptureAdapter", DispatchCaptureCommand},
    {"cancel_market_refresh", DispatchMarketCommand},
    {"RefreshCaptureAdapters", DispatchCaptureCommand},
    {"RunDiagnostics", DispatchRunDiagnostics},
    {"RevealCompanion", DispatchCompanion},
    {"ReadCompanionScene", DispatchCompanion},
};

// A linear scan in which the first match wins, so a second row with the same name would not be
// reached. Case counts: "read_hud" is found and "ReadHud" is not. The pointer stays valid because
// the table is static.
const Entry* FindEntry(std::string_view name) {
  for (const Entry& entry : kTable)
    if (entry.Name == name) return &entry;
  return nullptr;
}

}  // namespace

std::string StateNotManagedText(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

bool IsKnownCommand(std::string_view name) { return FindEntry(name) != nullptr; }

bool DispatchCommand(SharedServices& services, CommandCall&& call) {
  // The lookup comes before the move, so for an unknown name the call is left intact and the shell
  // can still reject it.
  const Entry* entry = FindEntry(call.Name);
  if (entry == nullptr) return false;
  // Dispatchers move the reply, or the whole call, out of this local. It ends with this function,
  // so a spawned task must own what it takes and keep no reference to it.
  CommandCall taken = std::move(call);
  entry->Dispatch(services, taken);
  return true;
}

}  // namespace Desktop::Commands
