#pragma once
// CompanionWindow: `CompanionOwner`, the state of the companion overlay: the
// session it last saw, the generation of its window, the scene sequence, the
// pickups held back for its page, its scale and whether it is switched on.
// The companion window itself is not built yet, so the owner stays switched
// off: pickups only move its session along and are dropped, and a switch-off
// removes any window labelled "companion". Thread: the tracking worker for
// pickups and publications, the main thread for PresentCompanionWindow.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace Desktop::CompanionWindow {

inline constexpr std::string_view kCompanionLabel = "companion";

struct CompanionState {
  std::string SessionId;
  uint64_t Generation = 0;
  uint64_t EventId = 0;
  std::map<uint32_t, Tracking::PageRecords::LootPreviewItem> Pending;
  uint16_t Scale = 100;
  bool Enabled = false;
  bool SceneRead = false;
};

class CompanionOwner {
 public:
  Platform::PoisonMutex::PoisonMutex<CompanionState> State;
};

// True when `session_id` differs from the recorded one; then it is recorded,
// the pending pickups are dropped and the scene sequence is raised.
bool RecordCompanionSession(CompanionState& state, const std::string& session_id);

// The tracking worker's pickup hook. Never fails; a poisoned lock drops it.
void DeliverCompanionPickup(CompanionOwner& owner, Platform::Shell::Shell& shell,
                            Tracking::PageRecords::CompanionPickupRecord pickup);

// Called at each publication with the snapshot's session id.
void PublishCompanionScene(CompanionOwner& owner, Platform::Shell::Shell& shell, const std::string& session_id);

// Raises the generation, records `enabled`, drops what is pending and
// destroys the window. Main thread. Switching on fails with "WindowEffect"
// until the companion window exists.
Logic::Expected<void> PresentCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell, bool enabled);

}  // namespace Desktop::CompanionWindow
