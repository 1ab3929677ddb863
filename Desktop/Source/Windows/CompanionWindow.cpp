// CompanionWindow: the companion owner's session, pickups and switch.

#include "Desktop/Source/Windows/CompanionWindow.hpp"

namespace Desktop::CompanionWindow {

namespace {

using Platform::PoisonMutex::WindowEffectErrorFromPoison;

}  // namespace

bool RecordCompanionSession(CompanionState& state, const std::string& session_id) {
  if (state.SessionId == session_id) return false;
  state.SessionId = session_id;
  state.Pending.clear();
  state.EventId++;
  return true;
}

void DeliverCompanionPickup(CompanionOwner& owner, Platform::Shell::Shell&,
                            Tracking::PageRecords::CompanionPickupRecord pickup) {
  auto locked = owner.State.Lock();
  if (!locked) return;
  RecordCompanionSession(locked->Value(), pickup.SessionId);
  // A switched-off companion drops the pickup; it cannot be switched on yet.
}

void PublishCompanionScene(CompanionOwner& owner, Platform::Shell::Shell&, const std::string& session_id) {
  auto locked = owner.State.Lock();
  if (!locked) return;
  // Only a page that has read its scene is told to start over, and no page
  // can while the companion stays off.
  RecordCompanionSession(locked->Value(), session_id);
}

Logic::Expected<void> PresentCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell, bool enabled) {
  {
    auto locked = owner.State.Lock();
    if (!locked) return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(locked).error()));
    CompanionState& state = locked->Value();
    state.Generation++;
    state.Enabled = enabled;
    state.SceneRead = false;
    state.Pending.clear();
  }
  if (shell.HasWindow(kCompanionLabel)) {
    if (auto destroyed = shell.Destroy(kCompanionLabel); !destroyed)
      return Logic::Unexpected(Logic::WindowEffectError(destroyed.error().Text));
  }
  if (enabled) return Logic::Unexpected(Logic::WindowEffectError("The companion window is not available."));
  return {};
}

}  // namespace Desktop::CompanionWindow
