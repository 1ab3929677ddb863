#pragma once
// Recovery: the record of a capture recovery in progress, held by the tracking
// state while the engine restarts a lost capture and holds loot back. The
// snapshot reads its reason, deadline and item sets. Thread: worker.

#include "Logic/Source/ValuationSnapshots.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Tracking::Recovery {

inline constexpr uint64_t kRecoveryMilliseconds = 120'000;

// One pickup held back during a recovery, reduced to the expected items.
struct BufferedPickup {
  std::string RunId;
  std::vector<CaptureProtocol::PickupEntry> Entries;
  uint64_t Sequence = 0;
  CaptureProtocol::PickupBoundary Boundary = CaptureProtocol::PickupBoundary::VerifiedInstance;
};

struct RecoveryContext {
  std::optional<uint64_t> RetryAt;  // Worker-clock ms of the next capture restart.
  std::string SessionId;
  std::string Reason;  // 1 to 512 bytes, no control character.
  std::vector<BufferedPickup> BufferedPickups;  // In arrival order.
  std::optional<std::string> SpotId;
  uint64_t Generation = 0;
  uint64_t Deadline = 0;  // Worker-clock ms: start + 120,000.
  std::set<uint32_t> ExpectedItems;
  std::set<uint32_t> TrashItems;  // The expected items that are trash.
  std::map<uint32_t, Logic::ValuationSnapshots::PriceBaseline> PriceEvidence;
  std::map<uint32_t, uint64_t> BufferedQuantities;
  uint64_t BufferedBytes = 0;
  uint64_t BufferedCount = 0;
  uint64_t Attempts = 0;
};

}  // namespace Tracking::Recovery
