// WindowEffects: applying the window preferences and keeping the overlays shown.

#include "Desktop/Source/Windows/WindowEffects.hpp"

#include "Desktop/Source/Services/WindowErrors.hpp"
#include "Desktop/Source/Windows/WindowFitting.hpp"
#include "Platform/Source/Shortcuts.hpp"
#include "Tracking/Source/Pages/CommandErrorText.hpp"

namespace Desktop::WindowEffects {

namespace {

using Logic::Expected;
using Platform::GlobalShortcuts::Shortcut;
using Platform::PoisonMutex::WindowEffectErrorFromPoison;
using Tracking::Config::WindowPreferences;
using WindowErrors::FromShell;

Logic::Unexpected<Logic::CommandError> WindowEffectFailure(std::string_view message) {
  return Logic::Unexpected(Logic::WindowEffectError(std::string(message)));
}

// The shortcut's service key: the parser's key names lose their "Key" and
// "Digit" prefixes ("KeyK" is "K", "Digit4" is "4").
std::string ServiceKeyName(std::string_view key) {
  // The length test admits exactly one character after the prefix. Any other key name, such as
  // "F5", passes through unchanged.
  if (key.size() == 4 && key.starts_with("Key")) return std::string(key.substr(3));
  if (key.size() == 6 && key.starts_with("Digit")) return std::string(key.substr(5));
  return std::string(key);
}

// Registers `wanted` (when not empty), then unregisters `registered` (when not
// empty); on an unregister failure the new registration is undone again.
Expected<void> ChangeShortcut(const EffectServices& services, const std::string& registered,
                              const std::string& wanted) {
  // Remembers the new registration so it can be taken back if the old one cannot be removed. Stays
  // empty when the shortcut is only being cleared.
  std::optional<Shortcut> added;
  if (!wanted.empty()) {
    // Parsing comes before any registration, so an unreadable text returns here with the old
    // shortcut still in place.
    const Shortcut shortcut = TRY(ParseSettingsShortcut(wanted));
    // Another spelling of the registered keys ("Ctrl+K", "ctrl + k") keeps
    // that registration: registering the keys twice would be refused.
    if (!registered.empty() && ParseSettingsShortcut(registered) == shortcut) return {};
    // The new keys are registered before the old ones are released: if the service refuses them,
    // the user keeps the shortcut that worked.
    TRY_VOID(FromShell(services.Shortcuts.Register(shortcut)));
    added = shortcut;
  }
  if (registered.empty()) return {};
  // The lambda gathers a parse failure and an unregister failure into one result. A TRY directly
  // in the function body would return at once and skip the undo below.
  auto removed = [&]() -> Expected<void> {
    const Shortcut old = TRY(ParseSettingsShortcut(registered));
    return FromShell(services.Shortcuts.Unregister(old));
  }();
  if (!removed && added)
    Logic::IgnoreError(services.Shortcuts.Unregister(*added), "the old shortcut's error is the one to report");
  // On an error the caller leaves RegisteredShortcut alone, so it goes on naming the old keys.
  return removed;
}

Expected<double> ReportHeight(const EffectServices& services) {
  auto locked = services.Report.Height.Lock();
  if (!locked) return WindowEffectFailure(kReportGeometryUnavailable);
  return locked->Value();
}

// Always-on-top and fitting of one page window that exists.
Expected<void> ApplyToPageWindow(const EffectServices& services, std::string_view label,
                                 const WindowPreferences& preferences) {
  // A window that does not exist counts as done, so a closed spot picker or report does not fail
  // the whole run.
  if (!services.Shell.HasWindow(label)) return {};
  TRY_VOID(FromShell(services.Shell.SetAlwaysOnTop(label, preferences.AlwaysOnTop)));
  // The shared height is read for the report alone, so a poisoned height lock cannot stop "main"
  // or "spots" from being placed.
  const double report_height = label == "report" ? TRY(ReportHeight(services)) : 0.0;
  // The optional is dereferenced unchecked below. That holds because the caller passes only
  // "main", "spots" and "report", the labels PageLayout knows; a new label needs a table entry
  // first.
  const auto layout = WindowFitting::PageLayout(label, report_height);
  TRY_VOID(WindowPlacement::PlaceWindow(services.Shell, services.Placements, label, preferences.UiScale,
                                        layout->Width, layout->Height));
  if (label == "main") TRY_VOID(WindowReadiness::ShowWindowIfRevealed(services.Shell, services.Readiness, label));
  return {};
}

// For example 50, 125 and 200 pass, while 45, 52 and 205 do not.
bool IsCompanionScale(uint16_t scale) { return scale >= 50 && scale <= 200 && scale % 5 == 0; }

void EmitTrackingErrorTo(Platform::Shell::Shell& shell, std::string_view label, const Logic::CommandError& error) {
  Logic::IgnoreError(shell.Emit(label, "tracking-error", Tracking::CommandErrorText::CommandErrorJson(error)),
                     "events to windows are fire-and-forget");
}

}  // namespace

std::optional<EffectServices> EffectServicesOf(const Services::SharedServices& services) {
  const auto effects = services.Find<EffectOwner>();
  const auto placements = services.Find<WindowPlacement::PlacementSet>();
  const auto readiness = services.Find<WindowReadiness::ReadinessOwner>();
  const auto report = services.Find<WindowCommands::ReportPlacement>();
  const auto companion = services.Find<CompanionWindow::CompanionOwner>();
  const auto drag = services.Find<HudWindow::DragOwner>();
  const auto music = services.Find<MusicCapture::MusicOwner>();
  // EffectServices holds references, so every pointer must be tested before the dereferences in
  // the return below. One missing service gives no result at all rather than a partial one.
  if (!services.HasShell() || services.Shortcuts() == nullptr || !effects || !placements || !readiness || !report ||
      !companion || !drag || !music)
    return std::nullopt;
  return EffectServices{services.Shell(), *services.Shortcuts(), *effects, *placements, *readiness,
                        *report,          *companion,            *drag,    *music};
}

Expected<Shortcut> ParseSettingsShortcut(std::string_view text) {
  auto parsed = Platform::Shortcuts::ParseShortcut(text);
  if (!parsed) return Logic::Unexpected(Logic::WindowEffectError(std::move(parsed).error()));
  namespace S = Platform::Shortcuts;
  // The modifier bits become separate flags, so the order in which modifiers were typed is lost
  // and ChangeShortcut can compare two spellings by value.
  return Shortcut{.Ctrl = (parsed->Modifiers & S::kControl) != 0,
                  .Alt = (parsed->Modifiers & S::kAlt) != 0,
                  .Shift = (parsed->Modifiers & S::kShift) != 0,
                  .Super = (parsed->Modifiers & S::kSuper) != 0,
                  .Key = ServiceKeyName(parsed->Key)};
}

Expected<void> ApplyWindowPreferences(const EffectServices& services, const WindowPreferences& preferences) {
  // The lock stays held to the end of the function, so nothing called from here may lock the
  // effect state again.
  auto locked = services.Effects.MainThreadState().Lock();
  if (!locked) return WindowEffectFailure(kEffectOwnerUnavailable);
  EffectState& state = locked->Value();
  // An empty Applied never equals a record, so the first run, and a run after
  // ReapplyWindowPreferences has emptied it, goes through the steps.
  if (state.Applied == preferences) return {};
  if (preferences.Shortcut != state.RegisteredShortcut) {
    TRY_VOID(ChangeShortcut(services, state.RegisteredShortcut, preferences.Shortcut));
    // Recorded at once and not together with Applied: if placing "main" fails next, the following
    // call sees the shortcut as done and does not register the same keys twice.
    state.RegisteredShortcut = preferences.Shortcut;
  }
  for (std::string_view label : {"main", "spots", "report"}) TRY_VOID(ApplyToPageWindow(services, label, preferences));
  // A refused scale returns after the shortcut and the page windows have been changed, but before
  // the companion and the HUD are touched.
  if (!IsCompanionScale(preferences.CompanionScale)) return WindowEffectFailure(kCompanionScaleInvalid);
  TRY_VOID(CompanionWindow::ApplyCompanionPreferences(services.Companion, services.Shell, preferences.CompanionEnabled,
                                                      preferences.CompanionScale));
  const HudWindow::HudServices hud{services.Shell, services.Readiness, services.Drag, services.Music};
  TRY_VOID(HudWindow::PresentHudWindow(hud, preferences));
  // Set only after the last step, so a record here means that every step succeeded with it.
  state.Applied = preferences;
  return {};
}

void RunApplyWindowPreferences(const EffectServices& services, const WindowPreferences& preferences,
                               Platform::Channels::OneShotSender<Expected<void>> reply) {
  reply.Send(ApplyWindowPreferences(services, preferences));
}

Expected<void> RestoreOverlayWindows(const EffectServices& services) {
  bool hud_on = false;
  {
    // The inner block copies one flag and releases the lock before any window call.
    auto locked = services.Effects.MainThreadState().Lock();
    if (!locked) return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(locked).error()));
    // No applied record counts as HUD off. After a failed reapply, which leaves Applied empty, the
    // HUD is not shown again from here until a later apply succeeds.
    hud_on = locked->Value().Applied && locked->Value().Applied->HudEnabled;
  }
  // A companion failure returns here, before the HUD is tried.
  TRY_VOID(CompanionWindow::RestoreCompanionWindow(services.Companion, services.Shell));
  if (hud_on && services.Shell.HasWindow("hud"))
    return WindowReadiness::ShowWindowIfRevealed(services.Shell, services.Readiness, "hud");
  return {};
}

void RestoreOverlayPresentation(const EffectServices& services, const CloseLatch::CloseLatch& latch,
                                const ActivityLog::ActivityLog& log) {
  if (latch.IsSet()) return;
  if (auto restored = RestoreOverlayWindows(services); !restored)
    log.LogActivityError(kOverlayRestoreContext, restored.error());
}

void ReapplyWindowPreferences(const EffectServices& services, const CloseLatch::CloseLatch& latch,
                              const WindowPreferences& snapshot_preferences,
                              Platform::Channels::OneShotSender<bool> reply) {
  if (latch.IsSet()) {
    reply.Send(false);
    return;
  }
  std::optional<WindowPreferences> taken;
  // Taking the record out empties Applied, which defeats the equality shortcut in
  // ApplyWindowPreferences. The lock ends with this statement, as it must, because that function
  // takes it again.
  if (auto locked = services.Effects.MainThreadState().Lock()) taken = std::exchange(locked->Value().Applied, std::nullopt);
  // If the apply fails, the taken record is not put back, so the next reapply falls back to its
  // snapshot.
  const WindowPreferences& chosen = taken ? *taken : snapshot_preferences;
  auto applied = ApplyWindowPreferences(services, chosen);
  if (!applied) EmitTrackingErrorTo(services.Shell, "main", applied.error());
  reply.Send(applied.has_value());
}

}  // namespace Desktop::WindowEffects
