// WindowHandshake: PrepareWindow and RevealWindow.

#include "Desktop/Source/Windows/WindowHandshake.hpp"

#include "Desktop/Source/Services/MainThreadTasks.hpp"
#include "Desktop/Source/Windows/WindowFitting.hpp"

namespace Desktop::WindowHandshake {

namespace {

using Logic::Expected;
using MainThreadTasks::RunOnMainThread;
using Platform::PoisonMutex::WindowEffectErrorFromPoison;

Expected<double> ReportHeight(const HandshakeServices& services) {
  // The lock lasts only for this read; the caller gets a copy of the height.
  auto locked = services.ReportHeight->Lock();
  if (!locked) return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(locked).error()));
  return locked->Value();
}

Expected<void> CheckDocument(const HandshakeServices& services, const std::string& label,
                             const std::string& document_url) {
  return WindowReadiness::CheckWindowDocument(*services.Shell, label, document_url);
}

}  // namespace

Expected<void> ApplyWindowLayout(const HandshakeServices& services, const std::string& label,
                                 const std::string& document_url,
                                 const PresentationPreferences& preferences) {
  // Checked again although PrepareWindow has already done so: the preferences were read in
  // between, and the window may have moved on to another document by then.
  TRY_VOID(CheckDocument(services, label, document_url));
  if (label == "main" || label == "spots" || label == "report") {
    const double report_height = label == "report" ? TRY(ReportHeight(services)) : 0.0;
    // This branch admits just the three labels PageLayout has an entry for, so the result can be
    // dereferenced below.
    const auto layout = WindowFitting::PageLayout(label, report_height);
    TRY_VOID(WindowPlacement::PlaceWindow(*services.Shell, *services.Placements, label, preferences.UiScale,
                                          layout->Width, layout->Height));
  } else if (label == HudWindow::kHudLabel) {
    const HudWindow::HudServices hud{*services.Shell, *services.Readiness, *services.Drag, *services.Music};
    TRY_VOID(HudWindow::PresentHudWindow(hud, preferences));
  } else {
    // An unknown label leaves before RecordPrepared and is never entered as prepared.
    return Logic::Unexpected(Logic::WindowEffectError(std::string(kUnknownWindow)));
  }
  // Comes last, so a document whose layout failed is not recorded as prepared.
  return WindowReadiness::RecordPrepared(*services.Readiness, label, document_url);
}

Platform::Runtime::Task<Expected<void>> PrepareWindow(HandshakeServices services, std::string label,
                                                      std::string document_url) {
  // The closure runs on the main thread while this task is suspended, so it captures copies. This
  // first check spares a stale document the preferences read.
  std::function<Expected<void>()> check = [services, label, document_url] {
    return CheckDocument(services, label, document_url);
  };
  auto current = co_await RunOnMainThread<void>(*services.Shell, std::move(check), kPreparationInterrupted);
  if (!current) co_return current;
  auto preferences = co_await services.Preferences();
  if (!preferences) co_return Logic::Unexpected(std::move(preferences).error());
  // The preferences are copied into the closure, so the layout works from one fixed record.
  std::function<Expected<void>()> apply = [services, label, document_url, chosen = *preferences] {
    return ApplyWindowLayout(services, label, document_url, chosen);
  };
  auto applied = co_await RunOnMainThread<void>(*services.Shell, std::move(apply), kPreparationInterrupted);
  co_return applied;
}

Platform::Runtime::Task<Expected<void>> RevealWindow(HandshakeServices services, std::string label,
                                                     std::string document_url) {
  std::function<Expected<void>()> check = [services, label, document_url] {
    return CheckDocument(services, label, document_url);
  };
  auto current = co_await RunOnMainThread<void>(*services.Shell, std::move(check), kPresentationInterrupted);
  if (!current) co_return current;
  // Only the HUD has an on/off preference to consult; other windows may be shown without reading
  // the preferences.
  bool show_allowed = true;
  if (label == "hud") {
    auto preferences = co_await services.Preferences();
    // A failed read ends the call before the document is marked revealed.
    if (!preferences) co_return Logic::Unexpected(std::move(preferences).error());
    show_allowed = preferences->HudEnabled;
  }
  std::function<Expected<void>()> reveal = [services, label, document_url, show_allowed]() -> Expected<void> {
        // The task may have waited for the preferences since the first check. Checking in the same
        // closure that marks and shows keeps a replaced document from being revealed.
        TRY_VOID(CheckDocument(services, label, document_url));
        {
          // The inner block releases the registry lock before ShowWindowIfRevealed, which is
          // handed the same owner.
          auto locked = services.Readiness->Entries.Lock();
          if (!locked)
            return Logic::Unexpected(Logic::WindowEffectError(std::string(WindowReadiness::kReadinessUnavailable)));
          TRY_VOID(WindowReadiness::MarkWindowRevealed(locked->Value(), label, document_url));
        }
        // A HUD that is switched off is still marked revealed and the call succeeds; only the
        // showing is left out.
        if (!show_allowed) return {};
        TRY_VOID(WindowReadiness::ShowWindowIfRevealed(*services.Shell, *services.Readiness, label));
        // Only the spot picker and the report take the focus; "main" and the HUD are shown without
        // asking for it here.
        if (label == "spots" || label == "report")
          TRY_VOID(WindowErrors::FromShell(services.Shell->Focus(label)));
        return {};
  };
  auto revealed = co_await RunOnMainThread<void>(*services.Shell, std::move(reveal), kPresentationInterrupted);
  co_return revealed;
}

}  // namespace Desktop::WindowHandshake
