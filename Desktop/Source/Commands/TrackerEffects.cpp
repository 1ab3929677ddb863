// TrackerEffects: the HUD placement, the settings job and the spot picker's close.

#include "Desktop/Source/Commands/TrackerEffects.hpp"

#include "Desktop/Source/Services/MainThreadTasks.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Services/WindowErrors.hpp"

namespace Desktop::TrackerEffects {

namespace {

using Logic::Expected;
using Logic::Unexpected;
using Platform::Runtime::Task;
using HudWindow::kHudLabel;

// Whether the HUD's real place replaces the page's offsets: only in custom
// placement, and only while dragging or when custom placement was applied already.
Expected<bool> ShouldCaptureHudPlace(Services::SharedServices& services, const Tracking::Config::WindowPreferences& window) {
  // Any other placement leaves before the owners are looked up or the lock is taken.
  if (!HudWindow::IsCustomPlacement(window)) return false;
  const auto effects = services.Get<WindowEffects::EffectOwner>();
  const auto drag = services.Get<HudWindow::DragOwner>();
  bool applied_custom = false;
  {
    // The inner scope releases the lock as soon as the one flag is computed. A lock that can't be
    // had becomes an error, not a guess of "not applied".
    auto locked = effects->State.Lock();
    if (!locked) return Unexpected(Logic::WindowEffectError(std::string(WindowEffects::kEffectOwnerUnavailable)));
    const auto& applied = locked->Value().Applied;
    // Before any settings were applied this is false. A Configure that first switches to custom
    // placement with no drag going on thus keeps the page's own offsets.
    applied_custom = applied && HudWindow::IsCustomPlacement(*applied);
  }
  return drag->DragActive.load() || applied_custom;
}

}  // namespace

Expected<std::optional<HudPlace>> ReadHudPlace(Platform::Shell::Shell& shell) {
  // A missing HUD is a success with an empty value, while a HUD without a monitor is an error
  // below, since offsets can't be worked out without a work area and a scale.
  if (!shell.HasWindow(kHudLabel)) return std::optional<HudPlace>();
  const Platform::Shell::Position outer = TRY(WindowErrors::FromShell(shell.OuterPosition(kHudLabel)));
  const std::optional<Platform::Shell::Monitor> monitor = TRY(WindowErrors::FromShell(shell.CurrentMonitor(kHudLabel)));
  if (!monitor) return Unexpected(Logic::WindowEffectError(std::string(kHudMonitorUnavailable)));
  return std::optional<HudPlace>(HudPlace{
      .X = LogicalOffset(outer.X, monitor->WorkOrigin.X, monitor->ScaleFactor),
      .Y = LogicalOffset(outer.Y, monitor->WorkOrigin.Y, monitor->ScaleFactor),
      .Monitor = monitor->Name,
  });
}

Task<Expected<void>> ShellTrackerEffects::CaptureHudPlacement(Tracking::Config::WindowPreferences& window) {
  const Expected<bool> capture = ShouldCaptureHudPlace(services_, window);
  if (!capture) co_return Unexpected(capture.error());
  if (!*capture) co_return Expected<void>();
  // The shell is captured by reference and read on the main thread, so it must outlive the posted
  // closure.
  std::function<Expected<std::optional<HudPlace>>()> read = [&shell = services_.Shell()] { return ReadHudPlace(shell); };
  const Expected<std::optional<HudPlace>> place = co_await MainThreadTasks::RunOnMainThread<std::optional<HudPlace>>(
      services_.Shell(), std::move(read), "The HUD placement could not be read.");
  if (!place) co_return Unexpected(place.error());
  // Two layers are unpacked here: the outer one says whether the read worked, the inner one
  // whether a HUD exists. With no HUD the page's values stay and the drag state is left alone.
  if (!*place) co_return Expected<void>();
  window.HudX = (*place)->X;
  window.HudY = (*place)->Y;
  window.HudMonitor = (*place)->Monitor;
  const auto drag = services_.Get<HudWindow::DragOwner>();
  // The drag ends only once its place is in the settings; every earlier return leaves it active,
  // so a later Configure can still capture it. Raising the generation lets code that kept the
  // earlier number notice the change.
  drag->DragActive.store(false);
  drag->DragGeneration.fetch_add(1);
  co_return Expected<void>();
}

Task<TrackerCommand::EffectsOutcome> ShellTrackerEffects::ApplyWindowPreferences(Tracking::Config::WindowPreferences window) {
  using TrackerCommand::EffectsResult;
  auto [sender, receiver] = Platform::Channels::MakeOneShot<Expected<void>>();
  // Shared ownership keeps the closure copyable around a single sender, and lets the sender be
  // moved out although the closure's own captures are const.
  auto held = std::make_shared<Platform::Channels::OneShotSender<Expected<void>>>(std::move(sender));
  auto posted = services_.Shell().PostToMain([held, &services = services_, window = std::move(window)] {
    const auto effects = WindowEffects::EffectServicesOf(services);
    if (!effects) {
      // This error travels through the channel, so the waiting task sees it as Failed and not as
      // NotPosted: the job did run.
      held->Send(Unexpected(Logic::WindowEffectError(std::string(WindowEffects::kEffectsUnavailable))));
      return;
    }
    // The sender is handed over with the work, and the awaiting task resumes once it reports or is
    // destroyed.
    WindowEffects::RunApplyWindowPreferences(*effects, window, std::move(*held));
  });
  // A refused post must return before the wait below, because no job will run to send a report.
  if (!posted)
    co_return TrackerCommand::EffectsOutcome{EffectsResult::NotPosted, WindowErrors::WindowEffectErrorFromFramework(posted.error())};
  const std::optional<Expected<void>> outcome = co_await receiver.Receive();
  // A job dropped without a report counts as done.
  if (!outcome || *outcome) co_return TrackerCommand::EffectsOutcome{};
  co_return TrackerCommand::EffectsOutcome{EffectsResult::Failed, outcome->error()};
}

Task<Expected<void>> ShellTrackerEffects::RequestWindowClose(std::string label) {
  // The label is copied into the closure, which runs on another thread than this task, while the
  // shell is only referred to.
  std::function<Expected<void>()> close = [&shell = services_.Shell(), label] {
    return WindowErrors::FromShell(shell.RequestClose(label));
  };
  co_return co_await MainThreadTasks::RunOnMainThread<void>(services_.Shell(), std::move(close),
                                                            "The window could not be closed.");
}

}  // namespace Desktop::TrackerEffects
