#pragma once
// CompanionWindow: `CompanionOwner`, the companion overlay's host side: the
// session it last saw, the generation of its window, the scene sequence, the
// pickups held back until its page has read its scene, its scale and whether
// it is switched on; the click-through window over the primary monitor with
// its re-fit loop; and the page's two commands.
//
// Every "CompanionPickup" is made under the state lock and posted to the main
// thread there, from whichever thread: the page gets its scenes in "EventId"
// order, and no caller holding the lock ever waits for the main thread (the
// tracking worker delivers pickups while the main thread may wait for this
// lock when it applies window preferences).
//
// Thread: the tracking worker for pickups and publications, the main thread
// for the window and the commands, the run time for the re-fit loop. The
// `RefitTask` lock is never taken while the state lock is held.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::CompanionWindow {

inline constexpr std::string_view kCompanionLabel = "companion";
inline constexpr std::string_view kCompanionEvent = "CompanionPickup";
inline constexpr std::string_view kCompanionTitle = "Dravel — Pebblit";
inline constexpr std::string_view kAccessRejected = "Companion access rejected.";
inline constexpr std::string_view kDocumentInactive = "Companion document is no longer active.";
inline constexpr std::string_view kPrimaryDisplayUnavailable = "Primary display unavailable.";
inline constexpr std::chrono::milliseconds kRefitPeriod{750};

struct CompanionState {
  std::string SessionId;
  uint64_t Generation = 0;
  uint64_t EventId = 0;
  std::map<uint32_t, Tracking::PageRecords::LootPreviewItem> Pending;
  uint16_t Scale = 100;
  bool Enabled = false;
  bool SceneRead = false;
};

// Waits until the next re-fit pass is due; false ends the loop. Production
// waits kRefitPeriod; tests step passes by hand.
using RefitPace = std::function<Platform::Runtime::Task<bool>()>;
RefitPace RefitPeriod();

// Starts a re-fit loop on the run time and hands back its handle; the
// services keep it, so their end stops it.
using RefitSpawner = std::function<Platform::Runtime::TaskHandle(Platform::Runtime::Task<void>)>;

struct CompanionRefit {
  RefitSpawner Spawn;  // Empty: windows are built without a re-fit loop.
  RefitPace Pace;
};

class CompanionOwner {
 public:
  CompanionOwner() = default;
  explicit CompanionOwner(CompanionRefit refit) : Refit(std::move(refit)) {}

  Platform::PoisonMutex::PoisonMutex<CompanionState> State;
  // The re-fit loop of the current window.
  Platform::PoisonMutex::PoisonMutex<std::optional<Platform::Runtime::TaskHandle>> RefitTask;
  const CompanionRefit Refit;
};

// The "CompanionPickup" payload and the reply of ReadCompanionScene.
struct CompanionPayload {
  bool Enabled = false;
  uint64_t Generation = 0;
  uint64_t EventId = 0;
  std::string SessionId;
  std::vector<Tracking::PageRecords::LootPreviewItem> Entries;
  uint16_t Scale = 100;
  friend bool operator==(const CompanionPayload&, const CompanionPayload&) = default;
};

// {"Enabled","Generation","EventId","SessionId","Entries","Scale"} in this order.
std::string CompanionPayloadJson(const CompanionPayload& payload);

CompanionPayload BuildCompanionScene(const CompanionState& state,
                                     std::vector<Tracking::PageRecords::LootPreviewItem> entries);

// The hidden, transparent, click-through-ready window of `generation`:
// undecorated, always on top, never focused, without a taskbar button.
Platform::Shell::WindowSettings CompanionWindowSettings(uint64_t generation);

// Posts "CompanionPickup" with `payload` to the companion window; the
// emission itself happens on the main thread, after what was posted before.
Platform::Shell::ShellResult<void> PostCompanionScene(Platform::Shell::Shell& shell, const CompanionPayload& payload);

// True when `session_id` differs from the recorded one; then it is recorded,
// the pending pickups are dropped and the scene sequence is raised.
bool RecordCompanionSession(CompanionState& state, const std::string& session_id);

// The exact sum of two unsigned decimal texts (an optional "+", then digits);
// a text that is no such number within 128 bits counts as 0, and the sum
// stops at 2^128 - 1.
std::string AddDecimalTexts(std::string_view left, std::string_view right);

// The tracking worker's pickup hook. Never fails; a poisoned lock drops it.
void DeliverCompanionPickup(CompanionOwner& owner, Platform::Shell::Shell& shell,
                            Tracking::PageRecords::CompanionPickupRecord pickup);

// Called at each publication with the snapshot's session id: a new session
// tells a page that has read its scene to start over.
void PublishCompanionScene(CompanionOwner& owner, Platform::Shell::Shell& shell, const std::string& session_id);

// Raises the generation, records `enabled`, drops what is pending and
// destroys the window; switched on, builds the new hidden click-through
// window over the primary monitor and its re-fit loop. A failure leaves the
// state updated. Main thread.
Logic::Expected<void> PresentCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell, bool enabled);

// Sizes and moves the companion window to the whole primary monitor (when it
// exists). Main thread.
Logic::Expected<void> CoverPrimaryMonitor(Platform::Shell::Shell& shell);

// The re-fit loop of the window of `generation`: every pace, posts a cover of
// the primary monitor that runs only while that window is the current one.
Platform::Runtime::Task<void> RefitCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell,
                                                   uint64_t generation, RefitPace pace);

// The caller must be the companion window and its document must carry
// "Generation" equal to `generation`.
Logic::Expected<void> CheckCompanionDocument(Platform::Shell::Shell& shell, std::string_view label,
                                             std::string_view generation);

// The page commands, run inline on the main thread.
Logic::Expected<CompanionPayload> ReadCompanionScene(CompanionOwner& owner, Platform::Shell::Shell& shell,
                                                     std::string_view label, std::string_view generation);
Logic::Expected<void> RevealCompanion(CompanionOwner& owner, Platform::Shell::Shell& shell, std::string_view label,
                                      std::string_view generation);

// The companion's share of applying window preferences: a new scale raises
// the sequence (and tells a page that read its scene), then the window is
// built or destroyed when `enabled` differs from the owner's; a failed build
// removes the window again. `scale` is checked by the caller. Main thread.
Logic::Expected<void> ApplyCompanionPreferences(CompanionOwner& owner, Platform::Shell::Shell& shell, bool enabled,
                                                uint16_t scale);

// Re-shows the companion window when its page has read its scene and still
// is the current document. Main thread.
Logic::Expected<void> RestoreCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell);

}  // namespace Desktop::CompanionWindow
